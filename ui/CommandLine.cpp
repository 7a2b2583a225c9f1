/*
 * Turns the arguments into a CommandLine, or into an exit status when the program should end at
 * once. The checks run in a fixed order and the first that fails prints one line and returns, so a
 * later check can rely on the fields filled before it. Receivers come first, because --bind and
 * --headless need one, and --packet-size needs --headless. No port or device is opened here.
 */
#include "ui/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "net/ArtNetPacket.h"
#include "net/E131Packet.h"

namespace {

constexpr int BadUsage = 2;

// Returns the status so that a caller can print and leave in one statement; the int becomes the
// second alternative of ParseCommandLine's variant.
int Fail(const QString& message) {
  std::fprintf(stderr, "usb-transmitter: %s\n", qPrintable(message));
  return BadUsage;
}

// The whole value as a whole number in [low, high].
std::optional<int> Number(const QString& text, int low, int high) {
  bool ok = false;
  // Base 10 is fixed, so "010" is 10 and "0x10" fails, as do "12x", an empty text and a number too
  // large for an int. The bounds are inclusive: with 24 and 512, "24" passes and "23" does not.
  const int value = text.toInt(&ok, 10);
  if (!ok || value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace

// Tests whether each optional is set, not its value, so Port-Address 0 is still listed. Universe 1
// alone gives "sACN 1"; the separator appears only when both are set, and with neither the text is
// empty.
std::string CommandLine::Listening() const {
  std::string text;
  if (SacnUniverse) text = "sACN " + std::to_string(*SacnUniverse);
  if (ArtNetPortAddress) {
    text +=
        (text.empty() ? "" : ", ") + std::string("Art-Net ") + std::to_string(*ArtNetPortAddress);
  }
  return text;
}

std::variant<CommandLine, int> ParseCommandLine(int argc, char** argv) {
  QCoreApplication::setApplicationName("usb-transmitter");
  QCoreApplication::setApplicationVersion(USB_TRANSMITTER_VERSION);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Drives a USB transmitter of 512 channels from its window, and from lighting software over "
      "sACN (E1.31) and Art-Net, with or without a window.");
  const QCommandLineOption sacn("sacn", "Take levels from sACN universe <universe> (1 to 63999).",
                                "universe");
  const QCommandLineOption artnet(
      "artnet", "Take levels from Art-Net Port-Address <port-address> (0 to 32767).",
      "port-address");
  const QCommandLineOption bind(
      "bind", "Listen only at <address>, a local IPv4 address or interface; default: all.",
      "address");
  const QCommandLineOption headless(
      "headless", "Run without a window, as a service: needs --sacn or --artnet.");
  const QCommandLineOption packetSize(
      "packet-size", "With --headless: channels per packet, <size> from 24 to 512; default 512.",
      "size");
  const QCommandLineOption device(
      "device", "Take only the transmitter at USB port <id> (as \"1-1.2\") or hidraw node <id>.",
      "id");
  parser.addOptions({sacn, artnet, bind, headless, packetSize, device});
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();

  QStringList arguments;
  for (int i = 0; i < argc; ++i)
    arguments << QString::fromLocal8Bit(argv[i]);
  // parse() only reports an error, where process() would print it and end the program itself; this
  // way the status and the wording stay with Fail.
  if (!parser.parse(arguments)) return Fail(parser.errorText());
  // Answered before the values are checked, so --help together with a bad universe still prints
  // the help and returns 0.
  if (parser.isSet(help) || parser.isSet(version)) {
    // The help text needs an application object; a plain one needs no display.
    int count = 1;
    QCoreApplication application(count, argv);
    std::fputs(qPrintable(parser.isSet(help) ? parser.helpText()
                                             : "usb-transmitter " USB_TRANSMITTER_VERSION "\n"),
               stdout);
    return 0;
  }
  if (!parser.positionalArguments().isEmpty()) {
    return Fail("unexpected argument \"" + parser.positionalArguments().first() + "\".");
  }

  CommandLine options;
  if (parser.isSet(sacn)) {
    // Number gives nullopt for a bad value, the same as an option not given; the test right after
    // it keeps a mistyped universe from passing as no sACN at all.
    options.SacnUniverse = Number(parser.value(sacn), net::E131MinUniverse, net::E131MaxUniverse);
    if (!options.SacnUniverse)
      return Fail("--sacn takes a universe from 1 to 63999, not \"" + parser.value(sacn) + "\".");
  }
  if (parser.isSet(artnet)) {
    options.ArtNetPortAddress = Number(parser.value(artnet), 0, net::ArtNetMaxPortAddress);
    if (!options.ArtNetPortAddress) {
      return Fail("--artnet takes a Port-Address from 0 to 32767, not \"" + parser.value(artnet) +
                  "\".");
    }
  }
  if (parser.isSet(bind)) {
    // Listens() reads the two fields set above, so this block has to stay below them.
    if (!options.Listens()) return Fail("--bind needs --sacn or --artnet.");
    options.Bind = net::FindInterface(parser.value(bind).toStdString());
    if (!options.Bind) {
      return Fail("--bind: \"" + parser.value(bind) +
                  "\" is neither a local IPv4 address nor an interface with one.");
    }
  }
  options.Headless = parser.isSet(headless);
  if (options.Headless && !options.Listens()) {
    return Fail("--headless needs --sacn or --artnet: without them it has nothing to do.");
  }
  if (parser.isSet(packetSize)) {
    // Reads the Headless field, so it must follow the line that sets it.
    if (!options.Headless) return Fail("--packet-size is for --headless; the window has its bar.");
    const auto size = Number(parser.value(packetSize), 24, 512);
    if (!size) {
      return Fail("--packet-size takes a size from 24 to 512, not \"" + parser.value(packetSize) +
                  "\".");
    }
    options.PacketSize = *size;
  }
  if (parser.isSet(device)) {
    options.DeviceId = parser.value(device).toStdString();
    // An empty DeviceId stands for the first free transmitter, so an empty value given on purpose
    // is refused instead of quietly meaning that.
    if (options.DeviceId.empty()) return Fail("--device needs a USB port path or a node name.");
  }
  return options;
}
