#pragma once

#include <string>

// The node's own files, where each system keeps a service's state.

// Where the node keeps its token and its patches. Linux: systemd's StateDirectory= for the service
// ($STATE_DIRECTORY), else $XDG_STATE_HOME/usb-transmitter or ~/.local/state/usb-transmitter.
// Windows: %ProgramData%\usb-transmitter. Empty when there is none.
std::string StateDirectory();

// The secret a change from the page needs, 64 hexadecimal digits in the file at `path`: made once
// from the system's random numbers, readable by the node's user and the administrators alone.
// Empty, with why in `error`, when it can be neither read nor made.
std::string Token(const std::string& directory, const std::string& path, std::string& error);

// This computer's name, in lower case, as a browser on the network may name it.
std::string ThisHostName();
