#include "toolkit/TApplication.h"

#include <QApplication>
#include <QGridLayout>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <cstdlib>

#include "toolkit/AccessibleScrollBar.h"
#include "toolkit/FirstPaint.h"
#include "toolkit/ScrollBarStyle.h"

namespace toolkit {

TApplication* Application = nullptr;

namespace {

// What a title bar takes beside the title: an icon and three buttons, with room to spare.
constexpr int TitleBarButtons = 160;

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
}

TApplication::~TApplication() {
  forms_.clear();
  Application = nullptr;
}

void TApplication::SetDesktopEntry(const std::string& desktopId, const std::string& iconFile,
                                   const std::string& fallback) {
  // The Wayland app ID, and the class of WM_CLASS on X11: docks match either to the entry.
  QGuiApplication::setDesktopFileName(QString::fromStdString(desktopId));
  QGuiApplication::setApplicationName(QString::fromStdString(desktopId));
  iconFile_ = QString::fromStdString(iconFile);
  iconFallback_ = QString::fromStdString(fallback);
}

int TApplication::Run() {
  firstPaint_ = std::make_unique<FirstPaint>(*mainForm_->Widget());
  // Loaded after the first paint, so that it never delays the window.
  if (!iconFile_.isEmpty()) {
    firstPaint_->Then([this] {
      // A file that cannot be read, or an SVG without Qt's SVG plugin, gives an empty icon.
      const QIcon installed(iconFile_);
      QApplication::setWindowIcon(installed.pixmap(64).isNull() ? QIcon(iconFallback_) : installed);
    });
  }
  mainForm_->Show(showState_);
  return QApplication::exec();
}

void TApplication::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(qt_.get(), std::move(call), Qt::QueuedConnection);
}

void TApplication::MessageBox(const std::string& text) {
  AwaitFirstPaint();
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title_), QString::fromStdString(text),
                  QMessageBox::Ok, BoxParent());
  RunModal(box);
}

void TApplication::AwaitFirstPaint() {
  // The operator sees the window first, and building its box does not delay that.
  if (firstPaint_) firstPaint_->Await();
}

QWidget* TApplication::BoxParent() const {
  // A box belongs to the shown window: window managers, and Wayland's above all, place it there.
  return mainForm_ != nullptr && mainForm_->Widget()->isVisible() ? mainForm_->Widget() : nullptr;
}

void TApplication::ShowException(const std::string& message) {
  // Never two boxes on top of each other: an error during a box waits for it to close.
  if (boxesOpen_ > 0) {
    pendingErrors_.push_back(message);
    return;
  }
  AwaitFirstPaint();
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(title_),
                  QString::fromStdString(ErrorBoxText(message)), QMessageBox::Ok, BoxParent());
  RunModal(box);
}

void TApplication::RunModal(QMessageBox& box) {
  auto* ok = qobject_cast<QPushButton*>(box.button(QMessageBox::Ok));
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.setWindowModality(Qt::ApplicationModal);
  // Wide enough that a window manager shows the whole title beside its buttons.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const int title = box.fontMetrics().horizontalAdvance(box.windowTitle());
    grid->addItem(
        new QSpacerItem(title + TitleBarButtons, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
        grid->rowCount(), 0, 1, grid->columnCount());
  }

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
