#pragma once

#include "device/windows/HidApi.h"

namespace device {

// HidApi through the system's SetupAPI, HID and file calls.
class SystemHidApi final : public HidApi {
 public:
  std::vector<std::string> InterfacePaths() override;
  Handle Open(const std::string& path, Access access, bool& accessDenied) override;
  bool GetAttributes(Handle device, Attributes& attributes) override;
  bool GetOutputReportByteLength(Handle device, std::size_t& length) override;
  bool Write(Handle device, const void* report, std::size_t length) override;
  void Close(Handle device) override;
};

}  // namespace device
