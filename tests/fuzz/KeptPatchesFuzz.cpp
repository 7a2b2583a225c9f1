// The files of kept patches, settings and paired browsers as anything may have left them: every
// byte that the node says of them is printable, no transmitter is patched twice, and what it keeps
// of them reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "state/StateFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines;
  bool whole = true;
  const auto patches = ParseKeptPatches(std::string_view(reinterpret_cast<const char*>(data), size),
                                        "patches", lines, whole);
  for (const std::string& line : lines) {
    for (const char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      // Printable ASCII, or the ellipsis of a line cut short.
      if ((byte < 0x20 || byte == 0x7F) || (byte >= 0x80 && line.find("…") == std::string::npos))
        std::abort();
    }
  }
  std::string kept;
  for (std::size_t i = 0; i < patches.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (patches[j].DeviceId == patches[i].DeviceId) std::abort();
    }
    kept += patches[i].Text() + '\n';
  }
  std::vector<std::string> again;
  bool wholeAgain = true;
  const auto reread = ParseKeptPatches(kept, "patches", again, wholeAgain);
  if (reread.size() != patches.size() || !wholeAgain || !again.empty()) std::abort();
  for (std::size_t i = 0; i < reread.size(); ++i) {
    if (reread[i].Text() != patches[i].Text()) std::abort();
  }

  // The same bytes as the transmitters' settings: what is kept of them reads back the same.
  std::vector<std::string> portLines;
  bool portsWhole = true;
  const auto ports = ParseKeptPorts(std::string_view(reinterpret_cast<const char*>(data), size),
                                    "ports", portLines, portsWhole);
  std::string keptPorts;
  for (const auto& [name, settings] : ports)
    keptPorts += PortLine(name, settings) + '\n';
  bool portsAgainWhole = true;
  const auto portsAgain = ParseKeptPorts(keptPorts, "ports", portLines, portsAgainWhole);
  if (!portsAgainWhole || portsAgain != ports) std::abort();
  // The same bytes as the paired browsers: each a secret, at most the limit, and what is kept of
  // them reads back the same.
  std::size_t unread = 0;
  const auto browsers =
      ParseKeptBrowsers(std::string_view(reinterpret_cast<const char*>(data), size), 32, unread);
  std::string secrets;
  for (const std::string& browser : browsers) {
    if (browser.size() != 64 || browser.find_first_not_of("0123456789abcdef") != std::string::npos)
      std::abort();
    secrets += browser + '\n';
  }
  std::size_t unreadAgain = 0;
  if (browsers.size() > 32 || ParseKeptBrowsers(secrets, 32, unreadAgain) != browsers ||
      unreadAgain != 0)
    std::abort();
  return 0;
}
