// device-holder IDENTITY: takes the device as another process of the program would, says "held" on
// stdout, and ends when its standard input closes, still holding it, as a closed program does.
#include <cstdio>

#include "device/windows/SystemHidApi.h"

int main(int argc, char** argv) {
  device::SystemHidApi api;
  if (argc < 2 || api.LockDevice(argv[1]) == nullptr) return 1;
  std::puts("held");
  std::fflush(stdout);
  char byte;
  while (std::fread(&byte, 1, 1, stdin) == 1) {
  }
  return 0;
}
