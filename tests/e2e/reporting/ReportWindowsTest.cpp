// The crash prompt and the problem-report window on a real X server with openbox: where the
// prompt stands, that it leaves the focus where it was, what AT-SPI reads and presses; and the
// report window driven from the keyboard, its copy read by another program.
// Qt's headers before Xlib's, whose macros (Bool, Status) break them.
#include <QJsonObject>

#include "support/ClipboardElsewhere.h"

#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/AtspiTree.h"
#include "support/TextFieldsApp.h"
#include "x11/XTestKeys.h"

namespace tovik::e2e {
namespace {

// The value after `key ` on a line of a window app's output.
std::string outputValue(const std::string& output, const std::string& key) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // Searching backwards from position 0 can match only at the start of the line, so a key in
    // mid-line is passed over. For the key WINDOW, the line "WINDOW 4194311" gives "4194311"; the
    // first matching line wins.
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  }
  // No such line gives an empty string. The prompt test hands the result to std::stoul, which
  // throws on it, so the key must have been printed by then.
  return {};
}

// The names of the focus lines ("FOCUS <name>") printed since `from`.
std::vector<std::string> focusLines(const std::string& output, std::size_t from = 0) {
  std::vector<std::string> names;
  // `from` may be at most the output's length, or substr throws; an earlier size of the same
  // growing output keeps to that.
  std::istringstream lines(output.substr(from));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("FOCUS ", 0) == 0) names.push_back(line.substr(6));
  }
  return names;
}

// Holds an X connection of the test's own, apart from those of the window processes, so that focus
// and geometry are read from the server and not taken from the program under test.
class ReportWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // atspi_init returns 1 when the library is already initialised, as for a second test in one
    // process, so anything from 0 up passes.
    ASSERT_GE(atspi_init(), 0) << "the AT-SPI bus (run under tests/e2e/with-desktop)";
    ASSERT_NE(display_, nullptr);
    ASSERT_TRUE(keys_.usable());
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a failed SetUp, so the display can still be null here,
    // and XCloseDisplay does not accept null.
    if (display_) XCloseDisplay(display_);
  }
  void press(std::uint8_t key) {
    keys_.send(key, true);
    keys_.send(key, false);
  }
  Window activeWindow() const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False), 0, 1,
                       False, XA_WINDOW, &type, &format, &count, &after, &data);
    Window active = None;
    // Xlib hands back format-32 properties as an array of C longs, 8 bytes each on 64-bit Linux,
    // hence the read through unsigned long. An absent property leaves the answer None.
    if (data && count == 1) active = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return active;
  }
  bool pressAction(pid_t pid, AtspiRole role, const std::string& name) {
    AtspiAccessible* found = findAccessible(pid, role, name);
    if (!found) return false;
    AtspiAction* action = atspi_accessible_get_action_iface(found);
    // Runs the element's first action through the accessibility bus, so neither the pointer nor
    // the keyboard focus is moved by the press itself.
    const bool done = action && atspi_action_do_action(action, 0, nullptr);
    if (action) g_object_unref(action);
    g_object_unref(found);
    return done;
  }

  Display* display_ = XOpenDisplay(nullptr);
  XTestKeys keys_;
};

