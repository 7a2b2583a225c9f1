#pragma once

#include <functional>

namespace toolkit {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// A handler of an event, given the object that raised it.
using TNotifyEvent = std::function<void(TObject* Sender)>;

}  // namespace toolkit
