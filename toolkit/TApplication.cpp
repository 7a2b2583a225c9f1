#include "toolkit/TApplication.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <cstdlib>

#include "toolkit/AccessibleScrollBar.h"
#include "toolkit/ScrollBarStyle.h"

namespace toolkit {

TApplication* Application = nullptr;

namespace {

// Every size in the window is in pixels; none may be scaled.
int& FixPixelLayout(int& argc) {
  for (const char* name :
       {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR"}) {
    ::unsetenv(name);
  }
  ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  ::setenv("QT_FONT_DPI", "96", 1);
  return argc;
}

// A bar whose arrow or trough is held when a modal box opens never sees the release, and Qt's
// auto-repeat would run it on by itself. Disabling a bar stops its repeat; its own enabled state
// comes back unchanged.
void StopScrollBarRepeat() {
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* bar = qobject_cast<QScrollBar*>(widget);
    if (bar == nullptr || !bar->isEnabled()) continue;
    bar->setEnabled(false);
    bar->setEnabled(true);
  }
}

}  // namespace

TApplication::TApplication(int& argc, char** argv)
    : qt_(std::make_unique<QApplication>(FixPixelLayout(argc), argv)) {
  Application = this;
  QApplication::setStyle(new ScrollBarStyle);
  InstallAccessibility();
  // The window's font, "MS Sans Serif", is not on Linux: Liberation Sans comes close at 11 px.
  QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
}

TApplication::~TApplication() {
  forms_.clear();
  Application = nullptr;
}

int TApplication::Run() {
  mainForm_->Show(showState_);
  return QApplication::exec();
}

void TApplication::MessageBox(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title_), QString::fromStdString(text),
                  QMessageBox::Ok);
  RunModal(box);
}

void TApplication::ShowException(const std::string& message) {
  // Never two boxes on top of each other: an error during a box waits for it to close.
  if (boxesOpen_ > 0) {
    pendingErrors_.push_back(message);
    return;
  }
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(title_),
                  QString::fromStdString(ErrorBoxText(message)), QMessageBox::Ok);
  RunModal(box);
}

void TApplication::RunModal(QMessageBox& box) {
  auto* ok = qobject_cast<QPushButton*>(box.button(QMessageBox::Ok));
  ok->setIcon(QIcon());
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.setWindowModality(Qt::ApplicationModal);

  StopScrollBarRepeat();
  ++boxesOpen_;
  box.exec();
  --boxesOpen_;
  StopScrollBarRepeat();

  while (boxesOpen_ == 0 && !pendingErrors_.empty()) {
    const std::string message = pendingErrors_.front();
    pendingErrors_.pop_front();
    ShowException(message);
  }
}

std::string ErrorBoxText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

}  // namespace toolkit