TEST_F(ReportWindowsTest, ThePromptStandsTopRightLeavesTheFocusAndIsReadAndPressedOverAtspi) {
  TextFieldsApp fields("line", "prompt target");
  ASSERT_TRUE(fields.waitReady());
  // The starting focus has to settle before the prompt opens; otherwise the later comparisons with
  // `active` could not tell a stolen focus from a late one.
  ASSERT_TRUE(waitUntil([&] { return fields.fields().focused == "line" && activeWindow() != None; }));
  const Window active = activeWindow();

  WindowProcess prompt({TOVIK_REPORT_WINDOWS_APP, "prompt"});
  ASSERT_TRUE(prompt.waitReady());
  const Window panel = static_cast<Window>(std::stoul(outputValue(prompt.output(), "WINDOW")));
  XWindowAttributes a{};
  // Being ready does not yet mean being mapped, so the attributes are polled; the last sample,
  // left in `a`, serves the checks below.
  ASSERT_TRUE(waitUntil([&] { return XGetWindowAttributes(display_, panel, &a) && a.map_state == IsViewable; }));
  const int screenWidth = DisplayWidth(display_, DefaultScreen(display_));
  // 364 is the width of 352 plus a gap of 12: on a 1920-pixel screen x is 1556 and the right edge
  // 1908.
  EXPECT_EQ(a.x, screenWidth - 364);
  EXPECT_EQ(a.y, 8);
  EXPECT_EQ(a.width, 352);
  EXPECT_TRUE(a.override_redirect);

  std::vector<Node> nodes;
  ASSERT_TRUE(waitUntil([&] {
    nodes = treeOf(prompt.pid());
    return find(nodes, ATSPI_ROLE_PUSH_BUTTON, "Не сейчас") != nullptr;
  }));
  EXPECT_NE(find(nodes, ATSPI_ROLE_LABEL, "Tovik неожиданно закрылся"), nullptr);
  EXPECT_NE(find(nodes, ATSPI_ROLE_LABEL, "Отправить отчёт? Вы увидите всё, что в нём, и сами выберете, как отправить."),
            nullptr);
  EXPECT_NE(find(nodes, ATSPI_ROLE_PUSH_BUTTON, "Отправить отчёт…"), nullptr);
  EXPECT_EQ(activeWindow(), active) << "the prompt takes no activation";
  EXPECT_EQ(fields.fields().focused, "line");
  EXPECT_TRUE(fields.fields().active);

  ASSERT_TRUE(pressAction(prompt.pid(), ATSPI_ROLE_PUSH_BUTTON, "Не сейчас"));
  EXPECT_TRUE(prompt.waitFor("ACTION dismiss\n"));
  EXPECT_TRUE(prompt.waitFor("GONE\n")) << "faded out and freed";
  // Looked at only after GONE, when a stray report action would already be in the output.
  EXPECT_EQ(prompt.output().find("ACTION report"), std::string::npos);
  EXPECT_EQ(activeWindow(), active);
}

TEST_F(ReportWindowsTest, AKeyboardUserDescribesTabsThroughAndCopiesTheReport) {
  WindowProcess report({TOVIK_REPORT_WINDOWS_APP, "report"});
  ASSERT_TRUE(report.waitReady());
  // Marks the output before the typing, so that focus lines from the window's opening are not
  // counted among the Tab stops.
  const std::size_t start = report.output().size();
  press(xkey::a);
  press(xkey::s);
  std::vector<Node> nodes;
  ASSERT_TRUE(waitUntil([&] {
    nodes = treeOf(report.pid());
    for (const Node& n : nodes) {
      if (n.name.find("Отчёты о сбоях Tovik: 2") != std::string::npos) return true;
    }
    return false;
  }));

  // Tab leaves the description: the tabs, the preview, then the buttons, in this order.
  const std::vector<std::string> order{"tovik::ui::SegmentedPickerBase|", "QPlainTextEdit|",
                                       "tovik::ui::Button|Отправить письмом", "tovik::ui::Button|Показать в папке",
                                       "tovik::ui::Button|Скопировать"};
  for (const std::string& next : order) {
    press(xkey::tab);
    ASSERT_TRUE(report.waitFor("FOCUS " + next)) << next << "\n" << report.output().substr(start);
  }
  // The waits above would let extra focus lines through; five Tabs must give exactly five lines.
  EXPECT_EQ(focusLines(report.output(), start).size(), order.size()) << "nothing in between";

  press(xkey::space);
  ASSERT_TRUE(report.waitFor("NOTICE Текст отчёта скопирован (без файлов сбоев).\n"));
  // An X11 selection is served by the program that owns it, so the report window must still be
  // running while the other program reads.
  const QJsonObject clipboard = readClipboardElsewhere({"text/plain"}, [] {});
  const std::string copied = clipboard.value("data").toObject().value("text/plain").toString().toStdString();
  EXPECT_NE(copied.find("## Что случилось\nas\n"), std::string::npos) << "the typed description: " << copied;
  EXPECT_NE(copied.find("--- tovik.log ---\nINFO line 0"), std::string::npos) << copied;

  EXPECT_TRUE(waitUntil([&] {
    return hasNode(treeOf(report.pid()), ATSPI_ROLE_LABEL, "Текст отчёта скопирован (без файлов сбоев).");
  })) << "the notice is read";
}

}  // namespace
}  // namespace tovik::e2e
