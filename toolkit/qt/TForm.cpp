#include "toolkit/TForm.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "toolkit/TApplication.h"

namespace toolkit {

// Notices the operator's first restore of a window that was started minimised.
class TForm::ActivationWatch : public QObject {
 public:
  explicit ActivationWatch(TForm& form) : form_(form) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QWidget* window = form_.Widget();
    if ((event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowStateChange) &&
        window->isVisible() && !(window->windowState() & Qt::WindowMinimized)) {
      form_.Activate();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  TForm& form_;
};

TForm::TForm(std::string name, const TFont& font)
    : TWinControl(nullptr, std::move(name), new QWidget, TControlClass::Form),
      watch_(std::make_unique<ActivationWatch>(*this)) {
  SetFont(font);
}

TForm::~TForm() {
  DestroyComponents();
  Widget()->removeEventFilter(watch_.get());
}

std::string TForm::Caption() const {
  return Widget()->windowTitle().toStdString();
}

void TForm::SetCaption(const std::string& caption) {
  Widget()->setWindowTitle(QString::fromStdString(caption));
}

void TForm::SetClientSize(int width, int height) {
  Widget()->setFixedSize(width, height);
}

void TForm::Show(TShowState state) {
  Place();
  if (state == TShowState::Minimized) {
    Widget()->installEventFilter(watch_.get());
    Widget()->showMinimized();
    return;
  }
  if (state == TShowState::Maximized)
    Widget()->showMaximized();
  else
    Widget()->show();
  Widget()->raise();
  Widget()->activateWindow();
  // Qt reports the activation only after the queued events, and not at all without a window
  // manager; the first activation must come before the first queued event is handled.
  Activate();
}

void TForm::Place() {
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  Widget()->move(std::max(0, (desktop.width() - Width()) / 2),
                 std::max(0, (desktop.height() - Height()) / 2));
}

void TForm::Activate() {
  if (activated_) return;
  activated_ = true;
  Widget()->removeEventFilter(watch_.get());
  if (OnActivate) Application->HandleEvent([this] { OnActivate(this); });
}

}  // namespace toolkit
