// Arms the crash handler on a folder, holds a sentinel text on the heap and on the stack, then
// crashes in the way its second argument names: abort, null (a write through a null pointer),
// fpe (an integer division by zero), overflow (endless recursion on the main thread) or
// threads (four threads writing through a null pointer at once).
//   tovik_crash_helper <folder> <way> <sentinel>
#include <sys/resource.h>

#include <atomic>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/crash/CrashHandler.h"

namespace {

volatile int sink = 0;
volatile int depthLimit = 1 << 30;  // far beyond any stack

__attribute__((noinline, no_sanitize("undefined"))) void writeThroughNull() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

__attribute__((noinline, no_sanitize("undefined"))) void divideByZero() {
  volatile int one = 1;
  volatile int zero = 0;
  sink = one / zero;
}

__attribute__((noinline, no_sanitize("undefined", "address"))) int recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth >= depthLimit) return frame[0];
  return recurse(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <folder> <abort|null|fpe|overflow|threads> <sentinel>\n", argv[0]);
    return 2;
  }
  // No core files from the intended crashes.
  rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  if (!tovik::CrashHandler::arm(argv[1], {"Tovik", "1.2.3", "45", "Debian GNU/Linux 12 (6.1.0-test)"})) {
    std::fprintf(stderr, "cannot arm the crash handler\n");
    return 3;
  }
  const std::string way = argv[2];
  char* onHeap = ::strdup(argv[3]);
  char onStack[256];
  std::snprintf(onStack, sizeof onStack, "%s", argv[3]);
  sink = onHeap[0] + onStack[0];

  if (way == "abort") std::abort();
  if (way == "null") writeThroughNull();
  if (way == "fpe") divideByZero();
  if (way == "overflow") sink = recurse(0);
  if (way == "threads") {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&ready] {
        ready.fetch_add(1);
        while (ready.load() < 4) {
        }
        writeThroughNull();
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  std::fprintf(stderr, "unknown way %s\n", way.c_str());
  return 4;
}
