/*
 * Runs the registered benchmarks with an event loop whose descriptor the application watches, so
 * loop work is dispatched from the application's own event handling.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "loop/linux/EventLoop.h"
#include "tests/support/FakeSysfs.h"
#include "toolkit/TApplication.h"

void DestroyHandlerRig();

int main(int argc, char** argv) {
  if (!testing_support::FakeSysfs::UsePrivateMounts()) return 77;  // the rigs' nodes need them
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  net::EventLoop loop;
  toolkit::TApplication application(argc, argv);
  application.WatchDescriptor(loop.Fd(), [&loop] { loop.DispatchReady(); });
  toolkit::Application->SetTitle("USB transmitter");
  benchmark::RunSpecifiedBenchmarks();
  // Must precede the return, while application and loop still exist.
  DestroyHandlerRig();
  benchmark::Shutdown();
  return 0;
}
