// The harness's target window under a real X server and window manager: it takes the
// focus it is told to, and typed keys land in that field and come back through its report.
#include <gtest/gtest.h>

#include <memory>

#include "support/TextFieldsApp.h"

// Xlib's macros (None, Bool, …) clash with GoogleTest's names: include it last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tovik::e2e {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

pid_t activeWindowPid(Display* display) {
  auto property = [&](Window w, const char* name) -> long {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long value = -1;
    if (XGetWindowProperty(display, w, XInternAtom(display, name, False), 0, 1, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32) {
      value = *reinterpret_cast<long*>(data);
    }
    if (data) XFree(data);
    return value;
  };
  const long active = property(DefaultRootWindow(display), "_NET_ACTIVE_WINDOW");
  if (active <= 0) return -1;
  return static_cast<pid_t>(property(static_cast<Window>(active), "_NET_WM_PID"));
}

void typeKey(Display* display, unsigned keycode) {
  XTestFakeKeyEvent(display, keycode, True, CurrentTime);
  XTestFakeKeyEvent(display, keycode, False, CurrentTime);
  XFlush(display);
}

TEST(TextFieldsAppTest, takesTheFocusItIsGivenAndReportsTypedText) {
  DisplayPtr display(XOpenDisplay(nullptr));
  ASSERT_TRUE(display);
  for (const char* field : {"line", "text", "password"}) {
    SCOPED_TRACE(field);
    TextFieldsApp app(field);
    ASSERT_TRUE(app.waitReady());
    EXPECT_EQ(app.fields().focused, field);
    EXPECT_TRUE(waitUntil([&] { return activeWindowPid(display.get()) == app.pid(); }))
        << "the window manager names the window active";

    typeKey(display.get(), 38);  // the A key
    typeKey(display.get(), 56);  // the B key
    ASSERT_TRUE(waitUntil([&] {
      const auto f = app.fields();
      return f.line + f.text + f.password == "ab";
    }));
    const auto f = app.fields();
    EXPECT_EQ(std::string(field) == "line" ? "ab" : "", f.line);
    EXPECT_EQ(std::string(field) == "text" ? "ab" : "", f.text);
    EXPECT_EQ(std::string(field) == "password" ? "ab" : "", f.password);
  }
}

}  // namespace
}  // namespace tovik::e2e
