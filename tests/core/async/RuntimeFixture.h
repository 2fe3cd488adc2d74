#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/Sleep.h"
#include "core/async/Task.h"
#include "core/async/TaskScope.h"
#include "core/async/VirtualClock.h"

namespace tovik::testing {

// The main executor, virtual time and a scope to spawn into, as every engine test has them.
class RuntimeTest : public ::testing::Test {
 protected:
  ManualExecutor executor;
  VirtualClock clock{executor};
  std::vector<std::string> events;
  // Declared last: destroyed first, while the executor and the clock still exist.
  TaskScope scope{executor};

  // Spawns and runs until nothing more happens without time passing.
  TaskHandle start(Task<void> task) {
    TaskHandle handle = scope.spawn(std::move(task));
    executor.runUntilIdle();
    return handle;
  }
};

// Counts its own destruction, to show a frame was destroyed rather than resumed.
struct DestructionProbe {
  int* counter;
  explicit DestructionProbe(int* c) : counter(c) {}
  DestructionProbe(const DestructionProbe&) = delete;
  ~DestructionProbe() { ++*counter; }
};

}  // namespace tovik::testing
