// startup-probe WIDTH HEIGHT PROGRAM [ARGS...]
//
// Starts PROGRAM on the X display in DISPLAY, and prints the time from exec to the mapping of its
// first top-level window of WIDTH x HEIGHT, and to that window's first paint (the first damage to
// its contents that the X server reports), and the program's peak resident memory, measured once it
// has run for a second more and been ended. The time to the first paint is also given as the CPU
// time that the program's threads had run by then (from /proc/PID/task/*/schedstat), which a busy
// machine disturbs far less than the wall clock.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

// The CPU time in ms that the process's threads have run so far.
double CpuMs(pid_t pid) {
  double ns = 0;
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    double onCpu = 0;
    if (std::ifstream(task.path() / "schedstat") >> onCpu) ns += onCpu;
  }
  return ns / 1e6;
}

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
  int damageEvent = 0;
  int damageError = 0;
  if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
    std::fprintf(stderr, "startup-probe: the X server has no DAMAGE extension\n");
    return 1;
  }
  // Without a window manager a top-level window is a child of the root: its creation and mapping
  // show here. Each is watched for damage from its creation, before anything can draw in it.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  const auto isTheWindow = [&](Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable && attributes.width == width &&
           attributes.height == height;
  };
  std::chrono::duration<double, std::milli> mapped{};
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == CreateNotify) {
      XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
    } else if (event.type == MapNotify && mapped.count() == 0 && isTheWindow(event.xmap.window)) {
      mapped = std::chrono::steady_clock::now() - start;
    } else if (event.type == damageEvent + XDamageNotify) {
      const auto* damage = reinterpret_cast<const XDamageNotifyEvent*>(&event);
      if (isTheWindow(damage->drawable)) break;
    }
  }
  const std::chrono::duration<double, std::milli> painted =
      std::chrono::steady_clock::now() - start;
  const double cpu = CpuMs(child);

  std::this_thread::sleep_for(std::chrono::seconds(1));  // let it settle: the first pass, a box
  kill(child, SIGTERM);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  std::printf("mapped_ms=%.1f painted_ms=%.1f painted_cpu_ms=%.2f peak_kb=%ld\n", mapped.count(),
              painted.count(), cpu, usage.ru_maxrss);
  XCloseDisplay(display);
  return 0;
}
