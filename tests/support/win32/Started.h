#pragma once

// Programs built beside the test, started as the test needs them.
#include <windows.h>

#include <string>

namespace testing_support {

// The path of the program `name` in this test's folder.
inline std::string BesideThisTest(const std::string& name) {
  char path[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string test(path);
  return test.substr(0, test.find_last_of('\\') + 1) + name;
}

// Starts `program` with `arguments`, its standard output and error going into a pipe whose reading
// end is `output`. The process is empty when it cannot start.
inline PROCESS_INFORMATION StartWritingTo(HANDLE& output, const std::string& program,
                                          const std::string& arguments) {
  PROCESS_INFORMATION process{};
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE writing = nullptr;
  if (!CreatePipe(&output, &writing, &inherited, 0)) return process;
  SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = writing;
  startup.hStdOutput = writing;
  std::string commandLine = "\"" + program + "\" " + arguments;
  CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                 &startup, &process);
  CloseHandle(writing);
  return process;
}

}  // namespace testing_support
