#pragma once

#include <functional>
#include <memory>

namespace testing_support {

// Runs posted calls from the event loop, as a device backend does; calls still waiting when the
// queue is destroyed never run.
class PostQueue {
 public:
  PostQueue();
  ~PostQueue();
  PostQueue(const PostQueue&) = delete;
  PostQueue& operator=(const PostQueue&) = delete;

  void Post(std::function<void()> call);

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace testing_support
