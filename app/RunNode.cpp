/*
 * Runs a node from start to stop: refuses patches that name one transmitter twice, builds the node
 * from the options and the kept state, starts its receivers and then its page, and hands control
 * to the event loop. A watcher on the node passes status changes to the service manager, but stays
 * silent until all of that has started. A failure on the way returns before READY=1 is sent.
 */
#include "app/RunNode.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "device/DeviceAttachment.h"
#include "loop/Timer.h"
#include "node/Node.h"
#include "node/PatchTable.h"
#include "page/WebServer.h"

namespace {

// Two patches that name one transmitter plugged in at the start: the second would wait for it
// for good while the first holds it.
std::optional<std::string> NamedTwice(const CommandLine& options, device::HidBackend& backend) {
  for (const device::HidDeviceInfo& info : backend.Enumerate()) {
    if (info.VendorID != device::DeviceVendorID || info.ProductID != device::DeviceProductID)
      continue;
    const Patch* first = nullptr;
    for (const Patch& patch : options.Patches) {
      // A patch without a name asks for no particular transmitter, so it cannot clash here.
      if (patch.DeviceId.empty() || !device::Names(info, patch.DeviceId)) continue;
      if (first != nullptr) {
        return "--patch \"" + first->DeviceId + "\" and --patch \"" + patch.DeviceId +
               "\" name one transmitter, at " + Where(info) + ".";
      }
      first = &patch;
    }
  }
  return std::nullopt;
}

// What `systemctl status` shows: the transmitters and the sources.
std::string Status(const Node& node) {
  // A lone transmitter is described in its own words; otherwise a count stands in, such as
  // "driving 1 of 3 transmitters".
  const std::vector<PortView> ports = node.Ports();
  std::string driving;
  if (ports.size() == 1) {
    driving = ports.front().Says;
  } else {
    const auto count = std::count_if(ports.begin(), ports.end(), [](const PortView& p) {
      return p.Claim == device::Claim::Driving;
    });
    driving = "driving " + std::to_string(count) + " of " + std::to_string(ports.size()) +
              " transmitters";
  }
  const std::size_t sources = node.SourceCount();
  std::string line = "STATUS=" + driving + "; listening to " + node.Listening() + ", " +
                     std::to_string(sources) + (sources == 1 ? " source" : " sources") + " live";
  const auto unpatched = node.Unpatched();
  for (std::size_t i = 0; i < unpatched.size(); ++i)
    line.append(i == 0 ? "; patched to nothing: " : ", ").append(PatchName(unpatched[i]));
  return line;
}

}  // namespace

int RunNode(const CommandLine& options, std::unique_ptr<device::HidBackend> backend,
            const std::function<int()>& runLoop, const ServiceManager& manager,
            StateFolder& state) {
  const auto& notify = manager.Notify;
  // Must come before the backend is moved into the node below.
  if (const auto twice = NamedTwice(options, *backend)) return UsageError(*twice);
  // Filled by position, so the order has to follow Node::Options. The callbacks hold `state` by
  // reference, so it must outlive the node.
  Node::Options setup{
      options.Patches,
      options.StartPacketSize().value_or(512),
      options.Bind,
      options.Patches.size() == 1 && state.KeptPatches().empty(),
      state.KeptPatches(),
      state.Lines(),
      [&state](const std::vector<Patch>& patches) { return state.Keep(patches); },
      options.Settings,
      state.KeptPorts(),
      [&state](const PatchTable::Settings& ports) { return state.KeepPorts(ports); }};
  Node node(std::move(backend), std::move(setup));

  // Said again only when it reads differently.
  bool ready = false;
  std::string told;
  const std::size_t watching = node.Watch([&](Change change) {
    if (!ready || !notify || change != Change::Status) return;
    std::string now = Status(node);
    if (now != told) notify(told = std::move(now));
  });
  if (!node.Listen()) return EXIT_FAILURE;
  std::unique_ptr<PageServer> page;
  if (options.Http) {
    page = ServePage(node, state,
                     {options.Http->Address, options.Http->Port, options.Http->Names,
                      options.Http->LookOnly, options.Http->Private, options.Http->Https,
                      options.Http->CertificatePath, options.Http->KeyPath});
    if (!page) return EXIT_FAILURE;
  }
  ready = true;
  // The text sent with READY=1 is also what the watcher compares with, so a change that leaves it
  // the same sends nothing.
  told = Status(node);
  if (notify) notify("READY=1\n" + told);
  // Told from the loop itself, twice an interval as sd_watchdog_enabled(3) advises: a loop that
  // hangs stops telling, and the manager restarts the node.
  const auto every = std::chrono::duration_cast<std::chrono::milliseconds>(manager.Watchdog / 2);
  net::Timer watchdog([&] {
    notify("WATCHDOG=1");
    watchdog.Start(every);
  });
  // A manager's interval of 30 s gives a message every 15,000 ms. An interval under 2 ms is cut to
  // zero by the cast and starts no timer.
  if (notify && every.count() > 0) watchdog.Start(every);
  const int status = runLoop();
  page.reset();
  // The watcher refers to locals that are destroyed before the node, so it is taken off first.
  node.Unwatch(watching);
  return status;
}
