// Where the text goes when the target changes between the key's release and the delivery.
#include "road/BackendRoadFixture.h"
#include "support/DesktopApplication.h"

namespace tovik::e2e {
namespace {

// The user speaks into the line of the test window; while the take is recognised
// `moveFocus` brings another window to the front.
class FocusMovedTest : public BackendRoadTest {
 protected:
  void dictateWhileTheFocusMoves(const std::function<void()>& moveFocus) {
    window = std::make_unique<TextFieldsApp>("line");
    ASSERT_TRUE(window->waitReady());
    startBackend();

    RecogniserHold hold(road->recogniserQueue());
    holdToTalk();
    ASSERT_TRUE(waitFor([&] { return state() == DictationState::Kind::transcribing; }));
    moveFocus();
    if (HasFatalFailure()) return;
    hold.release();
  }

  std::unique_ptr<TextFieldsApp> window;
};

TEST_F(FocusMovedTest, AnotherWindowActivatedBeforeDeliveryGetsNothingAndTheTextWaitsOnTheClipboard) {
  std::unique_ptr<TextFieldsApp> other;
  dictateWhileTheFocusMoves([&] {
    other = std::make_unique<TextFieldsApp>("line", "Another window");
    ASSERT_TRUE(other->waitReady());
    ASSERT_TRUE(frontmostIs(*other));
  });
  ASSERT_FALSE(HasFatalFailure());

  ASSERT_TRUE(waitFor([&] { return !backend->historyStore().records().empty(); }));
  const DictationRecord record = backend->historyStore().records()[0];
  EXPECT_FALSE(record.inserted);
  EXPECT_EQ(record.cleanedText, kCleaned);
  ASSERT_FALSE(notices().empty());
  EXPECT_EQ(notices().back(), "Текст скопирован — вставьте Ctrl+V");
  EXPECT_EQ(clipboardText(), kCleaned);
  EXPECT_EQ(window->fields().line, "");
  EXPECT_EQ(other->fields().line, "");
  EXPECT_EQ(logLinesWith("targetChanged"), 1u) << logText();
}

TEST_F(BackendRoadTest, ATargetWindowClosedBeforeDeliveryLeavesTheTextOnTheClipboard) {
  auto window = std::make_unique<TextFieldsApp>("line");
  ASSERT_TRUE(window->waitReady());
  startBackend();

  RecogniserHold hold(road->recogniserQueue());
  holdToTalk();
  ASSERT_TRUE(waitFor([&] { return state() == DictationState::Kind::transcribing; }));
  window.reset();
  ASSERT_TRUE(waitFor([&] { return !FrontmostApp::current().has_value(); }));
  hold.release();

  ASSERT_TRUE(waitFor([&] { return !backend->historyStore().records().empty(); }));
  EXPECT_FALSE(backend->historyStore().records()[0].inserted);
  ASSERT_FALSE(notices().empty());
  EXPECT_EQ(notices().back(), "Текст скопирован — вставьте Ctrl+V");
  EXPECT_EQ(clipboardText(), kCleaned);
  ASSERT_TRUE(backend->lastResult());
  EXPECT_EQ(backend->lastResult()->text, kCleaned) << "the text stays for pasting again";
}

// The focus moved on to a terminal before the delivery: the notice names the paste of the
// terminal now in front, never a Ctrl+V that types a character there, and the text is where that
// paste finds it (xterm's Shift+Insert: the primary selection, as well as the clipboard).
struct TerminalInFront {
  DesktopApplication::Kind kind;
  std::string notice;
  bool onPrimary;
};

class FocusLostToATerminalTest : public FocusMovedTest, public ::testing::WithParamInterface<TerminalInFront> {
 protected:
  std::string primaryText() {
    ChildProcess reader({TOVIK_CLIPBOARD_TOOL, "primary-read", "text/plain"});
    EXPECT_TRUE(reader.finish([this] { pump(); }));
    return QJsonDocument::fromJson(QByteArray::fromStdString(reader.output()))
        .object()["data"]
        .toObject()["text/plain"]
        .toString()
        .toStdString();
  }
};

TEST_P(FocusLostToATerminalTest, TheNoticeNamesItsPasteAndTheTextWaitsWhereThatPasteFindsIt) {
  std::unique_ptr<DesktopApplication> terminal;
  dictateWhileTheFocusMoves([&] {
    terminal = std::make_unique<DesktopApplication>(GetParam().kind);
    ASSERT_TRUE(waitFor(
        [&] {
          const auto front = FrontmostApp::current();
          return front && terminal->owns(front->processID);
        },
        std::chrono::seconds(60)))
        << DesktopApplication::name(GetParam().kind) << " did not come to the front";
  });
  ASSERT_FALSE(HasFatalFailure());

  ASSERT_TRUE(waitFor([&] { return !notices().empty(); })) << logText();
  EXPECT_EQ(notices().back(), GetParam().notice);
  EXPECT_EQ(logLinesWith("end: clipboard(targetChanged)"), 1u) << logText();
  EXPECT_EQ(clipboardText(), kCleaned);
  if (GetParam().onPrimary) {
    EXPECT_EQ(primaryText(), kCleaned);
  }
  EXPECT_EQ(window->fields().line, "");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, FocusLostToATerminalTest,
    ::testing::Values(TerminalInFront{DesktopApplication::Kind::xfce4Terminal,
                                      "Текст скопирован — вставьте Ctrl+Shift+V", false},
                      TerminalInFront{DesktopApplication::Kind::xterm, "Текст скопирован — вставьте Shift+Insert", true}),
    [](const ::testing::TestParamInfo<TerminalInFront>& info) { return DesktopApplication::name(info.param.kind); });

}  // namespace
}  // namespace tovik::e2e
