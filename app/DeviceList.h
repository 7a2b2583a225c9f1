#pragma once

#include "device/HidBackend.h"

// Lists on stdout the transmitters plugged in, one line each, with the names that --device takes
// and whether another instance holds one. Returns the exit status.
int ListDevices(device::HidBackend& backend);
