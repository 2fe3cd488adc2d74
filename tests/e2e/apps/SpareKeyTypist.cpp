// A program that types with spare keys and is then killed, for the end-to-end tests:
//
//   tovik_spare_key_typist TEXT   types TEXT into the window that has the focus through a
//                                 spare-key owner of its own, prints TYPED (or FAILED), and
//                                 waits to be ended, its spares still mapped
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/async/TaskScope.h"
#include "platform/x11/X11KeyEventPoster.h"
#include "platform/x11/X11SpareKeyOwner.h"

namespace {

tovik::Task<void> type(tovik::KeyEventPosting* poster, std::string text, bool* failed) {
  try {
    co_await poster->typeText(std::move(text), 0.004);
  } catch (...) {
    *failed = true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  tovik::ManualExecutor executor;
  tovik::Clock& clock = tovik::Clock::system();
  auto owner = tovik::x11::X11SpareKeyOwner::open(executor, clock);
  auto poster = tovik::x11::X11KeyEventPoster::create(owner, clock);
  bool failed = false;
  {
    tovik::TaskScope scope{executor};
    auto handle = scope.spawn(type(poster.get(), argv[1], &failed));
    while (!handle.isDone()) {
      executor.runUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::printf(failed ? "FAILED\n" : "TYPED\n");
  std::fflush(stdout);
  for (;;) {
    executor.runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
