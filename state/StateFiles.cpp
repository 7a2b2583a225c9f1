/*
 * Turns 32 random bytes into 64 lower-case hexadecimal digits, high half first, so 0xA7 becomes
 * "a7", and checks that a text has exactly that form.
 */
#include "state/StateFiles.h"

#include <array>

std::string RandomSecret() {
  std::array<unsigned char, 32> random{};
  if (!RandomBytes(random)) return {};
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text(64, '0');
  for (std::size_t i = 0; i < random.size(); ++i) {
    text[2 * i] = Digits[random[i] >> 4];
    text[2 * i + 1] = Digits[random[i] & 15];
  }
  return text;
}

bool IsSecret(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}
