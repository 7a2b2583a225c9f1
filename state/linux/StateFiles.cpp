/*
 * Finds, makes and checks the state folder, and reads and writes the small files in it, through
 * POSIX calls. ReadStateFile checks the descriptor it reads from, and Token adds a stricter test
 * of its own on top of it. WriteStateFile works through the path with ".new" added, the same name
 * that RemoveUnfinished deletes, so two writes to one path must not overlap. Failures come back as
 * text built from errno.
 */
#include "state/StateFiles.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

std::string StateDirectory() {
  if (const char* state = std::getenv("STATE_DIRECTORY"); state != nullptr && *state != '\0') {
    const std::string first = state;  // the first of a colon-separated list
    // "/var/lib/a:/var/lib/b" gives "/var/lib/a"; without a colon, find returns npos and the whole
    // value is taken.
    return first.substr(0, first.find(':'));
  }
  std::string base;
  // Only an absolute path counts: a relative or empty value falls through to HOME.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    base = std::string(home) + "/.local/state";
  } else {
    return {};
  }
  return base + "/usb-transmitter";
}

namespace {

// Reads errno as it is now, so it belongs straight after the call that failed, before another can
// change it.
std::string Failed(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Owned by the node's user or by root, and written by nobody else.
std::string Untrusted(const struct stat& status, const std::string& path) {
  if (status.st_uid != ::geteuid() && status.st_uid != 0)
    return path + " belongs to another user (uid " + std::to_string(status.st_uid) + ")";
  // Only the write bits matter here: mode 0644 passes and 0664 does not. Token tests the read bits
  // itself.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return path + " can be written by other users";
  return {};
}

std::string Mode(mode_t mode) {
  char text[8];
  // The mask drops the file type, so a folder's 040755 is shown as 0755.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

std::string PrepareStateDirectory(const std::string& directory, bool make, bool& missing,
                                  std::string& mended) {
  struct stat status {};
  // Only ENOENT counts as missing. Any other failure goes on to the second stat below, which
  // reports it.
  missing = !make && ::stat(directory.c_str(), &status) != 0 && errno == ENOENT;
  if (missing) return {};
  // Makes each folder from the top down: "/home/a/state" gives "/home", "/home/a", then the whole
  // path when find returns npos. Starting at 1 passes over the root's slash, and folders already
  // there answer EEXIST.
  for (std::size_t slash = directory.find('/', 1); make; slash = directory.find('/', slash + 1)) {
    const std::string folder = directory.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return Failed("cannot make " + folder);
    if (slash == std::string::npos) break;
  }
  if (::stat(directory.c_str(), &status) != 0) return Failed(directory);
  if (!S_ISDIR(status.st_mode)) return directory + " is not a folder";
  // Stricter than Untrusted: a folder of root's is refused too, unless the node itself runs as
  // root.
  if (status.st_uid != ::geteuid()) {
    return directory + " belongs to another user (uid " + std::to_string(status.st_uid) +
           "), not to this node's (uid " + std::to_string(::geteuid()) + ")";
  }
  // Any right for the group or others counts: 0750 leaves 050 and is closed. `status` was read
  // before chmod, so the message names the old mode.
  if ((status.st_mode & 077) != 0) {
    if (::chmod(directory.c_str(), 0700) != 0) return Failed("cannot close " + directory);
    mended = "the state folder " + directory + " was open to other users (mode " +
             Mode(status.st_mode) +
             "): it is 0700 now, and what others may have left in it is not "
             "trusted.";
  }
  return {};
}

StateFile ReadStateFile(const std::string& path, std::size_t limit) {
  // Not blocking: a pipe planted in the file's place would hold the start for ever.
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (file < 0) {
    if (errno == ENOENT) return {};
    // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link.
    if (errno == ELOOP) return {std::nullopt, path + " is a symbolic link"};
    return {std::nullopt, Failed(path)};
  }
  StateFile read;
  struct stat status {};
  // Asked of the open descriptor, not the path, so the file checked is the file read even if the
  // name is given to another meanwhile.
  if (::fstat(file, &status) != 0) {
    read.Why = Failed(path);
  } else if (!S_ISREG(status.st_mode)) {
    read.Why = path + " is not a file";
  } else if (read.Why = Untrusted(status, path); read.Why.empty()) {
    // One byte of room past the limit shows a file that is too large. With a limit of 64, a
    // 70-byte file fills all 65 bytes and is refused, while a 64-byte one stops at 64 when read
    // returns 0.
    std::string text(std::min<std::size_t>(static_cast<std::size_t>(status.st_size), limit) + 1,
                     '\0');
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t count = ::read(file, text.data() + got, text.size() - got);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        if (count < 0) read.Why = Failed(path);
        break;
      }
      got += static_cast<std::size_t>(count);
    }
    if (got > limit) {
      read.Why = path + " is larger than " + std::to_string(limit / 1024) + " KiB";
    } else if (read.Why.empty()) {
      text.resize(got);
      read.Text = std::move(text);
    }
  }
  ::close(file);
  return read;
}

std::string WriteStateFile(const std::string& path, std::string_view text) {
  const std::string next = path + ".new";
  RemoveUnfinished(path);
  // O_EXCL fails if the name is still taken, so the text goes only into a file made here, closed
  // to others from its first moment.
  const int file = ::open(next.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) return Failed(next);
  std::string error;
  // write may take only part of the text, so it goes on from `done`. An empty text skips the loop
  // and makes an empty file.
  for (std::size_t done = 0; done < text.size() && error.empty();) {
    const ssize_t count = ::write(file, text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      error = Failed(next);
    } else {
      done += static_cast<std::size_t>(count);
    }
  }
  // On the disk before it takes the old file's place: else a power cut could leave it empty.
  if (error.empty() && ::fsync(file) != 0) error = Failed(next);
  // close comes first in the test so that it runs after an error too; the first error is the one
  // kept.
  if (::close(file) != 0 && error.empty()) error = Failed(next);
  if (error.empty() && ::rename(next.c_str(), path.c_str()) != 0) error = Failed(path);
  if (!error.empty()) {
    ::unlink(next.c_str());
    return error;
  }
  // The rename itself, on the disk.
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  // "a/b" gives the folder "a/"; without a slash, npos + 1 is 0 and the current folder is opened.
  // A failure here is not reported, as the new file is already in place.
  const int directory =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
  return {};
}

// False when there was nothing, and also when it could not be removed. A link is itself removed,
// not what it points to.
bool RemoveUnfinished(const std::string& path) {
  return ::unlink((path + ".new").c_str()) == 0;
}

// Mode 0600: whoever may read it may steer the node.
std::string Token(const std::string& path, std::string& error, std::string& mended) {
  const StateFile existing = ReadStateFile(path, 64);
  if (existing.Text && IsSecret(*existing.Text)) {
    // ReadStateFile lets through a file that is root's or that others can read. A token must be
    // the node's own and closed to them: 0640 passes there and fails here.
    struct stat status {};
    // Read by others, it no longer proves anything.
    if (::stat(path.c_str(), &status) == 0 && status.st_uid == ::geteuid() &&
        (status.st_mode & 077) == 0)
      return *existing.Text;
    mended = "the token in " + path + " could be read by others (mode " + Mode(status.st_mode) +
             ", uid " + std::to_string(status.st_uid) + "): a new one is made.";
  } else if (!existing.Why.empty()) {
    mended = "the token could not be trusted (" + existing.Why + "): a new one is made.";
  } else if (existing.Text) {
    mended = "the token in " + path + " was not 64 hexadecimal digits: a new one is made.";
  }
  const std::string text = RandomSecret();
  if (text.empty()) {
    error = std::string("no random numbers: ") + std::strerror(errno);
    return {};
  }
  ::unlink(path.c_str());
  // A new file rather than the old one rewritten: whoever still has the old one open does not see
  // the new token.
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  const bool written =
      file >= 0 && ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (!written || ::fsync(file) != 0) {
    error = Failed(path);
    if (file >= 0) ::close(file);
    return {};
  }
  ::close(file);
  return text;
}

bool RandomBytes(std::span<unsigned char> bytes) {
  // A count short of the whole span is a failure, so a partly filled secret is never used.
  return ::getrandom(bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
}

std::string ThisHostName() {
  std::array<char, 256> name{};
  // The last byte is held back and stays zero, so the name is terminated even if it was cut.
  if (::gethostname(name.data(), name.size() - 1) != 0) return {};
  std::string own = name.data();
  for (char& c : own)
    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return own;
}
