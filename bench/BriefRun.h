#pragma once

// CI runs every benchmark once, only to keep it building and running. With TOVIK_BENCH_BRIEF=1
// in the environment a benchmark whose real input takes long takes a small one instead (fewer
// iterations, a smaller model, fewer programs); its figures then mean nothing. Read at static
// initialisation too, so that registrations can use it.
#include <cstdlib>
#include <cstring>

namespace tovik::bench {

inline bool briefRun() {
  static const bool brief = [] {
    const char* value = std::getenv("TOVIK_BENCH_BRIEF");
    return value && std::strcmp(value, "1") == 0;
  }();
  return brief;
}

// `full` in a real run, `brief` in CI's brief one.
template <typename T>
T briefOr(T full, T brief) {
  return briefRun() ? brief : full;
}

}  // namespace tovik::bench
