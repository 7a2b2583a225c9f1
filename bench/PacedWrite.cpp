// Preloaded into the program by the benchmarks: each write to a hidraw node (a path ending in
// /hidrawN, in /dev or a fake tree's) returns at the next 1 ms tick, as a real hidraw write returns
// only once its USB interrupt transfer is done. A pseudo-terminal standing in for the node would
// take 20 KB at once and hide any backlog.
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

enum Kind : char { Unknown, Paced, Other };
std::array<Kind, 4096> kinds{};  // by descriptor; cleared at close

bool IsPaced(int fd) {
  if (fd < 0 || static_cast<std::size_t>(fd) >= kinds.size()) return false;
  if (kinds[static_cast<std::size_t>(fd)] == Unknown) {
    char link[64];
    char path[256] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    kinds[static_cast<std::size_t>(fd)] =
        n > 0 && std::strstr(path, "/hidraw") != nullptr ? Paced : Other;
  }
  return kinds[static_cast<std::size_t>(fd)] == Paced;
}

void SleepToNextTick() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  timespec tick{now.tv_sec, (now.tv_nsec / 1000000 + 1) * 1000000};
  if (tick.tv_nsec >= 1000000000) {
    tick.tv_sec += 1;
    tick.tv_nsec -= 1000000000;
  }
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr) != 0) {
  }
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const auto real = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
  const ssize_t n = real(fd, buffer, count);
  if (IsPaced(fd)) SleepToNextTick();
  return n;
}

extern "C" int close(int fd) {
  using Close = int (*)(int);
  static const auto real = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "close"));
  if (fd >= 0 && static_cast<std::size_t>(fd) < kinds.size())
    kinds[static_cast<std::size_t>(fd)] = Unknown;
  return real(fd);
}
