// startup-probe WIDTH HEIGHT PROGRAM [ARGS...]
//
// Starts PROGRAM on the X display in DISPLAY, and prints the time from exec to the mapping of its
// first top-level window of WIDTH x HEIGHT, and the program's peak resident memory, measured once
// it has run for a second more and been ended.
#include <X11/Xlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: startup-probe WIDTH HEIGHT PROGRAM [ARGS...]\n");
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "startup-probe: no X display\n");
    return 1;
  }
  // Without a window manager a top-level window is a child of the root: its mapping shows here.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify) continue;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, event.xmap.window, &attributes) != 0 &&
        attributes.width == width && attributes.height == height) {
      break;
    }
  }
  const std::chrono::duration<double, std::milli> mapped = std::chrono::steady_clock::now() - start;

  std::this_thread::sleep_for(std::chrono::seconds(1));  // let it settle: the first pass, a box
  kill(child, SIGTERM);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  std::printf("mapped_ms=%.1f peak_kb=%ld\n", mapped.count(), usage.ru_maxrss);
  XCloseDisplay(display);
  return 0;
}
