#include "app/WindowProgram.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "node/NetworkInput.h"
#include "node/SourceLines.h"
#include "toolkit/TApplication.h"
#include "window/Unit1.h"

int RunWindow(const CommandLine& options, std::unique_ptr<device::HidBackend> backend) {
  toolkit::Application->SetTitle("USB transmitter");
  // The ports are taken before the window shows, so that a port that cannot be had ends the start.
  NetworkInput network(
      [](NetworkInput::Key, net::Protocol protocol, int, const net::SourceMerger& merge) {
        toolkit::Application->HandleEvent([&] {
          Form1->NetworkLevels(protocol, merge.Levels(), merge.Places(), merge.SourceCount() > 0);
        });
      });
  // Who sends, in the title as on stderr: the operator sees whether a console is live.
  std::vector<std::string> sources;
  const auto senders = [&sources] {
    if (sources.empty()) return std::string(", no source");
    if (sources.size() == 1) return " from " + ShortSourceName(sources.front());
    return ", " + std::to_string(sources.size()) + " sources";
  };
  SourceLines lines(
      [](const std::string& line) { std::fprintf(stderr, "usb-transmitter: %s\n", line.c_str()); });
  network.OnSource = [&](const std::string& source, bool present) {
    lines.Say(source + (present ? " appeared." : " lost."));
    if (present) {
      sources.push_back(source);
    } else {
      std::erase(sources, source);
    }
    if (Form1 != nullptr) Form1->ShowSenders(senders());
  };
  network.OnTurnedAway = [&](const std::string& source) {
    lines.Say("every place for a source is taken: turned away " + source + ".");
  };
  // The window's one port takes what its options' patches take.
  std::vector<NetworkInput::Route> routes;
  for (const Patch& patch : options.Patches)
    routes.push_back({1, patch});
  if (!network.Listen(routes, options.Bind)) return EXIT_FAILURE;

  toolkit::Application->CreateForm(Form1, std::move(backend));
  Form1->Attachment.DeviceId = options.Patches.front().DeviceId;
  Form1->StartPacketSize = options.StartPacketSize();
  if (options.Listens()) {
    Form1->Listening = options.Listening();
    Form1->Senders = senders();
    Form1->ShowClaim(device::Claim::Driving);
    Form1->Attachment.ReceiversOn = true;
  }
  return toolkit::Application->Run();
}
