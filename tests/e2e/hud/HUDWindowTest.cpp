// The pill's panel as the program shows it, on a real X server with openbox and no compositor:
// the focus stays where it was while the HUD stands over the desktop, clicks pass through a
// pill that does not take them and reach the buttons of one that does, and assistive tools
// read its controls.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <atspi/atspi.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/AtspiTree.h"
#include "support/TextFieldsApp.h"
#include "x11/XTestKeys.h"

namespace tovik::e2e {
namespace {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  int cx() const { return x + w / 2; }
  int cy() const { return y + h / 2; }
};

// The last value after `key ` on the window's output.
std::string lastValue(const std::string& output, const std::string& key) {
  std::istringstream lines(output);
  std::string line, value;
  while (std::getline(lines, line)) {
    if (line.rfind(key + " ", 0) == 0) value = line.substr(key.size() + 1);
  }
  return value;
}

bool processHasAccessible(pid_t pid, AtspiRole role, const std::string& name) {
  AtspiAccessible* found = findAccessible(pid, role, name);
  if (found) g_object_unref(found);
  return found != nullptr;
}

class HUDWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(display_);
    ASSERT_TRUE(keys_.usable());
    ASSERT_GE(atspi_init(), 0) << "the AT-SPI bus (run under tests/e2e/with-desktop)";
    ASSERT_TRUE(fields_.waitReady());
    ASSERT_TRUE(waitUntil([&] { return fields_.fields().focused == "line" && activeWindow() != None; }));
    active_ = activeWindow();
  }
  void TearDown() override {
    if (beneath_) XDestroyWindow(display_, beneath_);
    if (display_) XCloseDisplay(display_);
  }

  Window activeWindow() const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False), 0, 1,
                       False, XA_WINDOW, &type, &format, &count, &after, &data);
    Window w = None;
    if (data && format == 32 && count == 1) w = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return w;
  }

  // Starts the HUD with `steps`; the pill's panel and rectangle once the last step settled.
  Window start(WindowProcess& hud, int steps = 1) {
    for (int i = 0; i < steps; ++i) {
      if (!hud.waitReady()) return None;
    }
    std::sscanf(lastValue(hud.output(), "PILL").c_str(), "%d,%d %dx%d", &pill_.x, &pill_.y, &pill_.w, &pill_.h);
    return static_cast<Window>(std::stoul(lastValue(hud.output(), "WINDOW")));
  }

  // A plain red window of the test's own at the bottom middle of the screen, where the pill
  // opens, taking button presses.
  void putWindowBeneath() {
    const int screen = DefaultScreen(display_);
    const int width = DisplayWidth(display_, screen), height = DisplayHeight(display_, screen);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0xff0000;
    a.event_mask = ButtonPressMask;
    beneath_ = XCreateWindow(display_, DefaultRootWindow(display_), width / 2 - 200, height - 160, 400, 160, 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask,
                             &a);
    XMapRaised(display_, beneath_);
    XSync(display_, False);
  }
  bool pressedBeneath() {
    XEvent event;
    return XCheckWindowEvent(display_, beneath_, ButtonPressMask, &event) == True;
  }

  unsigned long pixel(int x, int y) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p & 0xffffff;
  }

  // The root's child holding `window` (its window-manager frame, or itself).
  Window topLevelOf(Window window) {
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    while (XQueryTree(display_, window, &root, &parent, &children, &count)) {
      if (children) XFree(children);
      if (parent == root || parent == None) return window;
      window = parent;
    }
    return window;
  }
  // Whether `above` stands higher than `below` among the root's children.
  bool stacksAbove(Window above, Window below) {
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count);
    int a = -1, b = -1;
    for (unsigned i = 0; i < count; ++i) {
      if (children[i] == above) a = static_cast<int>(i);
      if (children[i] == below) b = static_cast<int>(i);
    }
    if (children) XFree(children);
    return a >= 0 && b >= 0 && a > b;
  }

  void activateFields() {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = active_;
    e.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager: honoured at once
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(display_, False);
  }

  void expectFocusUnchanged() {
    EXPECT_EQ(activeWindow(), active_);
    const TextFieldsApp::Fields f = fields_.fields();
    EXPECT_EQ(f.focused, "line");
    EXPECT_TRUE(f.active);
  }

  Display* display_ = nullptr;
  XTestKeys keys_;
  TextFieldsApp fields_{"line", "hud fields"};
  Window active_ = None, beneath_ = None;
  Rect pill_;
};

