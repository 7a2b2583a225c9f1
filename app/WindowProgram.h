#pragma once

#include <memory>

#include "app/CommandLine.h"
#include "device/HidBackend.h"

// The window's program once its application object exists: the receivers that the options ask
// for, the main window over `backend`, and the event loop until the window is closed. Returns
// the exit status.
int RunWindow(const CommandLine& options, std::unique_ptr<device::HidBackend> backend);
