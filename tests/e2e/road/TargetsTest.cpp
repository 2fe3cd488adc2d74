// What the focused thing in front does with a dictation: a password field gets none, also one
// that took the focus from the target, a paste that nothing takes is reported, and with nothing
// in front nothing is pasted.
#include "road/InApplicationRoad.h"

#include <QJsonArray>
#include <QJsonValue>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/x11/X11InsertionTarget.h"
#include "support/StoppedProcess.h"

namespace tovik::e2e {
namespace {

TEST_F(BackendRoadTest, InAPasswordFieldTheKeyStartsNothingAndNothingIsKept) {
  ChildProcess owner({TOVIK_CLIPBOARD_TOOL, "own", "text/plain", "буфер пользователя"});
  ASSERT_TRUE(owner.waitFor("READY\n"));
  startBackend();  // running before the window opens, as the program is
  TextFieldsApp window("password");
  ASSERT_TRUE(window.waitReady());
  ASSERT_TRUE(frontmostIs(window));
  // The user presses once the field shows its focus; the toolkit tells the accessibility bus
  // a moment after its window comes to the front, later still on a loaded machine.
  const auto passwordFocused = x11::passwordFieldFocused(false);
  ASSERT_TRUE(waitFor(passwordFocused));

  key(dictationKey(), true);
  ASSERT_TRUE(waitFor([&] { return !notices().empty(); })) << logText();
  EXPECT_EQ(notices().back(), "Диктовка на паузе в поле пароля");
  EXPECT_TRUE(idle()) << "no recording";
  key(dictationKey(), false);
  EXPECT_TRUE(idle());
  EXPECT_EQ(window.fields().password, "");
  EXPECT_TRUE(backend->historyStore().records().empty());
  EXPECT_FALSE(backend->lastResult()) << "nothing kept for pasting again";
  EXPECT_EQ(clipboardText(), "буфер пользователя");
}

// The user moves on to a password field while the take is recognised, in the same window or in
// another application (a program asking for a password, a browser's login form): nothing is sent
// there, and nothing is copied either, since the next Ctrl+V would paste into that field: every
// format the user had on the clipboard stays byte for byte, and the notice says why, whole.
class PasswordFieldReachedTest : public InApplicationRoadTest {
 protected:
  // The user's clipboard (text and HTML) as another program reads it: its formats and each
  // format's digest.
  std::pair<std::vector<std::string>, std::map<std::string, std::string>> clipboardNow() {
    const std::vector<std::string> formats{"text/plain", "text/html"};
    std::vector<std::string> offered;
    for (const QJsonValue format : readClipboardElsewhere(formats, [this] { pump(); })["formats"].toArray()) {
      offered.push_back(format.toString().toStdString());
    }
    return {offered, clipboardDigests(formats)};
  }

  // Speaks into the line of the test window, holds the take in recognition, lets
  // `focusPasswordField` bring a password field to the front with the focus, then, once the
  // program has heard that focus, `beforeDelivery`, and lets the take go on.
  void dictateWhileAPasswordFieldTakesTheFocus(const std::function<void(TextFieldsApp& window)>& focusPasswordField,
                                               const std::function<void()>& beforeDelivery = {}) {
    ChildProcess owner({TOVIK_CLIPBOARD_TOOL, "own", "text/plain", "буфер пользователя", "text/html",
                        "<p>буфер <b>пользователя</b></p>"});
    ASSERT_TRUE(owner.waitFor("READY\n"));
    TextFieldsApp window("line");
    ASSERT_TRUE(window.waitReady());
    startBackend();
    const auto before = clipboardNow();
    ASSERT_EQ(before.second.size(), 2u);

    RecogniserHold hold(road->recogniserQueue());
    holdToTalk();
    ASSERT_TRUE(waitFor([&] { return state() == DictationState::Kind::transcribing; }));
    focusPasswordField(window);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor(x11::passwordFieldFocused(false), std::chrono::seconds(60)));
    if (beforeDelivery) beforeDelivery();
    hold.release();

