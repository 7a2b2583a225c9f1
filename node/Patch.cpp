#include "node/Patch.h"

#include <charconv>

#include "protocol/ArtNetPacket.h"
#include "protocol/E131Packet.h"

std::optional<int> WholeNumber(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

std::optional<int> ParsePortAddress(std::string_view text) {
  // Net.Sub-Net.Universe, as consoles show it: 7, 4 and 4 bits of the Port-Address (Art-Net 4).
  const std::size_t first = text.find('.');
  if (first == std::string_view::npos) return WholeNumber(text, 0, net::ArtNetMaxPortAddress);
  const std::size_t second = text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto netPart = WholeNumber(text.substr(0, first), 0, 127);
  const auto subNet = WholeNumber(text.substr(first + 1, second - first - 1), 0, 15);
  const auto universe = WholeNumber(text.substr(second + 1), 0, 15);
  if (!netPart || !subNet || !universe) return std::nullopt;
  return *netPart << 8 | *subNet << 4 | *universe;
}

std::string PortAddressText(int portAddress) {
  return std::to_string(portAddress) + " (" + std::to_string(portAddress >> 8) + "." +
         std::to_string((portAddress >> 4) & 15) + "." + std::to_string(portAddress & 15) + ")";
}

std::optional<Patch> ParsePatch(std::string_view text, bool noInputs) {
  const std::size_t equals = text.rfind('=');
  if (equals == 0 || equals == std::string_view::npos) return std::nullopt;
  Patch patch{std::string(text.substr(0, equals)), {}, {}};
  std::string_view inputs = text.substr(equals + 1);
  while (!inputs.empty()) {
    const std::size_t comma = inputs.find(',');
    const std::string_view input = inputs.substr(0, comma);
    inputs = comma == std::string_view::npos ? std::string_view() : inputs.substr(comma + 1);
    if (comma != std::string_view::npos && inputs.empty()) return std::nullopt;
    if (input.starts_with("sacn:") && !patch.SacnUniverse) {
      patch.SacnUniverse = WholeNumber(input.substr(5), net::E131MinUniverse, net::E131MaxUniverse);
      if (!patch.SacnUniverse) return std::nullopt;
    } else if (input.starts_with("artnet:") && !patch.ArtNetPortAddress) {
      patch.ArtNetPortAddress = ParsePortAddress(input.substr(7));
      if (!patch.ArtNetPortAddress) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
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
    text.append(text.empty() ? "" : ", ")
        .append("Art-Net ")
        .append(PortAddressText(*ArtNetPortAddress));
  }
  return text;
}
