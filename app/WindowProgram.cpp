#include "app/WindowProgram.h"

#include <cstdlib>

#include "app/NetworkInput.h"
#include "toolkit/TApplication.h"
#include "window/Unit1.h"

int RunWindow(const CommandLine& options, std::unique_ptr<device::HidBackend> backend) {
  toolkit::Application->SetTitle("USB transmitter");
  // The ports are taken before the window shows, so that a port that cannot be had ends the start.
  NetworkInput network([](std::size_t, std::size_t input, const net::Frame& levels, bool live) {
    toolkit::Application->HandleEvent([&] { Form1->NetworkLevels(input, levels, live); });
  });
  if (!network.Listen(options)) return EXIT_FAILURE;

  toolkit::Application->CreateForm(Form1, std::move(backend));
  Form1->Attachment.DeviceId = options.Patches.front().DeviceId;
  Form1->StartPacketSize = options.StartPacketSize();
  if (options.Listens()) {
    Form1->Listening = options.Listening();
    Form1->ShowHolding(device::Holding::Transmitter);
    Form1->Attachment.ReceiversOn = true;
  }
  return toolkit::Application->Run();
}
