// The HUD's panel on a real X server with openbox: it never takes the focus or the activation,
// the window manager does not list it, and while it ignores the mouse a click on it reaches the
// window beneath.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/TextFieldsApp.h"
#include "x11/XTestKeys.h"

namespace tovik::e2e {
namespace {

// A line longer than the field, so that a click in its middle lands inside the text.
const std::string kLine = "0123456789 0123456789 0123456789 0123456789 0123456789 0123456789 0123456789 0123456789";

class Desktop {
 public:
  Desktop() : display_(XOpenDisplay(nullptr)) {}
  ~Desktop() {
    if (display_) XCloseDisplay(display_);
  }
  bool usable() const { return display_ != nullptr; }

  std::vector<Window> rootWindows(const char* property) const {
    std::vector<Window> windows;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, property, False), 0, 4096, False,
                       XA_WINDOW, &type, &format, &count, &after, &data);
    if (data && format == 32) {
      const auto* ids = reinterpret_cast<const unsigned long*>(data);
      windows.assign(ids, ids + count);
    }
    if (data) XFree(data);
    return windows;
  }
  Window activeWindow() const {
    const std::vector<Window> active = rootWindows("_NET_ACTIVE_WINDOW");
    return active.empty() ? None : active.front();
  }
  std::optional<XWindowAttributes> attributes(Window window) const {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_, window, &a)) return std::nullopt;
    return a;
  }
  // The number of rectangles of the window's input region (0: the pointer passes through).
  int inputRectangles(Window window) const {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display_, window, ShapeInput, &count, &ordering);
    if (rects) XFree(rects);
    return count;
  }
  bool boundingShaped(Window window) const {
    int bounding = 0, clip = 0, xb = 0, yb = 0, xc = 0, yc = 0;
    unsigned wb = 0, hb = 0, wc = 0, hc = 0;
    XShapeQueryExtents(display_, window, &bounding, &xb, &yb, &wb, &hb, &clip, &xc, &yc, &wc, &hc);
    return bounding != 0;
  }

 private:
  Display* display_;
};

bool contains(const std::vector<Window>& windows, Window window) {
  for (Window w : windows) {
    if (w == window) return true;
  }
  return false;
}

// The value after `key ` on a line of the panel window's output.
std::string outputValue(const std::string& output, const std::string& key) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

class HUDPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.usable());
    ASSERT_TRUE(keys_.usable());
    ASSERT_TRUE(fields_.waitReady());
    ASSERT_TRUE(waitUntil([&] {
      const TextFieldsApp::Fields f = fields_.fields();
      return f.focused == "line" && f.caret == 0 && f.focusedRect[2] > 0;
    })) << "the line field focused, its cursor at the start";
    const auto r = fields_.fields().focusedRect;
    centerX_ = r[0] + r[2] / 2;
    centerY_ = r[1] + r[3] / 2;
    ASSERT_TRUE(waitUntil([&] { return desktop_.activeWindow() != None; }));
    active_ = desktop_.activeWindow();
  }

  // Starts the panel centred on the field; its X window once it is on the screen.
  Window showPanel(WindowProcess& panel) {
    if (!panel.waitReady()) return None;
    composited_ = outputValue(panel.output(), "COMPOSITED") == "1";
    return static_cast<Window>(std::stoul(outputValue(panel.output(), "WINDOW")));
  }
  std::vector<std::string> panelArguments() const {
    return {TOVIK_HUD_PANEL_APP, "--center", std::to_string(centerX_) + "," + std::to_string(centerY_)};
  }

  // The panel stands where it was asked, unmanaged, viewable, and nothing moved the focus.
  void expectUnmanagedOverTheField(Window panel) {
    const auto a = desktop_.attributes(panel);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->map_state, IsViewable);
    EXPECT_TRUE(a->override_redirect) << "no window manager frame round it";
    EXPECT_FALSE(contains(desktop_.rootWindows("_NET_CLIENT_LIST"), panel));
    EXPECT_FALSE(contains(desktop_.rootWindows("_NET_CLIENT_LIST_STACKING"), panel));
    if (!composited_) {
      EXPECT_TRUE(desktop_.boundingShaped(panel)) << "clipped to its capsule with no compositor";
    }
  }
  void expectFocusUnchanged() {
    EXPECT_EQ(desktop_.activeWindow(), active_);
    const TextFieldsApp::Fields f = fields_.fields();
    EXPECT_EQ(f.focused, "line");
    EXPECT_TRUE(f.active);
  }

  Desktop desktop_;
  XTestKeys keys_;
  TextFieldsApp fields_{"line", "hud target", {"--line-text", kLine, "--caret", "0"}};
  int centerX_ = 0, centerY_ = 0;
  Window active_ = None;
  bool composited_ = false;
};

TEST_F(HUDPanelTest, AClickThroughPanelLeavesTheFocusAndPassesTheClickToTheField) {
  WindowProcess process(panelArguments());
  const Window panel = showPanel(process);
  ASSERT_NE(panel, None);
  expectUnmanagedOverTheField(panel);
  EXPECT_EQ(desktop_.inputRectangles(panel), 0) << "an empty input region";
  expectFocusUnchanged();

  keys_.click(centerX_, centerY_);
  EXPECT_TRUE(waitUntil([&] { return fields_.fields().caret > 0; })) << "the click reached the field beneath";
  expectFocusUnchanged();
  EXPECT_EQ(desktop_.attributes(panel)->map_state, IsViewable) << "the panel still stands over the field";
}

TEST_F(HUDPanelTest, APanelThatTakesClicksKeepsThemAndNeverTakesTheFocus) {
  std::vector<std::string> arguments = panelArguments();
  arguments.push_back("--takes-clicks");
  WindowProcess process(arguments);
  const Window panel = showPanel(process);
  ASSERT_NE(panel, None);
  expectUnmanagedOverTheField(panel);
  EXPECT_GT(desktop_.inputRectangles(panel), 0);

  keys_.click(centerX_, centerY_);
  ASSERT_TRUE(process.waitFor("PRESSED\n")) << "the panel took the press";
  EXPECT_EQ(fields_.fields().caret, 0) << "nothing reached the field";
  expectFocusUnchanged();
}

}  // namespace
}  // namespace tovik::e2e
