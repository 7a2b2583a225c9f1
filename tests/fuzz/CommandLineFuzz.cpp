// The command line as a user, a script or a unit file may give it: any words (split at NUL
// bytes) are taken or refused with a status, and what is taken holds together: each patch's
// inputs inside the transmitter's channels, each setting one the node can carry out. Its help and
// refusals go to stdout and stderr, which the fuzzer's runs close (-close_fd_mask=3).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "app/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool node = (data[0] & 1) != 0;
  std::vector<std::string> words{"usb-transmitter"};
  std::string word;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  words.push_back(word);
  if (words.size() > 64) return 0;
  std::vector<char*> argv;
  for (std::string& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  const auto parsed = ParseCommandLine(static_cast<int>(words.size()), argv.data(), node);
  if (const int* status = std::get_if<int>(&parsed)) {
    if (*status != 0 && *status != 2) std::abort();
    return 0;
  }
  const CommandLine& options = std::get<CommandLine>(parsed);
  for (const Patch& patch : options.Patches) {
    if (patch.Takes.size() > MaxTakes) std::abort();
    for (const Take& take : patch.Takes) {
      if (take.First < 1 || take.Last < take.First || take.Last > dmx::Channels || take.At < 1 ||
          take.AtLast() > dmx::Channels)
        std::abort();
    }
    // What the node keeps of it reads back as the same patch.
    if (!patch.DeviceId.empty() && patch.Listens()) {
      const auto again = ParsePatch(patch.Text());
      if (!again || again->Takes != patch.Takes) std::abort();
    }
  }
  for (const auto& [name, settings] : options.Settings) {
    if (name.empty()) std::abort();
    for (const std::int16_t park : settings.Park) {
      if (park < -1 || park > 255) std::abort();
    }
    if (ParseLoss(LossText(settings.Loss)) != settings.Loss) std::abort();
  }
  if (options.PacketSize && (*options.PacketSize < 24 || *options.PacketSize > 512)) std::abort();
  return 0;
}
