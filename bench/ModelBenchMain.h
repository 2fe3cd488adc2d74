#pragma once

// main() of a benchmark that runs the model: the threads' waiting chosen first (as in every
// program that runs it), and named in the run's header beside the usual benchmark run.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/RunBenchmarks.h"
#include "speech/tensor/ThreadWaiting.h"

namespace tovik::bench {

// First in main: may execute the program again (see configureThreadWaiting).
inline void chooseThreadWaiting(char** argv) {
  speech::configureThreadWaiting(argv);
  for (const char* name : {"OMP_WAIT_POLICY", "GOMP_SPINCOUNT"}) {
    const char* value = std::getenv(name);
    benchmark::AddCustomContext(name, value ? value : "(unset)");
  }
}

inline int runModelBenchmarks(int argc, char** argv) {
  chooseThreadWaiting(argv);
  return runBenchmarks(argc, argv);
}

}  // namespace tovik::bench
