/*
 * Checks that CaptureObservationRelay passes changes to its handler on the executor, in order, and
 * that cancel() is a firm end: queued changes are dropped and a call under way on another thread
 * is waited for. ManualExecutor lets a test decide when, and on which thread, the handler runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/CaptureObservationRelay.h"
#include "core/async/Executor.h"

namespace tovik {
namespace {

TEST(CaptureObservationRelay, DeliversOnTheExecutorInOrder) {
  ManualExecutor executor;
  std::vector<CaptureChange> seen;
  CaptureObservationRelay relay(executor, [&](CaptureChange c) { seen.push_back(c); });
  // A copy delivers to the same handler as the original. The join makes sure both changes are
  // queued before the checks.
  std::thread([copy = relay] {
    copy.deliver(CaptureChange::devices);
    copy.deliver(CaptureChange::defaultInput);
  }).join();
  EXPECT_TRUE(seen.empty());  // never inline
  executor.runUntilIdle();
  EXPECT_EQ(seen, (std::vector{CaptureChange::devices, CaptureChange::defaultInput}));
}

TEST(CaptureObservationRelay, NothingArrivesAfterCancelNotEvenWhatWasQueued) {
  ManualExecutor executor;
  int calls = 0;
  CaptureObservationRelay relay(executor, [&](CaptureChange) { ++calls; });
  relay.deliver(CaptureChange::boundDevice);
  relay.cancel();
  // Cancelling twice is allowed and has no further effect.
  relay.cancel();
  relay.deliver(CaptureChange::boundDevice);
  executor.runUntilIdle();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(relay.isCancelled());
}

TEST(CaptureObservationRelay, ACancelFromInsideTheHandlerStopsTheRest) {
  ManualExecutor executor;
  std::vector<CaptureChange> seen;
  // The handler has to name the relay that is built around it, so an optional is declared first
  // and filled afterwards.
  std::optional<CaptureObservationRelay> relay;
  relay.emplace(executor, [&](CaptureChange c) {
    seen.push_back(c);
    // This cancel() runs inside the handler and must not wait for that same call to end, or it
    // would deadlock.
    relay->cancel();
  });
  relay->deliver(CaptureChange::devices);
  relay->deliver(CaptureChange::defaultInput);
  executor.runUntilIdle();
  EXPECT_EQ(seen, std::vector{CaptureChange::devices});
}

TEST(CaptureObservationRelay, ACancelFromAnotherThreadWaitsForTheCallUnderWay) {
  ManualExecutor executor;
  std::atomic<bool> inside{false}, release{false}, finished{false};
  CaptureObservationRelay relay(executor, [&](CaptureChange) {
    inside = true;
    while (!release) std::this_thread::yield();
    finished = true;
  });
  relay.deliver(CaptureChange::stall);
  std::thread runner([&] { executor.runUntilIdle(); });
  while (!inside) std::this_thread::yield();
  std::atomic<bool> cancelled{false};
  std::thread canceller([&] {
    relay.cancel();
    cancelled = true;
    // Checked right after cancel() returns: by then the handler must have run to its end.
    EXPECT_TRUE(finished.load());
  });
  // The cancel cannot return while the handler runs; releasing it lets both finish.
  EXPECT_FALSE(cancelled.load());
  release = true;
  canceller.join();
  runner.join();
  EXPECT_TRUE(cancelled.load());
}

TEST(CaptureChange, Names) {
  EXPECT_STREQ(toString(CaptureChange::devices), "devices");
  EXPECT_STREQ(toString(CaptureChange::defaultInput), "defaultInput");
  EXPECT_STREQ(toString(CaptureChange::boundDevice), "boundDevice");
  EXPECT_STREQ(toString(CaptureChange::retry), "retry");
  EXPECT_STREQ(toString(CaptureChange::stall), "stall");
}

}  // namespace
}  // namespace tovik
