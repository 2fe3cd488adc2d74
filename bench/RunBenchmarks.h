#pragma once

// The usual benchmark run, for the main()s that do something first.
#include <benchmark/benchmark.h>

namespace tovik::bench {

inline int runBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace tovik::bench
