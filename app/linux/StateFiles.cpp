/*
 * Finds the folder for the node's state, keeps the token there and tells this computer's name. An
 * empty string stands for failure in each of the three functions, and Token also fills `error`.
 * Token reads the file first and makes a new secret only when that yields fewer than 64
 * characters.
 */
#include "app/StateFiles.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

std::string StateDirectory() {
  if (const char* state = std::getenv("STATE_DIRECTORY"); state != nullptr && *state != '\0') {
    const std::string first = state;  // the first of a colon-separated list
    // "/var/lib/a:/var/lib/b" gives "/var/lib/a"; with no colon, find returns npos and the whole
    // string is taken.
    return first.substr(0, first.find(':'));
  }
  std::string base;
  // A relative path counts as unset, so the result does not depend on the working directory.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    base = std::string(home) + "/.local/state";
  } else {
    return {};
  }
  return base + "/usb-transmitter";
}

// Mode 0600: whoever may read it may steer the node.
std::string Token(const std::string& directory, const std::string& path, std::string& error) {
  ::mkdir(directory.c_str(), 0700);
  std::array<char, 64> text{};
  const int existing = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (existing >= 0) {
    const ssize_t count = ::read(existing, text.data(), text.size());
    ::close(existing);
    // A shorter file is replaced below; of a longer one the first 64 bytes count.
    if (count == 64) return std::string(text.data(), 64);
  }
  std::array<unsigned char, 32> random{};
  if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    error = std::string("no random numbers: ") + std::strerror(errno);
    return {};
  }
  static constexpr char Digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < random.size(); ++i) {
    // Each byte becomes two digits, high half first: 0xA7 gives "a7", so 32 bytes fill the 64
    // characters.
    text[2 * i] = Digits[random[i] >> 4];
    text[2 * i + 1] = Digits[random[i] & 15];
  }
  ::unlink(path.c_str());
  // O_EXCL insists on a new file, hence the unlink before it: the mode given to open applies only
  // to a file that it creates.
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0 || ::write(file, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    error = path + ": " + std::strerror(errno);
    if (file >= 0) ::close(file);
    return {};
  }
  ::close(file);
  return std::string(text.data(), text.size());
}

std::string ThisHostName() {
  // One byte less is offered than there is, so the name ends in a zero even if it was cut short.
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0) return {};
  std::string own = name.data();
  // Only ASCII letters are lowered, whatever the locale, to match host names that arrive in lower
  // case.
  for (char& c : own)
    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return own;
}
