// Xlib's process-wide error handling: errors are filed under their own connection, and a
// connection the server drops is marked lost without ending the process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/x11/ConnectionReader.h"
#include "platform/x11/X11Connection.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace tovik::x11 {
namespace {

TEST(X11ConnectionTest, ErrorsAreFiledUnderTheirConnection) {
  auto a = X11Connection::open();
  auto b = X11Connection::open();
  ASSERT_TRUE(a && b);
  XMapWindow(a->display(), 0x7fffffff);  // no such window: BadWindow for a only
  const auto errors = a->sync();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].errorCode, BadWindow);
  EXPECT_EQ(errors[0].requestCode, X_MapWindow);
  EXPECT_TRUE(b->sync().empty());
  EXPECT_TRUE(a->sync().empty()) << "an error is reported once";
}

TEST(X11ConnectionTest, ALostConnectionEndsItsUserNotTheProcess) {
  auto victim = X11Connection::open();
  auto other = X11Connection::open();
  ASSERT_TRUE(victim && other);
  std::atomic<int> lostCalls{0};
  victim->setOnLost([&] { ++lostCalls; });
  const Pixmap owned = XCreatePixmap(victim->display(), DefaultRootWindow(victim->display()), 1, 1, 1);
  ASSERT_TRUE(victim->sync().empty());

  XKillClient(other->display(), owned);  // the server drops the victim's connection
  ASSERT_TRUE(other->sync().empty());
  victim->sync();
  EXPECT_TRUE(victim->isLost());
  EXPECT_EQ(lostCalls.load(), 1);
  // Further calls return at once and report nothing new; the loss is told once.
  XNoOp(victim->display());
  victim->sync();
  EXPECT_EQ(lostCalls.load(), 1);
  EXPECT_FALSE(other->isLost());
  // A fresh connection still works.
  auto next = X11Connection::open();
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->sync().empty());
}

// The key watch's case: its reader thread is the one that finds the connection broken. The
// owner's calls on another thread must still return, and the connection must close.
TEST(X11ConnectionTest, ALossFoundByTheReaderThreadLeavesTheConnectionUsableByItsOwner) {
  auto victim = X11Connection::open();
  auto other = X11Connection::open();
  ASSERT_TRUE(victim && other);
  const Pixmap owned = XCreatePixmap(victim->display(), DefaultRootWindow(victim->display()), 1, 1, 1);
  ASSERT_TRUE(victim->sync().empty());
  std::promise<void> found;
  victim->setOnLost([&] { found.set_value(); });
  Display* const display = victim->display();
  auto reader = std::make_unique<ConnectionReader>(*victim, [connection = victim.get(), display] {
    while (XPending(display) > 0 && !connection->isLost()) {
      XEvent event;
      XNextEvent(display, &event);
    }
  });

  XKillClient(other->display(), owned);
  ASSERT_TRUE(other->sync().empty());
  ASSERT_EQ(found.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

  // On a thread of its own that owns the connection, so that a hang fails the test instead of
  // stopping it.
  std::promise<void> ended;
  std::future<void> endedFuture = ended.get_future();
  std::thread owner([display, reader = std::move(reader), victim = std::move(victim),
                     done = std::move(ended)]() mutable {
    XUngrabKey(display, AnyKey, AnyModifier, DefaultRootWindow(display));
    victim->sync();
    reader.reset();
    victim.reset();
    done.set_value();
  });
  const bool returned = endedFuture.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (returned) {
    owner.join();
  } else {
    owner.detach();
  }
  ASSERT_TRUE(returned) << "a call on the lost connection waits forever";
  EXPECT_TRUE(other->sync().empty());
}

}  // namespace
}  // namespace tovik::x11
