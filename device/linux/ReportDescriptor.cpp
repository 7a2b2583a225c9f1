#include "device/linux/ReportDescriptor.h"

#include <array>
#include <optional>

namespace device {
namespace {

// Item prefixes, HID 1.11 section 6.2.2: bits 0-1 size, bits 2-3 type, bits 4-7 tag.
constexpr std::uint8_t LongItemPrefix = 0xFE;
constexpr std::uint8_t TypeMain = 0;
constexpr std::uint8_t TypeGlobal = 1;
constexpr std::uint8_t TagOutput = 0x9;       // main, 6.2.2.4
constexpr std::uint8_t TagReportSize = 0x7;   // global, 6.2.2.7
constexpr std::uint8_t TagReportID = 0x8;     // global
constexpr std::uint8_t TagReportCount = 0x9;  // global
constexpr std::uint8_t TagPush = 0xA;         // global
constexpr std::uint8_t TagPop = 0xB;          // global

// The limits of the Linux HID core (hid-core.c): a descriptor beyond them gets no hidraw node, so
// rejecting it here loses no real device and bounds every sum below.
constexpr std::uint32_t MaxReportSize = 256;
constexpr std::uint32_t MaxReportCount = 12288;           // HID_MAX_USAGES
constexpr std::size_t MaxReportIDs = 256;                 // HID_MAX_IDS
constexpr std::size_t GlobalStackSize = 4;                // HID_GLOBAL_STACK_SIZE
constexpr std::uint32_t MaxReportBits = (16384 - 1) * 8;  // HID_MAX_BUFFER_SIZE, less the ID

struct Globals {
  std::uint32_t ReportSize = 0;
  std::uint32_t ReportCount = 0;
  std::uint32_t ReportID = 0;
};

std::optional<std::size_t> Parse(std::span<const std::uint8_t> d) {
  Globals globals;
  std::array<Globals, GlobalStackSize> stack;
  std::size_t depth = 0;
  std::array<std::uint32_t, MaxReportIDs> outputBits{};
  bool anyOutput = false;

  std::size_t at = 0;
  while (at < d.size()) {
    const std::uint8_t prefix = d[at++];
    if (prefix == LongItemPrefix) {  // 6.2.2.3: size byte, tag byte, data; no long tag is defined
      if (d.size() - at < 2) return std::nullopt;
      const std::size_t dataSize = d[at];
      at += 2;
      if (d.size() - at < dataSize) return std::nullopt;
      at += dataSize;
      continue;
    }

    const std::size_t size = (prefix & 0x03) == 3 ? 4 : prefix & 0x03;
    if (d.size() - at < size) return std::nullopt;
    std::uint32_t data = 0;
    for (std::size_t i = 0; i < size; ++i)
      data |= std::uint32_t{d[at + i]} << (8 * i);
    at += size;

    const std::uint8_t type = (prefix >> 2) & 0x03;
    const std::uint8_t tag = prefix >> 4;
    if (type == TypeMain && tag == TagOutput) {
      std::uint32_t& bits = outputBits[globals.ReportID];
      bits += globals.ReportSize * globals.ReportCount;
      if (bits > MaxReportBits) return std::nullopt;
      anyOutput = true;
    } else if (type == TypeGlobal) {
      switch (tag) {
        case TagReportSize:
          if (data > MaxReportSize) return std::nullopt;
          globals.ReportSize = data;
          break;
        case TagReportCount:
          if (data > MaxReportCount) return std::nullopt;
          globals.ReportCount = data;
          break;
        case TagReportID:  // 0 is reserved
          if (data == 0 || data >= MaxReportIDs) return std::nullopt;
          globals.ReportID = data;
          break;
        case TagPush:
          if (depth == stack.size()) return std::nullopt;
          stack[depth++] = globals;
          break;
        case TagPop:
          if (depth == 0) return std::nullopt;
          globals = stack[--depth];
          break;
        default:
          break;
      }
    }
  }

  if (!anyOutput) return 0;
  std::uint32_t longest = 0;
  for (const std::uint32_t bits : outputBits)
    longest = bits > longest ? bits : longest;
  return (longest + 7) / 8 + 1;
}

}  // namespace

std::size_t OutputReportByteLength(std::span<const std::uint8_t> descriptor) {
  return Parse(descriptor).value_or(0);
}

}  // namespace device
