/*
 * HostName reduces a host header to a bare lower-case name, without port, brackets or final dot,
 * and writes an IPv4-mapped IPv6 address as plain IPv4; malformed input gives nullopt.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "page/HostName.h"

namespace {

TEST(HostName, IsTheNameWithoutItsPortOrNoneForWhatANameCannotHold) {
  const struct {
    // A view carries its own length, so the case with a NUL inside reaches HostName whole: 9 + 1 +
    // 4 = 14 characters.
    std::string_view Header;
    std::optional<std::string> Name;
  } cases[] = {
      {"127.0.0.1:8512", "127.0.0.1"},
      {"Node.Local", "node.local"},
      {"localhost.", "localhost"},
      {"localhost.:8512", "localhost"},
      {"[::1]:8512", "::1"},
      {"[::1]", "::1"},
      {"[::ffff:127.0.0.1]:8512", "127.0.0.1"},
      {"rig_pi.lan", "rig_pi.lan"},
      {"", std::nullopt},
      {".", std::nullopt},
      {":8512", std::nullopt},
      {"127.0.0.1:", std::nullopt},
      {"127.0.0.1:85x2", std::nullopt},
      {"127.0.0.1:123456", std::nullopt},
      {std::string_view("127.0.0.1\0evil", 14), std::nullopt},
      {"local host", std::nullopt},
      {"evil/127.0.0.1", std::nullopt},
      {"[::1", std::nullopt},
      {"[::1]x", std::nullopt},
      {"[zz::1]", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HostName(c.Header), c.Name) << c.Header;
}

}  // namespace
