/*
 * Finds the folder for the program's data, keeps a 64-character hexadecimal token in a file that
 * the caller names, and gives the machine's host name in lower case. Token tries the file first
 * and makes a new token only when it cannot read a whole one, so the value lasts from run to run.
 * A failure comes back as an empty string, and Token also says why through its error argument.
 */
#include <windows.h>
// After windows.h:
#include <bcrypt.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <array>
#include <string>

#include "app/StateFiles.h"
#include "platform/windows/Win32.h"

namespace {

using platform::windows::Wide;

std::string LastError() {
  return "Windows error " + std::to_string(GetLastError());
}

// Full control for the system, the administrators and the file's owner (the account that made
// it: the service's LocalService, or the user), nothing for anyone else; not inherited.
constexpr wchar_t OwnersOnly[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;OW)";

}  // namespace

std::string StateDirectory() {
  // Where programs keep data for every user, %ProgramData%; a service's environment may not say.
  wchar_t* data = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &data) != S_OK) return {};
  const std::string folder = platform::windows::Narrow(data);
  CoTaskMemFree(data);
  return folder + "\\usb-transmitter";
}

std::string Token(const std::string& directory, const std::string& path, std::string& error) {
  // Fails harmlessly when the folder is there already; a folder that is really missing shows when
  // the file is created below.
  CreateDirectoryW(Wide(directory).c_str(), nullptr);
  std::array<char, 64> text{};
  const HANDLE existing = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    DWORD count = 0;
    const BOOL read = ReadFile(existing, text.data(), text.size(), &count, nullptr);
    CloseHandle(existing);
    // A file shorter than 64 characters is not taken: a new token replaces it.
    if (read && count == text.size()) return std::string(text.data(), text.size());
  }
  std::array<unsigned char, 32> random{};
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random.data(), random.size(),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    error = "no random numbers";
    return {};
  }
  static constexpr char Digits[] = "0123456789abcdef";
  // Two digits for each byte, high half first: 0xA7 becomes "a7", so 32 bytes fill the 64
  // characters exactly.
  for (std::size_t i = 0; i < random.size(); ++i) {
    text[2 * i] = Digits[random[i] >> 4];
    text[2 * i + 1] = Digits[random[i] & 15];
  }
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          OwnersOnly, SDDL_REVISION_1, &security.lpSecurityDescriptor, nullptr)) {
    error = LastError();
    return {};
  }
  // Share mode 0 keeps other opens out until the token is written and the handle closed.
  const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, &security, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(security.lpSecurityDescriptor);
  DWORD written = 0;
  const bool done = file != INVALID_HANDLE_VALUE &&
                    WriteFile(file, text.data(), text.size(), &written, nullptr) &&
                    written == text.size();
  if (!done) error = path + ": " + LastError();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  // A token that did not reach the file whole is not handed out, since the next run could not read
  // it back.
  return done ? std::string(text.data(), text.size()) : std::string();
}

std::string ThisHostName() {
  std::array<char, 256> name{};
  // Goes in as the buffer's capacity and comes out as the name's length without its terminator.
  DWORD size = name.size();
  if (!GetComputerNameExA(ComputerNameDnsHostname, name.data(), &size)) return {};
  std::string own(name.data(), size);
  // Only ASCII capitals change, whatever the locale: 'A' (65) becomes 'a' (97).
  for (char& c : own)
    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return own;
}
