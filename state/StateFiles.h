#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The node's own files, where each system keeps a service's state, handled as careful daemons
// handle theirs: a folder and files that another user could have planted or read are not trusted,
// no link is followed, and a file is replaced whole or not at all.

// Where the node keeps its token and its patches. Linux: systemd's StateDirectory= for the service
// ($STATE_DIRECTORY), else $XDG_STATE_HOME/usb-transmitter or ~/.local/state/usb-transmitter.
// Windows: %ProgramData%\usb-transmitter. Empty when there is none.
std::string StateDirectory();

// The folder, with `make`, made where it is not there yet (with the folders above it, each 0700 on
// Linux, as freedesktop.org's XDG base directories want them), then checked: on Linux, owned by the
// node's user. One that others may enter is closed to them, and `mended` says so. Empty when it
// can be used, else why not; "" with `missing` set when it is not there and not made.
std::string PrepareStateDirectory(const std::string& directory, bool make, bool& missing,
                                  std::string& mended);

// A file of the state folder, read whole: a regular file, not through a link, owned by the node's
// user or by root and written by nobody else, of at most `limit` bytes.
struct StateFile {
  std::optional<std::string> Text;  // none when it is not there or cannot be read
  std::string Why;                  // why it cannot be read; empty when it is not there
};
StateFile ReadStateFile(const std::string& path, std::size_t limit);

// `text` written to a new file beside `path` (one that a crash left there, or a link planted in
// its place, is removed first), synced, then put in its place: a crash leaves the old file or the
// new one, never half of one. Readable by the node's user alone. Empty when written, else why not.
std::string WriteStateFile(const std::string& path, std::string_view text);

// Removes what a crash left of a write to `path`; true when there was something.
bool RemoveUnfinished(const std::string& path);

// The secret a change from the page needs, 64 hexadecimal digits in the file at `path`: made once
// from the system's random numbers, readable by the node's user and the administrators alone. One
// that others could have read or planted is made anew, and `mended` says so. Empty, with why in
// `error`, when it can be neither read nor made.
std::string Token(const std::string& path, std::string& error, std::string& mended);

// 64 hexadecimal digits from the system's random numbers; empty when it has none.
std::string RandomSecret();
// Whether `text` is such a secret: 64 lower-case hexadecimal digits.
bool IsSecret(std::string_view text);
// `bytes` filled from the system's random numbers; false when it has none.
bool RandomBytes(std::span<unsigned char> bytes);

// This computer's name, in lower case, as a browser on the network may name it.
std::string ThisHostName();
