#pragma once

#include <concepts>
#include <limits>
#include <stdexcept>
#include <utility>

namespace device {

// Raised when a value is stored into a field that it does not fit.
class ERangeError : public std::runtime_error {
 public:
  ERangeError() : std::runtime_error("Range check error") {}
};

// The one way a value goes into a narrower field: a report byte, PacketSize, CurrentBlock, a 9-bit
// operand. `bits` narrows an unsigned field below its type's width.
template <std::unsigned_integral Field>
constexpr Field RangeChecked(std::integral auto value,
                             int bits = std::numeric_limits<Field>::digits) {
  if (!std::in_range<Field>(value) ||
      (bits < std::numeric_limits<Field>::digits && static_cast<Field>(value) >> bits != 0)) {
    throw ERangeError();
  }
  return static_cast<Field>(value);
}

}  // namespace device