    ASSERT_TRUE(waitFor([&] { return !notices().empty(); })) << logText();
    EXPECT_EQ(notices().back(), "Текст не вставляется в поле пароля.");
    ASSERT_TRUE(waitFor([&] { return idle(); }));
    EXPECT_EQ(window.fields().line, "");
    EXPECT_EQ(window.fields().password, "");
    EXPECT_EQ(clipboardNow(), before);
    EXPECT_EQ(logLinesWith("end: failed(InsertError.passwordField)"), 1u) << logText();
    EXPECT_EQ(logLinesWith("targetChanged"), 0u) << logText();
  }
};

TEST_F(PasswordFieldReachedTest, OfTheSameWindowItGetsNothingAndTheClipboardStaysByteForByte) {
  dictateWhileAPasswordFieldTakesTheFocus([&](TextFieldsApp& window) {
    // Shift+Tab twice: from the line back past the button to the password field.
    key(xkey::shiftL, true);
    tap(xkey::tab);
    tap(xkey::tab);
    key(xkey::shiftL, false);
    ASSERT_TRUE(waitFor([&] { return window.fields().focused == "password"; })) << window.fields().focused;
  });
}

TEST_F(PasswordFieldReachedTest, OfAnotherProgramItGetsNothingAndTheClipboardStaysByteForByte) {
  std::unique_ptr<TextFieldsApp> other;
  dictateWhileAPasswordFieldTakesTheFocus([&](TextFieldsApp&) {
    other = std::make_unique<TextFieldsApp>("password", "Another window");
    ASSERT_TRUE(other->waitReady());
    ASSERT_TRUE(frontmostIs(*other));
  });
  ASSERT_TRUE(other);
  EXPECT_EQ(other->fields().password, "");
}

// The program heard the password field take the focus, but its application then answers
// nothing in time (a heavily loaded machine; here it is stopped): the focus events decide.
TEST_F(PasswordFieldReachedTest, OfAProgramTooBusyToAnswerItGetsNothingAndTheClipboardStaysByteForByte) {
  std::unique_ptr<TextFieldsApp> other;
  StoppedProcess stopped;
  dictateWhileAPasswordFieldTakesTheFocus(
      [&](TextFieldsApp&) {
        other = std::make_unique<TextFieldsApp>("password", "Another window");
        ASSERT_TRUE(other->waitReady());
        ASSERT_TRUE(frontmostIs(*other));
      },
      [&] { stopped.stop(other->pid()); });
  stopped.resume();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->fields().password, "");
}

TEST_F(PasswordFieldReachedTest, OfABrowserItGetsNothingAndTheClipboardStaysByteForByte) {
  std::unique_ptr<DesktopApplication> browser;
  dictateWhileAPasswordFieldTakesTheFocus([&](TextFieldsApp&) {
    browser = std::make_unique<DesktopApplication>(DesktopApplication::Kind::firefoxPassword);
    ASSERT_TRUE(ready(*browser));
  });
}

TEST_F(BackendRoadTest, APasteNothingTakesIsReportedAndTheTextWaitsOnTheClipboard) {
  TextFieldsApp window("button");
  ASSERT_TRUE(window.waitReady());
  startBackend();
  holdToTalk();

  ASSERT_TRUE(waitFor([&] { return !backend->historyStore().records().empty(); })) << logText();
  const DictationRecord record = backend->historyStore().records()[0];
  EXPECT_FALSE(record.inserted);
  ASSERT_FALSE(notices().empty());
  EXPECT_EQ(notices().back(), "Не вставлено — нажмите Ctrl+V");
  EXPECT_EQ(clipboardText(), kCleaned);
  EXPECT_EQ(logLinesWith("InsertError.pasteNotTaken"), 1u) << logText();
}

TEST_F(BackendRoadTest, WithNothingInFrontNothingIsPastedAndTheTextWaitsOnTheClipboard) {
  startBackend();
  ASSERT_FALSE(FrontmostApp::current());
  holdToTalk();

  ASSERT_TRUE(waitFor([&] { return !backend->historyStore().records().empty(); })) << logText();
  EXPECT_FALSE(backend->historyStore().records()[0].inserted);
  ASSERT_FALSE(notices().empty());
  EXPECT_EQ(notices().back(), "Не вставлено — нажмите Ctrl+V");
  EXPECT_EQ(clipboardText(), kCleaned);
  EXPECT_EQ(logLinesWith("InsertError.noTarget"), 1u) << logText();
}

}  // namespace
}  // namespace tovik::e2e
