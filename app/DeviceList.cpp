/*
 * Prints a line for each device of the backend that has the transmitter's vendor and product id;
 * finding none is told on stderr and still counts as success.
 */
#include "app/DeviceList.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/CommandLine.h"
#include "device/DeviceAttachment.h"

int ListDevices(device::HidBackend& backend) {
  int count = 0;
  for (const device::HidDeviceInfo& info : backend.Enumerate()) {
    if (info.VendorID != device::DeviceVendorID || info.ProductID != device::DeviceProductID)
      continue;
    std::string line = info.Path;
    // The port goes before the path and the serial number after it, each left out when empty.
    if (!info.Port.empty()) line = "USB port " + info.Port + ", " + line;
    if (!info.Serial.empty()) line += ", serial number " + info.Serial;
    // Opens for reading only, where this user may: a holder is never disturbed.
    if (backend.HeldElsewhere(info)) line += ", held by another instance";
    std::printf("%s\n", line.c_str());
    ++count;
  }
  if (count == 0) std::fprintf(stderr, "%s: no transmitter is plugged in.\n", ProgramName());
  return EXIT_SUCCESS;
}
