#pragma once

#include <functional>
#include <memory>

namespace net {

// Tells, on the event loop, that the system's IPv4 interfaces changed: an address appeared or went
// away, or an interface came up or went down. It wakes for nothing else, so an idle node makes no
// system call for it.
class InterfaceWatch {
 public:
  // No watch where the system refuses one; the interfaces at start are all there is then.
  explicit InterfaceWatch(std::function<void()> changed);
  ~InterfaceWatch();
  InterfaceWatch(const InterfaceWatch&) = delete;
  InterfaceWatch& operator=(const InterfaceWatch&) = delete;

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace net
