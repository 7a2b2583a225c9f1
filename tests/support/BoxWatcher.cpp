#include "tests/support/BoxWatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QTest>
#include <utility>

namespace testing_support {

BoxWatcher::BoxWatcher() {
  qApp->installEventFilter(this);
}

BoxWatcher::~BoxWatcher() {
  qApp->removeEventFilter(this);
}

std::vector<std::string> BoxWatcher::Texts() const {
  std::vector<std::string> texts;
  for (const Box& box : Shown)
    texts.push_back(box.Text);
  return texts;
}

bool BoxWatcher::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QMessageBox*>(watched);
  if (event->type() != QEvent::Show || box == nullptr) return false;
  const auto buttons = box->buttons();
  Shown.push_back({box->windowTitle().toStdString(), box->text().toStdString(), box->icon(),
                   static_cast<int>(buttons.size()),
                   buttons.empty() ? "" : buttons.front()->text().remove('&').toStdString(),
                   !buttons.empty() && !buttons.front()->icon().isNull()});
  QMetaObject::invokeMethod(
      box,
      [this, box] {
        if (WhileOpen) std::exchange(WhileOpen, nullptr)();
        QTest::keyClick(box, static_cast<Qt::Key>(DismissKey));
      },
      Qt::QueuedConnection);
  return false;
}

}  // namespace testing_support
