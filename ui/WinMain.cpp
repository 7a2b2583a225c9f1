// The program on Windows: the same window, on the system's own controls and HID API.
#include <memory>

#include "device/windows/SystemHidApi.h"
#include "device/windows/WindowsHidBackend.h"
#include "toolkit/TApplication.h"
#include "ui/Unit1.h"

int main(int argc, char** argv) {
  toolkit::TApplication application(argc, argv);
  toolkit::Application->SetTitle("USB transmitter");
  toolkit::Application->CreateForm(
      Form1, std::make_unique<device::WindowsHidBackend>(std::make_shared<device::SystemHidApi>()));
  return toolkit::Application->Run();
}
