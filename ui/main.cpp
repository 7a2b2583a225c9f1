/*
 * Starts the program with its window on a Qt desktop. The options and the display are checked
 * before any toolkit object exists, so those failures end in a plain line and a status. Then the
 * ports are taken, the form is created and the receivers are connected to it, and the event loop
 * runs until the program ends. The order matters, since the level callbacks reach through Form1.
 */
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "device/linux/LinuxHidBackend.h"
#include "levels/NetworkLevels.h"
#include "net/ArtNetPacket.h"
#include "net/ArtNetReceiver.h"
#include "net/E131Packet.h"
#include "net/SacnReceiver.h"
#include "toolkit/TApplication.h"
#include "ui/CommandLine.h"
#include "ui/Unit1.h"

namespace {

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as not set. QT_QPA_PLATFORM is accepted too, since
    // it can choose a Qt platform that needs no display server.
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// Qt ends a program that cannot reach its display with an abort and a page of advice.
void PlainFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Lesser messages keep Qt's usual output; only a fatal one is replaced.
  if (type != QtFatalMsg) {
    qt_message_output(type, context, message);
    return;
  }
  std::fputs("usb-transmitter: the window system could not be started.\n", stderr);
  // Qt aborts once a handler returns from a fatal message, so this one must not return. _Exit also
  // skips destructors and exit handlers, which could touch a half-started application.
  std::_Exit(EXIT_FAILURE);
}

int CannotListen(int port, const char* protocol, const std::string& cause) {
  std::fprintf(stderr, "usb-transmitter: cannot listen for %s on UDP port %d: %s.\n", protocol,
               port, cause.c_str());
  return EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = ParseCommandLine(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const CommandLine& options = std::get<CommandLine>(parsed);

  if (!HasDisplay()) {
    std::fputs(
        "usb-transmitter needs a graphical display, and none is set (DISPLAY or "
        "WAYLAND_DISPLAY).\n",
        stderr);
    return EXIT_FAILURE;
  }
  // Installed before the application object, so that a fatal message during its construction
  // already comes here.
  qInstallMessageHandler(PlainFatal);

  toolkit::TApplication application(argc, argv);
  toolkit::Application->SetTitle("USB transmitter");

  // The ports are taken before the window shows, so that a port that cannot be had ends the start.
  std::string error;
  // Declared outside the blocks below so that the receivers stay open until the event loop has
  // ended.
  std::unique_ptr<net::SacnReceiver> sacn;
  std::unique_ptr<net::ArtNetReceiver> artnet;
  if (options.SacnUniverse) {
    sacn = net::SacnReceiver::Listen(*options.SacnUniverse, options.Bind, error);
    if (!sacn) return CannotListen(net::E131Port, "sACN", error);
  }
  if (options.ArtNetPortAddress) {
    artnet = net::ArtNetReceiver::Listen(*options.ArtNetPortAddress, options.Bind, error);
    if (!artnet) return CannotListen(net::ArtNetPort, "Art-Net", error);
  }

  toolkit::Application->CreateForm(Form1, std::make_unique<device::LinuxHidBackend>());
  levels::NetworkLevels network([](std::span<const core::ChannelLevel> changed) {
    toolkit::Application->HandleEvent([&] { Form1->Core.ReceiveLevels(changed); });
  });
  if (options.Listens()) {
    Form1->SetCaption("USB transmitter \u2014 " + options.Listening());
    Form1->ReceiversOn = true;
  }
  // Connected only now, because the callbacks use both the form and the merged levels. The index
  // keeps the two protocols apart: 0 is sACN, 1 is Art-Net.
  if (sacn) sacn->OnLevels = [&](const net::Universe& u) { network.Update(0, u); };
  if (artnet) artnet->OnLevels = [&](const net::Universe& u) { network.Update(1, u); };
  return toolkit::Application->Run();
}
