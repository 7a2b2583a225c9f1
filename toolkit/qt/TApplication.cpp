#include "toolkit/TApplication.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSocketNotifier>
#include <cstdlib>

#include "toolkit/qt/AccessibleScrollBar.h"
#include "toolkit/qt/FirstPaint.h"
#include "toolkit/qt/ScrollBarStyle.h"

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

struct TApplication::Native {
  Native(int& argc, char** argv) : qt(FixPixelLayout(argc), argv) {}
  static void RunModal(TApplication& application, QMessageBox& box);

  QApplication qt;
  std::unique_ptr<FirstPaint> firstPaint;
  QString iconFile;
  QString iconFallback;
  std::vector<std::unique_ptr<QSocketNotifier>> watches;
};

TApplication::TApplication(int& argc, char** argv) : native_(std::make_unique<Native>(argc, argv)) {
  Application = this;
  QApplication::setStyle(new ScrollBarStyle);
  InstallAccessibility();
}

TApplication::~TApplication() {
  forms_.clear();
  native_->watches.clear();
  Application = nullptr;
}

void TApplication::WatchDescriptor(int fd, std::function<void()> ready) {
  auto& watch =
      native_->watches.emplace_back(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read));
  QObject::connect(watch.get(), &QSocketNotifier::activated, watch.get(), std::move(ready));
}

void TApplication::SetDesktopEntry(const std::string& desktopId, const std::string& iconFile,
                                   const std::string& fallback) {
  // The Wayland app ID, and the class of WM_CLASS on X11: docks match either to the entry.
  QGuiApplication::setDesktopFileName(QString::fromStdString(desktopId));
  QGuiApplication::setApplicationName(QString::fromStdString(desktopId));
  native_->iconFile = QString::fromStdString(iconFile);
  native_->iconFallback = QString::fromStdString(fallback);
}

int TApplication::Run() {
  native_->firstPaint = std::make_unique<FirstPaint>(*mainForm_->Widget());
  // Loaded after the first paint, so that it never delays the window.
  if (!native_->iconFile.isEmpty()) {
    native_->firstPaint->Then([this] {
      // A file that cannot be read, or an SVG without Qt's SVG plugin, gives an empty icon. One
      // that is not there is not asked for: Qt would say so on stderr.
      const QString file = QDir(QCoreApplication::applicationDirPath()).filePath(native_->iconFile);
      const QIcon installed = QFileInfo::exists(file) ? QIcon(file) : QIcon();
      QApplication::setWindowIcon(installed.pixmap(64).isNull() ? QIcon(native_->iconFallback)
                                                                : installed);
    });
  }
  mainForm_->Show(showState_);
  return QApplication::exec();
}

void TApplication::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(&native_->qt, std::move(call), Qt::QueuedConnection);
}

void TApplication::ProcessMessages() {
  QApplication::processEvents();
}

void TApplication::MessageBox(const std::string& text) {
  AwaitFirstPaint();
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title_), QString::fromStdString(text),
                  QMessageBox::Ok, BoxParent());
  Native::RunModal(*this, box);
}

void TApplication::AwaitFirstPaint() {
  // The operator sees the window first, and building its box does not delay that.
  if (native_->firstPaint) native_->firstPaint->Await();
}

NativeWidget* TApplication::BoxParent() const {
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
  Native::RunModal(*this, box);
}

void TApplication::Native::RunModal(TApplication& application, QMessageBox& box) {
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
  ++application.boxesOpen_;
  box.exec();
  --application.boxesOpen_;
  StopScrollBarRepeat();

  application.ShowPendingErrors();
}
}  // namespace toolkit
