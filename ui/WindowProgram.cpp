#include "ui/WindowProgram.h"

#include <cstdlib>
#include <span>

#include "toolkit/TApplication.h"
#include "ui/NetworkInput.h"
#include "ui/Unit1.h"

int RunWindow(const CommandLine& options, std::unique_ptr<device::HidBackend> backend) {
  toolkit::Application->SetTitle("USB transmitter");
  // The ports are taken before the window shows, so that a port that cannot be had ends the start.
  NetworkInput network([](std::span<const core::ChannelLevel> changed) {
    toolkit::Application->HandleEvent([&] { Form1->Core.ReceiveLevels(changed); });
  });
  if (!network.Listen(options)) return EXIT_FAILURE;

  toolkit::Application->CreateForm(Form1, std::move(backend));
  Form1->JvHidDeviceController->DeviceId = options.DeviceId;
  Form1->StartPacketSize = options.StartPacketSize();
  if (options.Listens()) {
    Form1->Listening = options.Listening();
    Form1->ShowHolding(core::Holding::Transmitter);
    Form1->Attachment.ReceiversOn = true;
  }
  return toolkit::Application->Run();
}
