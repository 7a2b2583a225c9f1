/*
 * Wraps a single-shot QTimer; starting it while it runs begins the wait anew.
 */
#include "net/Timer.h"

#include <QTimer>

namespace net {

struct Timer::Native {
  QTimer timer;
};

Timer::Timer(std::function<void()> expired) : native_(std::make_unique<Native>()) {
  native_->timer.setSingleShot(true);
  native_->timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&native_->timer, &QTimer::timeout, std::move(expired));
}

// Defined here because unique_ptr needs the complete Native to delete it.
Timer::~Timer() = default;

void Timer::Start(std::chrono::milliseconds wait) {
  native_->timer.start(wait);
}

void Timer::Stop() {
  native_->timer.stop();
}

}  // namespace net
