#include <benchmark/benchmark.h>

#include <cstdlib>

#include "toolkit/TApplication.h"

void DestroyHandlerRig();

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  toolkit::TApplication application(argc, argv);
  toolkit::Application->SetTitle("USB transmitter");
  benchmark::RunSpecifiedBenchmarks();
  DestroyHandlerRig();
  benchmark::Shutdown();
  return 0;
}
