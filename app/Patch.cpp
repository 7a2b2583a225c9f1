/*
 * Turns the text of a patch into a Patch and back. The text is a transmitter's name, an equals
 * sign, then inputs with commas between them; WholeNumber holds their numbers to the protocol's
 * range, and Patch::Text writes the same form again.
 */
#include "app/Patch.h"

#include <charconv>

#include "net/ArtNetPacket.h"
#include "net/E131Packet.h"

// The end check refuses trailing text, so "1x" gives nothing, as do an empty text and a number too
// large for int.
std::optional<int> WholeNumber(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

std::optional<Patch> ParsePatch(std::string_view text, bool noInputs) {
  // Splitting at the last equals sign lets a name contain one itself.
  const std::size_t equals = text.rfind('=');
  if (equals == 0 || equals == std::string_view::npos) return std::nullopt;
  Patch patch{std::string(text.substr(0, equals)), {}, {}};
  std::string_view inputs = text.substr(equals + 1);
  while (!inputs.empty()) {
    const std::size_t comma = inputs.find(',');
    const std::string_view input = inputs.substr(0, comma);
    inputs = comma == std::string_view::npos ? std::string_view() : inputs.substr(comma + 1);
    // A trailing comma has to be caught here, as the loop would end before it saw the empty input.
    if (comma != std::string_view::npos && inputs.empty()) return std::nullopt;
    // A second sacn input fails this test and falls through to the refusal below.
    if (input.starts_with("sacn:") && !patch.SacnUniverse) {
      patch.SacnUniverse = WholeNumber(input.substr(5), net::E131MinUniverse, net::E131MaxUniverse);
      if (!patch.SacnUniverse) return std::nullopt;
    } else if (input.starts_with("artnet:") && !patch.ArtNetPortAddress) {
      patch.ArtNetPortAddress = WholeNumber(input.substr(7), 0, net::ArtNetMaxPortAddress);
      if (!patch.ArtNetPortAddress) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  // With noInputs, "1-1.2=" passes as a patch that takes the inputs away.
  if (!patch.Listens() && !noInputs) return std::nullopt;
  return patch;
}

std::string Patch::Text() const {
  std::string text = DeviceId + "=";
  if (SacnUniverse) text += "sacn:" + std::to_string(*SacnUniverse);
  if (ArtNetPortAddress)
    text += (SacnUniverse ? ",artnet:" : "artnet:") + std::to_string(*ArtNetPortAddress);
  return text;
}

std::string Patch::Listening() const {
  std::string text;
  if (SacnUniverse) text = "sACN " + std::to_string(*SacnUniverse);
  if (ArtNetPortAddress) {
    text +=
        (text.empty() ? "" : ", ") + std::string("Art-Net ") + std::to_string(*ArtNetPortAddress);
  }
  return text;
}
