/*
 * Ties each posted call to a QObject owned by the queue, since Qt drops an object's undelivered
 * events when it is destroyed.
 */
#include "tests/support/PostQueue.h"

#include <QObject>

namespace testing_support {

struct PostQueue::Native {
  QObject queue;
};

PostQueue::PostQueue() : native_(std::make_unique<Native>()) {}
PostQueue::~PostQueue() = default;

void PostQueue::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(&native_->queue, std::move(call), Qt::QueuedConnection);
}

}  // namespace testing_support
