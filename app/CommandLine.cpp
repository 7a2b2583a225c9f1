/*
 * Turns argv into one CommandLine, or into an exit status once the help, the version or an error
 * has been printed. ParseCommandLine works in two passes: the first sorts the arguments into a
 * table with a slot for each option, into lists for the options that add up, and into stray
 * arguments; the second checks the slots in a fixed order and fills the result. Later checks build
 * on earlier ones, as --bind asks whether the patches parsed before it listen. The first error
 * ends the parsing through UsageError, so one message is told at a time. The help is kept in
 * pieces because parts of it differ by platform and by program.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

#include "page/HostName.h"
#include "protocol/ArtNetPacket.h"
#include "protocol/E131Packet.h"

namespace {

constexpr int BadUsage = 2;

// What names a transmitter on each system, as --list-devices prints it.
#ifdef _WIN32
#define PATCH_EXAMPLE "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)=sacn:1,artnet:0"
constexpr const char* DeviceHelp = R"(
  --device <id>            Take only the transmitter at USB port <id> (its
                           location path), with device path <id> or with
                           serial number <id>, as --list-devices prints them.)";
#else
// A macro and not a constant, because the help texts below join it to their string literals while
// compiling.
#define PATCH_EXAMPLE "1-1.2=sacn:1,artnet:0"
constexpr const char* DeviceHelp = R"(
  --device <id>            Take only the transmitter at USB port <id> (as
                           "1-1.2"), at node <id> (as "/dev/hidraw3" or
                           "hidraw3"), or with serial number <id>.)";
#endif

// The help is printed as opening, DeviceHelp, end piece, HelpEnd and ServiceHelp, without anything
// between them. The opening and DeviceHelp therefore start with a line break and end without one,
// while the end pieces finish with one, so that HelpEnd can start right at its first option.
constexpr const char* WindowHelp = R"(
Drives a USB transmitter of 512 channels from its window, and from lighting software over sACN (E1.31) and Art-Net, with or without a window.

Options:
  --sacn <universe>        Take levels from sACN universe <universe> (1 to
                           63999).
  --artnet <port-address>  Take levels from Art-Net Port-Address <port-address>
                           (0 to 32767, or Net.Sub-Net.Universe as "0.0.1").
  --bind <address>         Listen only at <address>, a local IPv4 address or
                           interface, waited for until it is there; default:
                           all.
  --headless               Run without a window, as the network node for every
                           transmitter: needs --sacn, --artnet, --patch or
                           --http.
  --packet-size <size>     Channels per packet, <size> from 24 to 512; default
                           512 with --sacn or --artnet.)";

// The raw string closes at the first parenthesis followed by a quote, so the quote before it is
// still text: the example comes out between quotes, followed by a semicolon.
constexpr const char* WindowHelpEnd = R"(
  --patch <id>=<inputs>    With --headless, the transmitter that <id> names (as
                           --device takes it) takes <inputs>, as
                           ")" PATCH_EXAMPLE R"(";
                           once for each transmitter.
  --http <address>:<port>  With --headless, serve a page that shows the node and
                           patches it, at <address>:<port> (as
                           "127.0.0.1:8512"; "0.0.0.0:8512" serves every
                           address); its JSON is at /json/status.
)";

constexpr const char* NodeHelp = R"(
The network node without a window: drives every USB transmitter of this computer from lighting software over sACN (E1.31) and Art-Net, as a service. It needs --patch, --sacn, --artnet or --http.

Options:
  --patch <id>=<inputs>    The transmitter that <id> names (as --device takes
                           it) takes <inputs>, as
                           ")" PATCH_EXAMPLE R"(";
                           once for each transmitter. Part of a universe:
                           "sacn:2/1-256@257" takes its channels 1-256 at
                           the transmitter's 257.
  --sacn <universe>        One transmitter takes sACN universe <universe> (1 to
                           63999): --device's, or the first free one.
  --artnet <port-address>  One transmitter takes Art-Net Port-Address
                           <port-address> (0 to 32767, or Net.Sub-Net.Universe
                           as "0.0.1").)";

constexpr const char* NodeHelpEnd = R"(
  --bind <address>         Listen only at <address>, a local IPv4 address or
                           interface, waited for until it is there; default:
                           all.
  --packet-size <size>     Channels per packet, <size> from 24 to 512; default
                           512.
  --http <address>:<port>  Serve a page that shows the node and patches it, at
                           <address>:<port> (as "127.0.0.1:8512";
                           "0.0.0.0:8512" serves every address), also once an
                           address that is not up yet comes; its JSON is at
                           /json/status.
  --http-name <names>      Names the page answers to beside this computer's
                           own, comma-separated, as "rigpi.lan".
  --look-only              The network may look at the page; only this
                           computer may patch, set or steer.
  --private                Only paired browsers (and the token) may look at
                           the page's levels and patches.
  --https                  Serve the page over HTTPS only, with a certificate
                           that the node makes in its state folder at its
                           first start (Linux).
  --https-certificate <file>, --https-key <file>
                           Serve it over HTTPS with this certificate and its
                           key instead, each PEM.
  --pair <page>            Print the link, and its QR code, that lets a
                           phone's browser steer, for the page as the phone
                           opens it (as "http://rigpi.lan:8512/"), and end.
  --loss [<id>=]<then>     What the transmitter that <id> names (every one,
                           without) does once its sources are lost: hold
                           (the default), fade:<hold>:<fade> (hold <hold> s,
                           then fade to 0 over <fade> s) or look:<hold>:<fade>
                           (towards its recorded look); as "1-1=fade:5:2".
  --park [<id>=]<channels> Hold channels at a level whatever the network
                           sends, as "1-1=12@255,20-24@0".
  --merge [<id>=]<how>     Between a transmitter's sACN and Art-Net: htp (the
                           highest level, the default) or ltp (the latest
                           change), as "1-1=ltp".
)";

constexpr const char* HelpEnd =
    R"(  --list-devices           List the transmitters plugged in, with the names
                           that --device takes, and end.
  -h, --help               Show this help, and end.
  -v, --version            Show the version, and end.
)";

#ifdef _WIN32
constexpr const char* ServiceHelp =
    R"(  --install-service        With --headless's options, install the node as the
                           Windows service usb-transmitter, which starts at
                           boot, and end.
  --remove-service         Stop and remove the service, and end.
)";
#else
constexpr const char* ServiceHelp = "";
#endif

// Returns the status as an int, which converts to the variant's second alternative; that lets
// ParseCommandLine tell an error and leave in one statement.
int Fail(const std::string& message) {
  return UsageError(message);
}

// The options by name, and whether each takes a value.
struct Option {
  std::string_view Name;
  bool TakesValue;
};
// A slot in this table is also the slot of the option's value in ParseCommandLine, where the
// values are unpacked by position: an entry added, removed or moved here needs the same change in
// the list of names there.
constexpr Option Options[] = {{"sacn", true},
                              {"artnet", true},
                              {"bind", true},
                              {"headless", false},
                              {"packet-size", true},
                              {"device", true},
                              {"list-devices", false},
                              {"help", false},
                              {"version", false},
                              {"patch", true},
                              {"install-service", false},
                              {"remove-service", false},
                              {"service", false},
                              {"http", true},
                              {"loss", true},
                              {"park", true},
                              {"merge", true},
                              {"http-name", true},
                              {"look-only", false},
                              {"pair", true},
                              {"private", false},
                              {"https", false},
                              {"https-certificate", true},
                              {"https-key", true}};

// Has no end check, so the name must be in the table; names typed by the user go through the
// bounded search in ParseCommandLine instead.
constexpr std::size_t IndexOf(std::string_view name) {
  std::size_t index = 0;
  while (Options[index].Name != name)
    ++index;
  return index;
}

}  // namespace

std::string CommandLine::Listening() const {
  // A single patch is told without its transmitter, which may have no name at all when it comes
  // from --sacn or --artnet without --device. No patches at all give an empty text.
  if (Patches.size() == 1) return Patches.front().Listening();
  std::string text;
  for (const Patch& patch : Patches)
    text += (text.empty() ? "" : "; ") + patch.Listening() + " for " + patch.DeviceId;
  return text;
}

// A size that was asked for wins. Otherwise the node, or a window fed from the network, starts at
// 512, and a window without network input gets no value and keeps its own start.
std::optional<int> CommandLine::StartPacketSize() const {
  if (PacketSize) return PacketSize;
  if (Headless || Listens()) return 512;
  return std::nullopt;
}

std::variant<CommandLine, int> ParseCommandLine(int argc, char** argv, bool nodeOnly) {
  // Comes before anything can fail, so that error lines and --version already carry the node's
  // name.
  if (nodeOnly) SetProgramName("usb-transmitter-node");
  // "--name value", "--name=value", "-h" and "-v"; a repeated option keeps its last value, and
  // "--" ends the options.
  std::optional<std::string> values[std::size(Options)];
  std::vector<std::string> patches;  // --patch, which may be given again and again
  std::vector<std::pair<std::string_view, std::string>> settings;  // --loss and --park, in order
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // Tested ahead of the dash check below, which would file it under the stray arguments. After
    // "--" it is a stray argument like any other.
    if (!optionsEnded && argument == "/?") {  // as Windows programs are asked for their help
      values[IndexOf("help")] = "";
      continue;
    }
    // A lone "-" and an empty argument count as positional too; the length check also lets the
    // lines below read argument[1].
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      positional.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    std::string_view name = argument.substr(argument[1] == '-' ? 2 : 1);
    std::optional<std::string_view> value;
    // Splits at the first equals sign only, so that values may hold more of them:
    // "--patch=1-1=sacn:1" gives the name "patch" and the value "1-1=sacn:1".
    if (const auto equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    // One dash is for the two short forms alone: "-help" is refused as unknown. They are renamed
    // to their long names here, so that one search serves both spellings.
    if (argument[1] != '-') {
      if (name != "h" && name != "v") return Fail("Unknown option '" + std::string(name) + "'.");
      name = name == "h" ? "help" : "version";
    }
    std::size_t index = 0;
    while (index < std::size(Options) && Options[index].Name != name)
      ++index;
    if (index == std::size(Options)) return Fail("Unknown option '" + std::string(name) + "'.");
    // The following argument is taken as the value whatever it looks like, even if it starts with
    // a dash, and advancing i keeps the loop from reading it again. An empty value, as in
    // "--http=", counts as given.
    if (Options[index].TakesValue && !value) {
      if (i + 1 == argc) return Fail("Missing value after '" + std::string(argument) + "'.");
      value = argv[++i];
    }
    if (!Options[index].TakesValue && value)
      return Fail("Unexpected value after '" + std::string(argument.substr(0, argument.find('='))) +
                  "'.");
    // Flags get an empty string, so from here on an engaged slot means that the option was given,
    // whether or not it takes a value.
    values[index] = std::string(value.value_or(""));
    // The slot keeps the last --patch only and serves to tell that there was one; this list holds
    // them all in the order given.
    if (name == "patch") patches.push_back(*values[index]);
    if (name == "loss" || name == "park" || name == "merge")
      settings.emplace_back(name, *values[index]);
  }
  // The binding must name exactly as many values as the table has entries, so a forgotten option
  // does not compile. Two names in the wrong order do compile and would swap their values. The
  // slots of loss, park and merge go unused, since the settings list holds each of their uses.
  const auto& [sacn, artnet, bind, headlessOption, packetSize, device, list, help, version, patch,
               installService, removeService, service, http, loss, park, merge, httpName, lookOnly,
               pair, privateOption, https, certificate, key] = values;

  // Answered before the stray arguments and the values are checked, so "--help" works beside a bad
  // universe. An unknown option or a missing value has already ended the loop above, though, and
  // help wins over the version.
  if (help) {
    std::printf("Usage: %s [options]%s%s%s%s%s", argv[0], nodeOnly ? NodeHelp : WindowHelp,
                DeviceHelp, nodeOnly ? NodeHelpEnd : WindowHelpEnd, HelpEnd, ServiceHelp);
    return 0;
  }
  if (version) {
    std::printf("%s " USB_TRANSMITTER_VERSION "\n", ProgramName());
    return 0;
  }
  if (!positional.empty()) return Fail("unexpected argument \"" + positional.front() + "\".");

  CommandLine options;
  // The service manager runs the node that --install-service installs with its options.
  if (removeService) options.Service = ServiceAction::Remove;
  // With several service options the last of these tests wins: running goes before installing, and
  // installing before removing.
  if (installService) options.Service = ServiceAction::Install;
  if (service) options.Service = ServiceAction::Run;
#ifndef _WIN32
  if (options.Service != ServiceAction::None)
    return Fail("the service options are for Windows: on Linux, systemd runs the node.");
#endif
  // Removing needs nothing else, so the remaining options are left unread and unchecked.
  if (options.Service == ServiceAction::Remove) return options;
  // Installing and running the service count as headless, so the options that need --headless are
  // accepted with them and checked when the service is installed.
  const bool headless = nodeOnly || headlessOption || installService || service;
  // The default CommandLine holds one empty patch, which --sacn, --artnet and --device fill
  // together. This reference dies when --patch clears the list below; the later use for --device
  // stays valid because --patch and --device exclude each other.
  Patch& first = options.Patches.front();
  if (sacn) {
    const auto universe = WholeNumber(*sacn, net::E131MinUniverse, net::E131MaxUniverse);
    if (!universe) return Fail("--sacn takes a universe from 1 to 63999, not \"" + *sacn + "\".");
    first.Takes.push_back({net::Protocol::Sacn, *universe});
  }
  if (artnet) {
    const auto portAddress = ParsePortAddress(*artnet);
    if (portAddress) first.Takes.push_back({net::Protocol::ArtNet, *portAddress});
    if (!portAddress)
      return Fail(
          "--artnet takes a Port-Address from 0 to 32767 or Net.Sub-Net.Universe (as "
          "\"0.0.1\"), not \"" +
          *artnet + "\".");
  }
  if (patch) {
    // Checked by the presence of the options, whatever their order on the command line.
    if (sacn || artnet || device)
      return Fail("--patch takes the place of --sacn, --artnet and --device.");
    if (!headless) return Fail("--patch needs --headless: the window drives one transmitter.");
    // Drops the default patch, so that the list holds exactly the ones given.
    options.Patches.clear();
    for (const std::string& text : patches) {
      std::string why;
      auto parsed = ParsePatch(text, why);
      if (!parsed) return Fail("--patch \"" + text + "\": " + why);
      // Compares the names as typed. Two different names of one transmitter, such as its port and
      // its serial number, pass here and are found in RunNode, which can ask the devices.
      for (const Patch& earlier : options.Patches) {
        if (earlier.DeviceId == parsed->DeviceId)
          return Fail("--patch: \"" + parsed->DeviceId + "\" is patched twice.");
      }
      options.Patches.push_back(std::move(*parsed));
    }
  }
  if (bind) {
    // Needs the patches complete, hence its place after them. The page counts as a listener of its
    // own, but an empty --http does not.
    if (!options.Listens() && !(http && !http->empty()))
      return Fail("--bind needs --sacn, --artnet, --patch or --http.");
    // An interface or address that is not there yet is waited for: at boot the node may start
    // before the network is configured.
    if (!net::CanName(*bind))
      return Fail("--bind: \"" + *bind + "\" is neither an IPv4 address nor an interface name.");
    options.Bind = *bind;
  }
  if (http && !http->empty()) {
    // "ADDRESS:PORT"; an empty value serves nothing, so that a default can be turned off.
    const std::size_t colon = http->rfind(':');
    const auto address = net::ParseIpv4(http->substr(0, colon));
    const auto port =
        colon == std::string::npos ? std::nullopt : WholeNumber(http->substr(colon + 1), 1, 65535);
    if (!address || !port)
      return Fail("--http takes a local IPv4 address and a port, as \"127.0.0.1:8512\", not \"" +
                  *http + "\".");
    if (!headless) return Fail("--http needs --headless: the page is the node's.");
    // Filled by position, so the values must follow the order of HttpAt's fields; names, flags and
    // files are set further down, once their own options are checked.
    options.Http = CommandLine::HttpAt{
        *address, static_cast<std::uint16_t>(*port), {}, false, false, false, {}, {}};
  }
  // Tests the parsed result and not the option, so an empty --http, which serves nothing, is
  // refused here as well.
  if ((httpName || lookOnly) && !options.Http)
    return Fail(std::string(httpName ? "--http-name" : "--look-only") +
                " needs --http: it is the page's.");
  if (httpName) {
    // "rigpi.lan,stage.local": host names, as a browser's Host header gives them.
    std::string_view names = *httpName;
    // Takes one name per turn: "rigpi.lan,stage.local" gives "rigpi.lan", then "stage.local",
    // where no comma is left and the loop ends. A trailing or doubled comma yields an empty name
    // and is refused, as is an empty value.
    while (true) {
      const std::size_t comma = names.find(',');
      const std::string_view name = names.substr(0, comma);
      const auto host = HostName(name);
      // A colon is refused both in what was typed and in what HostName returns, so no name is
      // stored with a port.
      if (name.empty() || !host || host->find(':') != std::string::npos ||
          name.find(':') != name.npos)
        return Fail("--http-name takes host names, comma-separated, as \"rigpi.lan\", not \"" +
                    std::string(name) + "\".");
      options.Http->Names.push_back(*host);
      if (comma == std::string_view::npos) break;
      names = names.substr(comma + 1);
    }
  }
  if (lookOnly) options.Http->LookOnly = true;
  if ((privateOption || https || certificate || key) && !options.Http)
    return Fail(std::string(privateOption ? "--private"
                            : https       ? "--https"
                            : certificate ? "--https-certificate"
                                          : "--https-key") +
                " needs --http: it is the page's.");
  if (privateOption) options.Http->Private = true;
  // True when exactly one of the two was given: the negations turn both into booleans, which then
  // differ.
  if (!certificate != !key)
    return Fail(certificate ? "--https-certificate needs --https-key: the certificate's key."
                            : "--https-key needs --https-certificate: the key's certificate.");
  if ((certificate && certificate->empty()) || (key && key->empty()))
    return Fail("--https-certificate and --https-key take a file each.");
  // Giving a certificate switches HTTPS on by itself, without --https. By now a certificate comes
  // with its key, and the page exists, so Http can be used without a test.
  if (https || certificate) {
#ifdef _WIN32
    return Fail("--https serves the page on Linux only.");
#else
    options.Http->Https = true;
    options.Http->CertificatePath = certificate.value_or("");
    options.Http->KeyPath = key.value_or("");
#endif
  }
  // Set ahead of the early return for --pair, so that its result carries the mode too.
  options.Headless = headless;
  // With a page, patches can come from it.
  if (pair) {
    // The page as the phone reaches it: "http://rigpi.lan:8512/".
    const bool web = pair->starts_with("http://") || pair->starts_with("https://");
    // Refuses spaces, control characters and "#", which would start a fragment in the address. The
    // cast matters where char is signed: bytes from 0x80 up would be negative there and fall under
    // the limit.
    const bool plain = std::all_of(pair->begin(), pair->end(), [](char c) {
      return static_cast<unsigned char>(c) > 0x20 && c != 0x7F && c != '#';
    });
    // At most 200 bytes, and the message repeats no more than that of a longer value.
    if (!web || !plain || pair->size() > 200)
      return Fail(
          "--pair takes the page's address as a phone opens it, as "
          "\"http://rigpi.lan:8512/\", not \"" +
          pair->substr(0, 200) + "\".");
    options.Pair = *pair;
    // Pairing ends the parsing here: the packet size, the device, the transmitters' settings and
    // --list-devices are not looked at, and a node without inputs or a page is accepted.
    return options;
  }
  // Listing the devices needs no input, so it is let through. A page alone is enough as well,
  // though no patch listens yet.
  if (options.Headless && !options.Listens() && !options.Http && !list)
    return Fail(std::string(nodeOnly         ? "the node"
                            : installService ? "--install-service"
                                             : "--headless") +
                " needs --sacn, --artnet, --patch or --http: without them it has nothing to do.");
  if (packetSize) {
    const auto size = WholeNumber(*packetSize, 24, 512);
    if (!size)
      return Fail("--packet-size takes a size from 24 to 512, not \"" + *packetSize + "\".");
    options.PacketSize = *size;
  }
  // Without --device the id stays empty, which stands for no transmitter in particular. An empty
  // value given on purpose is therefore refused, so that it does not quietly mean the same.
  if (device) {
    first.DeviceId = *device;
    if (first.DeviceId.empty())
      return Fail("--device needs a USB port path, a node or a serial number.");
  }
  // "--loss 1-1=fade:5:2", "--park 1-1=12@255": a transmitter's, by its name as --patch gives
  // it; without a name, every transmitter's that has none of its own.
  for (const auto& [what, text] : settings) {
    if (!headless) return Fail("--" + std::string(what) + " needs --headless: it is the node's.");
    // The first equals sign parts the name from the setting: "1-1=fade:5:2" is "fade:5:2" for
    // "1-1", while "fade:5:2" alone goes to "*".
    const std::size_t equals = text.find('=');
    const std::string name = equals == std::string::npos ? "*" : text.substr(0, equals);
    if (name.empty())
      return Fail("--" + std::string(what) + " names its transmitter before \"=\", as \"1-1=" +
                  text.substr(1) + "\", or none for every one.");
    const std::string words = equals == std::string::npos ? text : text.substr(equals + 1);
    // One entry gathers all settings of a name, so "--loss 1-1=hold --merge 1-1=ltp" makes a
    // single entry. Names are compared as typed, and "*" is an entry like the others: nothing is
    // merged between it and a named one here.
    auto at = std::find_if(options.Settings.begin(), options.Settings.end(),
                           [&](const auto& s) { return s.first == name; });
    if (at == options.Settings.end()) {
      options.Settings.emplace_back(name, PortSettings{});
      // Looked up again because adding an entry may move the vector's storage and leave the old
      // iterator invalid.
      at = options.Settings.end() - 1;
    }
    if (what == "loss") {
      const auto parsed = ParseLoss(words);
      if (!parsed)
        return Fail(
            "--loss takes hold, fade:HOLD:FADE or look:HOLD:FADE in seconds (as "
            "\"1-1=fade:5:2\": hold 5 s, then fade to 0 over 2 s), not \"" +
            text + "\".");
      // A repeated --loss for the same name replaces the earlier one, and --merge does likewise.
      at->second.Loss = *parsed;
    } else if (what == "merge") {
      if (words != "htp" && words != "ltp")
        return Fail("--merge takes htp (highest takes precedence) or ltp (latest), not \"" + text +
                    "\".");
      at->second.Ltp = words == "ltp";
    } else {
      std::string why;
      // Gets what earlier --park options gave this name along with the new words, and its answer
      // replaces the whole; on failure the reason is in why.
      const auto parked = ParsePark(words, at->second.Park, why);
      if (!parked) return Fail("--park: " + why);
      at->second.Park = *parked;
    }
  }
  (void)loss;
  (void)park;
  (void)merge;
  options.ListDevices = list.has_value();
  return options;
}

// Also used by RunNode, for errors that show only once the devices are known.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", ProgramName(), message.c_str(), ProgramName());
  return BadUsage;
}
