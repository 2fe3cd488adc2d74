// Xlib's process-wide error handling: errors are filed under their own connection, and a
// connection the server drops is marked lost without ending the process.
#include <gtest/gtest.h>

#include <atomic>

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

}  // namespace
}  // namespace tovik::x11
