/*
 * Hands calls to a PostedCalls object that the queue owns, so that object lives exactly as long as
 * the queue.
 */
#include "tests/support/PostQueue.h"

#include "platform/windows/Win32.h"

namespace testing_support {

struct PostQueue::Native {
  platform::windows::PostedCalls calls;
};

PostQueue::PostQueue() : native_(std::make_unique<Native>()) {}
PostQueue::~PostQueue() = default;

void PostQueue::Post(std::function<void()> call) {
  native_->calls.Post(std::move(call));
}

}  // namespace testing_support
