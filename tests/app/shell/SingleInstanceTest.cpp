#include <QCoreApplication>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <vector>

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

// What an owner before this one left at the socket's name goes, whatever it is, so that a
// newcomer reaches the owner; a link goes as a link.
TEST_F(SingleInstanceTest, WhateverIsLeftAtTheSocketsNameIsTakenAwayByTheOwner) {
  const std::filesystem::path socket = folder.path() / SingleInstance::socketName;
  const std::filesystem::path target = folder.path() / "target";
  std::filesystem::create_directories(target);
  std::ofstream(target / "kept") << "kept";
  const std::vector<std::function<void()>> leftovers = {
      [&] {
        std::filesystem::create_directories(socket / "inside");
        std::filesystem::create_directory_symlink(target, socket / "inside" / "link");
      },
      [&] { std::filesystem::create_directory_symlink(target, socket); },
      [&] { std::filesystem::create_symlink(folder.path() / "nowhere", socket); },
  };
  for (const auto& leave : leftovers) {
    std::filesystem::remove(socket);  // the last owner's socket
    leave();
    auto owner = std::make_unique<SingleInstance>(options());
    ASSERT_EQ(owner->claim(), Outcome::owner);
    owner->serve();
    std::unique_ptr<SingleInstance> second;
    auto start = startNewcomer(second);
    EXPECT_EQ(pumpUntil(start), Outcome::reopenedOther);
    EXPECT_TRUE(std::filesystem::exists(target / "kept"));
    owner.reset();
    second.reset();
  }
}

// A start that cannot be sure it is alone is refused and says why: no usable folder, a link at
// the lock's name (never followed), an owner that holds the lock but never answers.
TEST_F(SingleInstanceTest, AStartThatCannotBeSureItIsAloneIsRefused) {
  SingleInstance missing({.folder = folder.path() / "missing"});
  EXPECT_EQ(missing.claim(), Outcome::refused);
  EXPECT_NE(missing.refusal().find("cannot open " + (folder.path() / "missing" / "tovik.lock").string()),
            std::string::npos)
      << missing.refusal();
  SingleInstance none({.folder = {}});
  EXPECT_EQ(none.claim(), Outcome::refused);
  EXPECT_NE(none.refusal().find("XDG_RUNTIME_DIR"), std::string::npos) << none.refusal();

  const std::filesystem::path lock = folder.path() / SingleInstance::lockName;
  std::filesystem::create_symlink(folder.path() / "elsewhere", lock);
  SingleInstance linked(options());
  EXPECT_EQ(linked.claim(), Outcome::refused);
  EXPECT_NE(linked.refusal().find(lock.string() + " is a symbolic link"), std::string::npos) << linked.refusal();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder.path() / "elsewhere")));
  std::filesystem::remove(lock);

  const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  SingleInstance newcomer({.folder = folder.path(), .replySeconds = 0.3});
  EXPECT_EQ(newcomer.claim(), Outcome::refused);
  EXPECT_NE(newcomer.refusal().find("already running but does not answer"), std::string::npos) << newcomer.refusal();
  ::close(held);
}

}  // namespace
}  // namespace tovik::app
