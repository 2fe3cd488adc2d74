// The frontmost application on the harness's EWMH window manager.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <cstdlib>

#include "platform/x11/X11FrontmostApp.h"
#include "support/TextFieldsApp.h"

namespace tovik::e2e {
namespace {

// Puts real windows on the X display and checks which application is reported as frontmost and
// whether a process can be brought there. install() comes before the static
// FrontmostApp::current() is used; the test of a bare Xlib window holds its own reader from open()
// instead. Focus changes reach the tests some time after they are requested, so the tests poll
// with waitUntil before relying on them.
TEST(FrontmostAppTest, FollowsActivationBetweenTwoWindows) {
  x11::X11FrontmostApp::install();
  TextFieldsApp first("line", "first window");
  ASSERT_TRUE(first.waitReady());
  ASSERT_TRUE(waitUntil([&] {
    const auto app = FrontmostApp::current();
    return app && app->processID == first.pid();
  }));
  // Kept past the switch below: this same value is asked isStillFrontmost() once the second window
  // is in front and again after the first returns.
  const auto app = FrontmostApp::current();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->bundleID, "tovik_text_fields") << "the class part of WM_CLASS";
  EXPECT_EQ(app->name, "tovik_text_fields") << "the instance part, never the title";

  TextFieldsApp second("line", "second window");
  ASSERT_TRUE(second.waitReady());
  EXPECT_TRUE(waitUntil([&] {
    const auto now = FrontmostApp::current();
    return now && now->processID == second.pid();
  }));
  EXPECT_FALSE(app->isStillFrontmost());

  // The anchored pattern matches only the first window's title, and a non-zero exit status from
  // xdotool ends the test here.
  ASSERT_EQ(std::system("xdotool search --name '^first window$' windowactivate --sync"), 0);
  EXPECT_TRUE(waitUntil([&] { return app->isStillFrontmost(); }));
}

TEST(FrontmostAppTest, AWindowWithoutAProcessIdGivesNone) {
  auto reader = x11::X11FrontmostApp::open();
  ASSERT_TRUE(reader);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // Plain Xlib sets no _NET_WM_PID by itself, so this window has a class but names no process.
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
  XClassHint hint{const_cast<char*>("bare"), const_cast<char*>("Bare")};
  XSetClassHint(display, window, &hint);
  XMapWindow(display, window);
  // Xlib buffers requests; without the sync xdotool, a separate client, could look for a window
  // the server does not have yet.
  XSync(display, False);
  ASSERT_EQ(std::system(("xdotool windowactivate --sync " + std::to_string(window)).c_str()), 0);
  const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  // Wait until the root window names ours as active; otherwise the empty result below could just
  // mean that nothing was in front.
  ASSERT_TRUE(waitUntil([&] {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW, &type, &format, &count,
                       &after, &data);
    // Xlib hands out 32-bit property items as unsigned longs, whatever the size of long, hence the
    // cast.
    const bool isOurs = data && count == 1 && *reinterpret_cast<unsigned long*>(data) == window;
    if (data) XFree(data);
    return isOurs;
  }));
  EXPECT_EQ(reader->current(), std::nullopt) << "no _NET_WM_PID: no application";
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

TEST(FrontmostAppTest, ActivatingAProcessBringsItsWindowToTheFrontAndAProcessWithoutOneIsRefused) {
  x11::X11FrontmostApp::install();
  TextFieldsApp first("line", "first window");
  ASSERT_TRUE(first.waitReady());
  TextFieldsApp second("line", "second window");
  ASSERT_TRUE(second.waitReady());
  // The second window must be in front first, or activating the first could pass without any
  // change.
  ASSERT_TRUE(waitUntil([&] {
    const auto now = FrontmostApp::current();
    return now && now->processID == second.pid();
  }));

  EXPECT_TRUE(x11::X11FrontmostApp::activate(first.pid()));
  EXPECT_TRUE(waitUntil([&] {
    const auto now = FrontmostApp::current();
    return now && now->processID == first.pid();
  }));
  EXPECT_TRUE(x11::X11FrontmostApp::activate(second.pid()));
  EXPECT_TRUE(waitUntil([&] {
    const auto now = FrontmostApp::current();
    return now && now->processID == second.pid();
  }));

  // This test process has no window; a process that has quit has none either.
  EXPECT_FALSE(x11::X11FrontmostApp::activate(static_cast<std::int32_t>(::getpid())));
  EXPECT_FALSE(x11::X11FrontmostApp::activate(0));
  // The refused calls must leave the front window as it was.
  EXPECT_EQ(FrontmostApp::current()->processID, second.pid());
}

}  // namespace
}  // namespace tovik::e2e
