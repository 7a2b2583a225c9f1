/*
 * An event filter on the whole application sees a QMessageBox when it is shown, records its title,
 * text, icon and buttons in Shown, and queues the step that closes it. That step runs WhileOpen,
 * if set, and then presses DismissKey. The box itself still receives its Show event, since the
 * filter never consumes one.
 */
#include "tests/support/BoxWatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTest>
#include <utility>

namespace testing_support {

class BoxWatcher::Watch : public QObject {
 public:
  explicit Watch(BoxWatcher& watcher) : watcher_(watcher) { qApp->installEventFilter(this); }
  ~Watch() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (event->type() != QEvent::Show || box == nullptr) return false;
    const auto buttons = box->buttons();
    const BoxIcon icon = box->icon() == QMessageBox::NoIcon     ? BoxIcon::None
                         : box->icon() == QMessageBox::Critical ? BoxIcon::Error
                                                                : BoxIcon::Other;
    watcher_.Shown.push_back(
        {box->windowTitle().toStdString(), box->text().toStdString(), icon,
         static_cast<int>(buttons.size()),
         buttons.empty() ? "" : buttons.front()->text().remove('&').toStdString(),
         !buttons.empty() && !buttons.front()->icon().isNull()});
    // Queued, so the key arrives once the box runs its event loop rather than halfway through
    // being shown. With box as context, the call is dropped if the box is destroyed first.
    QMetaObject::invokeMethod(
        box,
        [this, box] {
          // Emptied before it runs, so a second box opened from inside the callback doesn't run it
          // again.
          if (watcher_.WhileOpen) std::exchange(watcher_.WhileOpen, nullptr)();
          QTest::keyClick(box, static_cast<Qt::Key>(watcher_.DismissKey));
        },
        Qt::QueuedConnection);
    return false;
  }

 private:
  BoxWatcher& watcher_;
};

BoxWatcher::BoxWatcher() : DismissKey(Qt::Key_Return), watch_(std::make_unique<Watch>(*this)) {}

BoxWatcher::~BoxWatcher() = default;

}  // namespace testing_support
