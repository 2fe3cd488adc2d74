#include <QCoreApplication>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>

#include "app/shell/SingleInstance.h"
#include "tests/support/TempFolder.h"

namespace tovik::app {
namespace {

using namespace std::chrono_literals;
using Outcome = SingleInstance::Outcome;

// Two instances in one process: each opens the lock file itself, so the kernel's lock sets
// them against each other as it would two processes. The newcomer's blocking start runs on a
// thread while the owner's answers come from this thread's event loop.
class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstance::Options options() { return {.folder = folder.path(), .replySeconds = 5, .relaunchSeconds = 20}; }
  // Pumps the owner's events until the newcomer's start has ended (at most `limit`).
  Outcome pumpUntil(std::future<Outcome>& newcomer, std::chrono::milliseconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (newcomer.wait_for(10ms) != std::future_status::ready) {
      QCoreApplication::processEvents();
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the newcomer's start did not end";
        newcomer.wait();
        break;
      }
    }
    return newcomer.get();
  }
  std::future<Outcome> startNewcomer(std::unique_ptr<SingleInstance>& into) {
    into = std::make_unique<SingleInstance>(options());
    return std::async(std::launch::async, [instance = into.get()] { return instance->claim(); });
  }

  tovik::testing::TempFolder folder;
};

TEST_F(SingleInstanceTest, ASecondStartAsksTheOwnerToReopenAndEnds) {
  SingleInstance owner(options());
  int reopened = 0;
  owner.onReopen = [&reopened] { ++reopened; };
  ASSERT_EQ(owner.claim(), Outcome::owner);
  owner.serve();
  std::unique_ptr<SingleInstance> second;
  auto start = startNewcomer(second);
  EXPECT_EQ(pumpUntil(start), Outcome::reopenedOther);
  for (int i = 0; i < 50 && reopened == 0; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(reopened, 1);
}

TEST_F(SingleInstanceTest, DuringARelaunchTheNewcomerWaitsForTheOwnerToGoThenRuns) {
  auto owner = std::make_unique<SingleInstance>(options());
  int reopened = 0;
  owner->onReopen = [&reopened] { ++reopened; };
  ASSERT_EQ(owner->claim(), Outcome::owner);
  owner->serve();
  owner->setRelaunching(true);
  std::unique_ptr<SingleInstance> second;
  auto start = startNewcomer(second);
  // It has been told to wait and is waiting.
  const auto until = std::chrono::steady_clock::now() + 1s;
  while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_NE(start.wait_for(0ms), std::future_status::ready);
  owner.reset();
  EXPECT_EQ(pumpUntil(start), Outcome::owner);
  second->serve();
  EXPECT_EQ(reopened, 0);
  // The newcomer now answers in its turn.
  std::unique_ptr<SingleInstance> third;
  auto next = startNewcomer(third);
  EXPECT_EQ(pumpUntil(next), Outcome::reopenedOther);
}

TEST_F(SingleInstanceTest, ADeadOwnersLockAndSocketAreTakenOver) {
  {
    // What a killed owner leaves: the lock file (its lock gone with the process) and the socket.
    const int file = ::open((folder.path() / SingleInstance::lockName).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::flock(file, LOCK_EX), 0);
    ::close(file);
    std::ofstream(folder.path() / SingleInstance::socketName) << "stale";
  }
  SingleInstance owner(options());
  ASSERT_EQ(owner.claim(), Outcome::owner);
  owner.serve();
  std::unique_ptr<SingleInstance> second;
  auto start = startNewcomer(second);
  EXPECT_EQ(pumpUntil(start), Outcome::reopenedOther);
}

TEST_F(SingleInstanceTest, AnUnusableFolderNeverStopsTheProgram) {
  SingleInstance instance({.folder = folder.path() / "missing"});
  EXPECT_EQ(instance.claim(), Outcome::unguarded);
  SingleInstance none({.folder = {}});
  EXPECT_EQ(none.claim(), Outcome::unguarded);
}

}  // namespace
}  // namespace tovik::app
