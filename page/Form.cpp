/*
 * Splits a form's body into fields, decodes each and puts its value in the place of its name in
 * `names`, so that callers read fields by index. The first fault met ends the reading with a
 * sentence for the sender.
 */
#include "page/Form.h"

#include <algorithm>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A form's name or value, decoded as the WHATWG URL Standard decodes
// application/x-www-form-urlencoded: "+" is a space, "%XX" a byte. None for a broken escape or a
// control character, which no name of a transmitter holds.
std::optional<std::string> Decoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%') {
      // Both digits must lie inside the text: "%4" at the end is refused, "%41" is "A".
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexDigit(text[i + 1]);
      const int low = HexDigit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // Tested after decoding, so "%0A" is refused like a raw line feed. The cast lets bytes from
    // 0x80 up, as UTF-8 has them, pass.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    decoded += c;
  }
  return decoded;
}

}  // namespace

std::variant<std::vector<std::optional<std::string>>, std::string> FormFields(
    std::string_view body, std::initializer_list<std::string_view> names) {
  std::vector<std::optional<std::string>> fields(names.size());
  while (!body.empty()) {
    const std::size_t amp = body.find('&');
    const std::string_view field = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    const std::size_t equals = field.find('=');
    // Split at the first "=" before decoding, so a value may hold "=" itself. Without one, the
    // whole field is the name and its value is empty.
    const auto name = Decoded(field.substr(0, equals));
    const auto value =
        Decoded(equals == std::string_view::npos ? std::string_view() : field.substr(equals + 1));
    if (!name || !value) return std::string("the form is malformed.");
    const auto at = std::find(names.begin(), names.end(), *name);
    if (at == names.end())
      return "the form has a field \"" + name->substr(0, 40) + "\" it should not.";
    auto& slot = fields[static_cast<std::size_t>(at - names.begin())];
    if (slot.has_value()) return "the form gives \"" + *name + "\" twice.";
    slot = *value;
  }
  // Reads the first slot, so `names` must never be empty.
  if (!fields[0] || fields[0]->empty()) return std::string("the form names no transmitter.");
  if (fields[0]->find('=') != std::string::npos)
    return std::string("a transmitter's name holds no \"=\".");
  return fields;
}
