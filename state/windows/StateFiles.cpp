/*
 * Does through Win32 what the state folder needs: finds and makes the folder, reads files whole,
 * replaces them through a ".new" file, and supplies the token, random bytes and computer name.
 * Access is set by a security descriptor handed over at creation, not by mode bits.
 * OwnersOnlySecurity builds it for the folder, the ".new" file and the token, and each caller
 * frees it with LocalFree once the creating call has returned. Failures come back as text with the
 * number from GetLastError.
 */
#include <windows.h>
// After windows.h:
#include <bcrypt.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <array>
#include <string>

#include "platform/windows/Win32.h"
#include "state/StateFiles.h"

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
  // The shell allocated this path; it is freed once `folder` holds its own narrow copy.
  CoTaskMemFree(data);
  return folder + "\\usb-transmitter";
}

// With the owners-only descriptor, or null with why in `error`.
bool OwnersOnlySecurity(SECURITY_ATTRIBUTES& security, std::string& error) {
  // FALSE: the handle made with it is not inherited by child processes. On success the descriptor
  // is the caller's to free; on failure there is none.
  security = {sizeof security, nullptr, FALSE};
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(OwnersOnly, SDDL_REVISION_1,
                                                           &security.lpSecurityDescriptor, nullptr))
    return true;
  error = LastError();
  return false;
}

std::string PrepareStateDirectory(const std::string& directory, bool make, bool& missing,
                                  std::string& /*mended*/) {
  const DWORD attributes = GetFileAttributesW(Wide(directory).c_str());
  missing = !make && attributes == INVALID_FILE_ATTRIBUTES;
  if (missing) return {};
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return directory + " is not a folder";
    return {};
  }
  // Made for the system, the administrators and its owner alone: %ProgramData% lets every user
  // make folders and files, which would then be theirs to read and plant.
  SECURITY_ATTRIBUTES security;
  std::string error;
  if (!OwnersOnlySecurity(security, error)) return error;
  // Makes the last folder only: the one above it must be there already, as %ProgramData% is, or
  // the call fails.
  const BOOL made = CreateDirectoryW(Wide(directory).c_str(), &security);
  LocalFree(security.lpSecurityDescriptor);
  if (!made && GetLastError() != ERROR_ALREADY_EXISTS)
    return "cannot make " + directory + ": " + LastError();
  return {};
}

StateFile ReadStateFile(const std::string& path, std::size_t limit) {
  // Sharing for reading only keeps others from opening the file to write or delete it while it is
  // read, so the size asked for below still holds. A file already open for writing fails here and
  // is reported. With FILE_FLAG_OPEN_REPARSE_POINT a link is opened itself, not its target, so
  // that the attribute test below can see it.
  const HANDLE file =
      CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD why = GetLastError();
    // No file, or no folder to hold it: both `Text` and `Why` stay empty, which callers take as
    // "not there yet".
    if (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND) return {};
    return {std::nullopt, path + ": " + LastError()};
  }
  StateFile read;
  LARGE_INTEGER size{};
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information) || !GetFileSizeEx(file, &size)) {
    read.Why = path + ": " + LastError();
  } else if ((information.dwFileAttributes &
              (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    read.Why = path + " is not a file";
  } else if (static_cast<unsigned long long>(size.QuadPart) > limit) {
    read.Why = path + " is larger than " + std::to_string(limit / 1024) + " KiB";
  } else {
    // The size was held against the limit first, so a huge file is never loaded into memory.
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD count = 0;
    if (ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &count, nullptr)) {
      // Cut to what was really read, so that no padding zeros are left at the end.
      text.resize(count);
      read.Text = std::move(text);
    } else {
      read.Why = path + ": " + LastError();
    }
  }
  CloseHandle(file);
  return read;
}

std::string WriteStateFile(const std::string& path, std::string_view text) {
  const std::string next = path + ".new";
  RemoveUnfinished(path);
  SECURITY_ATTRIBUTES security;
  std::string error;
  if (!OwnersOnlySecurity(security, error)) return error;
  // CREATE_NEW fails if the name is still taken, so the text goes only into a file made here with
  // this descriptor. Sharing is 0: nobody else can open it while it is written.
  const HANDLE file = CreateFileW(Wide(next).c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(security.lpSecurityDescriptor);
  if (file == INVALID_HANDLE_VALUE) return next + ": " + LastError();
  DWORD written = 0;
  // Each step runs only if the one before it held: all bytes taken, then flushed to the disk. Only
  // then may the file take the old one's place.
  const bool done =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size() && FlushFileBuffers(file);
  // Before CloseHandle, which could change the last error.
  if (!done) error = next + ": " + LastError();
  // Must come before the move: a file open without sharing cannot be renamed.
  CloseHandle(file);
  // Replaces the old file, and returns only when the move is on the disk. The file keeps the
  // descriptor it was made with.
  if (done && !MoveFileExW(Wide(next).c_str(), Wide(path).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = path + ": " + LastError();
  // Whichever step failed, no ".new" file is meant to stay behind; the file at `path` is not
  // touched.
  if (!error.empty()) DeleteFileW(Wide(next).c_str());
  return error;
}

// False when there was nothing to delete, and also when deleting failed.
bool RemoveUnfinished(const std::string& path) {
  return DeleteFileW(Wide(path + ".new").c_str()) != 0;
}

bool RandomBytes(std::span<unsigned char> bytes) {
  // The null algorithm handle is allowed only together with this flag, which picks the system's
  // preferred generator.
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

std::string Token(const std::string& path, std::string& error, std::string& mended) {
  // The limit is exactly a secret's length: with a line end after it the file has 65 or 66 bytes,
  // is refused as too large, and a new token is made.
  const StateFile existing = ReadStateFile(path, 64);
  if (existing.Text && IsSecret(*existing.Text)) return *existing.Text;
  if (!existing.Why.empty()) {
    mended = "the token could not be used (" + existing.Why + "): a new one is made.";
  } else if (existing.Text) {
    mended = "the token in " + path + " was not 64 hexadecimal digits: a new one is made.";
  }
  const std::string text = RandomSecret();
  if (text.empty()) {
    error = "no random numbers";
    return {};
  }
  SECURITY_ATTRIBUTES security;
  if (!OwnersOnlySecurity(security, error)) return {};
  const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, &security, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(security.lpSecurityDescriptor);
  DWORD written = 0;
  // The handle is tested first, so nothing is written to an invalid one. A short write counts as a
  // failure.
  const bool done =
      file != INVALID_HANDLE_VALUE &&
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size();
  if (!done) error = path + ": " + LastError();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  // The token is handed out only when all 64 digits were written; otherwise the caller gets an
  // empty text and the reason in `error`.
  return done ? text : std::string();
}

std::string ThisHostName() {
  std::array<char, 256> name{};
  // Goes in as the room in the buffer and comes back as the length without the closing null:
  // "NODE-1" gives 6, and the name returned is "node-1".
  DWORD size = name.size();
  if (!GetComputerNameExA(ComputerNameDnsHostname, name.data(), &size)) return {};
  std::string own(name.data(), size);
  for (char& c : own)
    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return own;
}
