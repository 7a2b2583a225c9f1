#include <gtest/gtest.h>

#include <cstdlib>

#include "loop/linux/EventLoop.h"
#include "tests/support/FakeSysfs.h"
#include "toolkit/TApplication.h"

// Every test runs real Qt widgets, off screen unless the caller chose a platform. Mounts are the
// process's own, taken before any thread starts, so that fake device nodes may be bound.
int main(int argc, char** argv) {
  testing_support::FakeSysfs::UsePrivateMounts();
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  net::EventLoop loop;
  toolkit::TApplication application(argc, argv);
  application.WatchDescriptor(loop.Fd(), [&loop] { loop.DispatchReady(); });
  toolkit::Application->SetTitle("USB transmitter");
  return RUN_ALL_TESTS();
}
