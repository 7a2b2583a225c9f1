/*
 * Turns the page's forms for a patch and for a port's settings into typed requests, or a sentence
 * saying why not, leaving the words themselves to the parsers of the command line's options.
 */
#include "page/PatchRequest.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "page/Form.h"

std::variant<Patch, std::string> ParsePatchRequest(std::string_view body) {
  const auto fields = FormFields(body, {"transmitter", "inputs"});
  if (const auto* why = std::get_if<std::string>(&fields)) return *why;
  const auto& [transmitter, inputs] =
      std::pair(std::get<0>(fields).at(0), std::get<0>(fields).at(1));
  std::string why;
  // FormFields has refused a name with "=", so the one added here is the first. Missing inputs
  // count as empty: "1-2=".
  auto patch = ParsePatch(*transmitter + "=" + inputs.value_or(""), why, true);
  if (!patch) return why;
  return *patch;
}

std::variant<PortRequest, std::string> ParsePortRequest(std::string_view body) {
  const auto fields = FormFields(body, {"transmitter", "loss", "park", "look", "merge"});
  if (const auto* why = std::get_if<std::string>(&fields)) return *why;
  const auto& f = std::get<0>(fields);
  PortRequest request{*f[0], std::nullopt, f[2], std::nullopt, std::nullopt};
  if (f[4]) {
    if (*f[4] != "ltp" && *f[4] != "htp")
      return std::string("the merge is htp (highest takes precedence) or ltp (latest).");
    request.Ltp = *f[4] == "ltp";
  }
  if (f[1]) {
    request.Loss = ParseLoss(*f[1]);
    if (!request.Loss)
      return std::string(
          "the loss is hold, fade:HOLD:FADE or look:HOLD:FADE, in seconds, as \"fade:5:2\".");
  }
  if (f[2]) {
    std::string why;
    // Parsed only to refuse malformed text now. The request keeps the text, because "12@-" has a
    // meaning only over the channels already parked.
    if (!ParsePark(*f[2], PortSettings{}.Park, why)) return why;
  }
  if (f[3]) {
    if (*f[3] != "record" && *f[3] != "forget")
      return std::string("the look is recorded (look=record) or forgotten (look=forget).");
    request.Record = *f[3] == "record";
  }
  // Each field is optional, but a transmitter alone is refused.
  if (!request.Loss && !request.Park && !request.Record && !request.Ltp)
    return std::string("the form asks for nothing: loss, park, merge or look.");
  return request;
}