TEST_F(HUDWindowTest, AHeldRecordingLeavesTheFocusAloneAndLetsClicksThrough) {
  putWindowBeneath();
  WindowProcess hud({TOVIK_HUD_WINDOW_APP, "hold"});
  const Window panel = start(hud);
  ASSERT_NE(panel, None);
  ASSERT_TRUE(hud.output().find("LOG HUD: show · ordered front · activeSpace yes · level 25 · frame ") !=
              std::string::npos);
  EXPECT_EQ(pill_.h, 32);
  expectFocusUnchanged();

  // Typing goes on into the field under the HUD.
  keys_.send(38, true);  // a
  keys_.send(38, false);
  EXPECT_TRUE(waitUntil([&] { return fields_.fields().line == "a"; }));
  expectFocusUnchanged();

  // The pill is drawn over the red window; the panel's corners show the red beneath.
  EXPECT_LT(pixel(pill_.x + 5, pill_.cy()) & 0xff0000, 0x400000u) << "the pill's grey";
  EXPECT_EQ(pixel(pill_.x - 10, pill_.y - 10), 0xff0000u) << "the panel's margin";
  EXPECT_EQ(pixel(pill_.x, pill_.y), 0xff0000u) << "the pill's rounded corner";

  // A click at the pill's middle reaches the window beneath.
  while (pressedBeneath()) {
  }
  keys_.click(pill_.cx(), pill_.cy());
  EXPECT_TRUE(waitUntil([&] { return pressedBeneath(); })) << "the click went through the pill";

  // The field's window activated again: the HUD stays above it.
  activateFields();
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == active_; }));
  XSync(display_, False);
  EXPECT_TRUE(stacksAbove(panel, topLevelOf(active_)));
  expectFocusUnchanged();
}

TEST_F(HUDWindowTest, ALockedRecordingTakesClicksOnItsPillOnly) {
  WindowProcess hud({TOVIK_HUD_WINDOW_APP, "locked"});
  const Window panel = start(hud);
  ASSERT_NE(panel, None);
  EXPECT_EQ(pill_.w, 111);
  // The input region is the pill's rectangle alone.
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(display_, panel, ShapeInput, &count, &ordering);
  ASSERT_EQ(count, 1);
  Window child = None;
  int px = 0, py = 0;
  XTranslateCoordinates(display_, panel, DefaultRootWindow(display_), rects[0].x, rects[0].y, &px, &py, &child);
  EXPECT_NEAR(px, pill_.x, 1);
  EXPECT_NEAR(py, pill_.y, 1);
  EXPECT_NEAR(rects[0].width, pill_.w, 1);
  EXPECT_EQ(rects[0].height, pill_.h);
  XFree(rects);

  EXPECT_TRUE(waitUntil([&] { return processHasAccessible(hud.pid(), ATSPI_ROLE_PUSH_BUTTON, "Отменить запись"); }));
  EXPECT_TRUE(processHasAccessible(hud.pid(), ATSPI_ROLE_PUSH_BUTTON, "Закончить и вставить"));

  // The finish button: 6 pt from the pill's right end, 20 across.
  keys_.click(pill_.x + pill_.w - 16, pill_.cy());
  EXPECT_TRUE(hud.waitFor("BACKEND stopDictation\n", std::chrono::seconds(5)));
  expectFocusUnchanged();
}

TEST_F(HUDWindowTest, ACancelledTakeOffersItsUndo) {
  WindowProcess hud({TOVIK_HUD_WINDOW_APP, "hold", "cancel"});
  const Window panel = start(hud, 2);
  ASSERT_NE(panel, None);
  EXPECT_EQ(pill_.h, 40);
  EXPECT_TRUE(waitUntil(
      [&] { return processHasAccessible(hud.pid(), ATSPI_ROLE_PUSH_BUTTON, "Вернуть отменённую запись"); }));
  expectFocusUnchanged();
}

}  // namespace
}  // namespace tovik::e2e
