/*
 * Shows queued errors one at a time and punctuates their text.
 */
#include "toolkit/TApplication.h"

namespace toolkit {

std::string ErrorBoxText(const std::string& message) {
  // "Failed" gains a full stop, "Done!" does not; the cast makes non-ASCII bytes sort above it.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

void TApplication::ShowPendingErrors() {
  while (boxesOpen_ == 0 && !pendingErrors_.empty()) {
    const std::string message = pendingErrors_.front();
    pendingErrors_.pop_front();
    ShowException(message);
  }
}

}  // namespace toolkit
