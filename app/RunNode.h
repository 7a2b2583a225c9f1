#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "device/HidBackend.h"
#include "state/StateFolder.h"

// What the node tells the service manager: "READY=1" once it listens, "STATUS=…", and
// "WATCHDOG=1" while its event loop runs, as newline-separated assignments (sd_notify(3)).
struct ServiceManager {
  std::function<void(const std::string& assignments)> Notify;
  // How often the manager wants to hear that the loop runs (sd_watchdog_enabled(3)); none: never.
  std::chrono::microseconds Watchdog{0};
};

// The node over `backend` with the receivers that the options ask for, and its page where they
// ask for one, driven by `runLoop`, the system's event loop until a stop. Returns the exit status.
// The patches kept in `state` take the place of the options' for the transmitters they name, and
// what the node found there is said first.
int RunNode(const CommandLine& options, std::unique_ptr<device::HidBackend> backend,
            const std::function<int()>& runLoop, const ServiceManager& manager, StateFolder& state);
