#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

#include "speech/GPUWorkGate.h"

namespace tovik::speech {
namespace {

TEST(GPUWorkGateTest, RunsJobsAndLetsTheirErrorsPass) {
  GPUWorkGate gate;
  EXPECT_EQ(gate.run([] { return 42; }), 42);
  EXPECT_THROW(gate.run([]() -> int { throw std::runtime_error("body"); }), std::runtime_error);
  EXPECT_EQ(gate.activeJobs(), 0);
  EXPECT_FALSE(gate.isClosing());
}

TEST(GPUWorkGateTest, ClosedGateRefusesJobsWithCancellation) {
  GPUWorkGate gate;
  EXPECT_TRUE(gate.close(2.0));  // nothing running: drained at once
  EXPECT_TRUE(gate.isClosing());
  bool ran = false;
  EXPECT_THROW(gate.run([&] { ran = true; }), CancellationError);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(gate.close(2.0));  // a second close behaves like the first
}

TEST(GPUWorkGateTest, CloseWaitsForTheRunningJobAndIsWokenWhenItLeaves) {
  GPUWorkGate gate;
  std::latch entered(1), release(1);
  bool sawClosing = false;
  std::thread job([&] {
    gate.run([&] {
      entered.count_down();
      release.wait();
      sawClosing = gate.isClosing();  // what a decode loop reads before its next token
    });
  });
  entered.wait();
  EXPECT_FALSE(gate.close(0.0));  // time-out 0 with a job inside: not drained
  EXPECT_EQ(gate.activeJobs(), 1);
  auto drained = std::async(std::launch::async, [&] { return gate.close(60.0); });
  release.count_down();
  EXPECT_TRUE(drained.get());  // returns on the job's leave, long before the time-out
  job.join();
  EXPECT_TRUE(sawClosing);
  EXPECT_EQ(gate.activeJobs(), 0);
}

}  // namespace
}  // namespace tovik::speech
