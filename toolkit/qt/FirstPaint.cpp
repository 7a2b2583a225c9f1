/*
 * Filters the window's events to catch its first paint, then queues Done, which stops watching,
 * ends the waits and runs the steps. Steps must be added before Done runs, as nothing runs them
 * later.
 */
#include "toolkit/qt/FirstPaint.h"

#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <algorithm>
#include <utility>

namespace toolkit {

FirstPaint::FirstPaint(QWidget& window) : window_(&window) {
  window.installEventFilter(this);
}

FirstPaint::~FirstPaint() {
  if (window_) window_->removeEventFilter(this);
}

void FirstPaint::Then(std::function<void()> step) {
  steps_.push_back(std::move(step));
}

bool FirstPaint::Waitable() const {
  return window_ && !painted_ && window_->isVisible() &&
         !(window_->windowState() & Qt::WindowMinimized);
}

void FirstPaint::Await() {
  if (!Waitable()) return;
  QEventLoop loop;
  waiting_.push_back(&loop);
  loop.exec();
  // The loop is a local, so its pointer must leave the list before it is destroyed.
  waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &loop));
}

bool FirstPaint::eventFilter(QObject* /*watched*/, QEvent* event) {
  switch (event->type()) {
    case QEvent::Paint:
      painted_ = true;
      // After this paint, not inside it.
      QMetaObject::invokeMethod(
          this, [this] { Done(); }, Qt::QueuedConnection);
      break;
    case QEvent::Hide:
    case QEvent::WindowStateChange:
      // A window hidden or minimised while awaited may not paint, so the waits end; the steps stay
      // for a later paint.
      if (!Waitable())
        for (QEventLoop* loop : waiting_)
          loop->quit();
      break;
    default:
      break;
  }
  return false;
}

void FirstPaint::Done() {
  if (window_) window_->removeEventFilter(this);
  for (QEventLoop* loop : waiting_)
    loop->quit();
  // The list is emptied first, so a second queued Done repeats no step.
  for (auto& step : std::exchange(steps_, {}))
    step();
}

}  // namespace toolkit
