#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "node/Patch.h"
#include "node/PortSettings.h"

// A patch asked for over HTTP, as a form (application/x-www-form-urlencoded):
// "transmitter=1-2&inputs=sacn:2,artnet:0", the inputs as --patch takes them, and empty to take
// the transmitter's inputs away. The patch, or why the request is refused.
std::variant<Patch, std::string> ParsePatchRequest(std::string_view body);

// A transmitter's settings asked for over HTTP, as a form: "transmitter=1-2" and any of
// "loss=fade:5:2" (--loss's words), "park=12@255,20-24@0" (--park's, "12@-" to let go),
// "merge=ltp" or "merge=htp" (--merge's) and "look=record" or "look=forget". The request, or why it
// is refused.
struct PortRequest {
  std::string Transmitter;
  std::optional<port::Loss> Loss;
  std::optional<std::string> Park;
  std::optional<bool> Record;  // record the look (true) or forget it
  std::optional<bool> Ltp;     // merge=ltp (true) or merge=htp
};
std::variant<PortRequest, std::string> ParsePortRequest(std::string_view body);
