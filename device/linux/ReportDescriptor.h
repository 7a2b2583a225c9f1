#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace device {

// The length of the device's longest output report in bytes, one byte for the report ID included
// whether or not the device numbers its reports; 0 when it declares no Output item or when the
// descriptor is malformed, truncated or beyond the kernel's own limits.
std::size_t OutputReportByteLength(std::span<const std::uint8_t> descriptor);

}  // namespace device
