#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "node/Patch.h"

// A patch asked for over HTTP, as a form (application/x-www-form-urlencoded):
// "transmitter=1-2&inputs=sacn:2,artnet:0", the inputs as --patch takes them, and empty to take
// the transmitter's inputs away. The patch, or why the request is refused.
std::variant<Patch, std::string> ParsePatchRequest(std::string_view body);
