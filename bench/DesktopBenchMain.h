#pragma once

// main() of a benchmark that needs the desktop harness: outside it, the program runs itself
// again under tests/e2e/with-desktop (TOVIK_WITH_DESKTOP).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/RunBenchmarks.h"

namespace tovik::bench {

inline int runUnderDesktop(int argc, char** argv) {
  if (!std::getenv("TOVIK_DESKTOP_ROOT")) {
    std::vector<char*> args{const_cast<char*>(TOVIK_WITH_DESKTOP)};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(TOVIK_WITH_DESKTOP, args.data());
    std::perror("cannot run under the desktop harness");
    return 1;
  }
  return runBenchmarks(argc, argv);
}

}  // namespace tovik::bench
