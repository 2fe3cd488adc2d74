// Pasting the last text again through the program's backend: with Control+Alt+V into the
// field that has the focus now, and from the menu while a window of this program has the
// focus, which goes back to the other program first.
#include <unistd.h>

#include <QWindow>

#include "road/BackendRoadFixture.h"

namespace tovik::e2e {
namespace {

class PasteLastTest : public BackendRoadTest {
 protected:
  // A dictation into the first field of the window, then the focus on its second field.
  void dictateThenFocusTheSecondField(TextFieldsApp& window) {
    holdToTalk();
    ASSERT_TRUE(waitFor([&] { return window.fields().line == kCleaned; })) << window.fields().line;
    ASSERT_TRUE(waitFor([&] { return idle() && backend->inserter().pendingRestore().isDone(); }));
    tap(xkey::tab);
    ASSERT_TRUE(waitFor([&] { return window.fields().focused == "text"; }));
  }

  // The program starts with the window in front and its shortcut registered; then a dictation.
  void startWithTheShortcutThenDictate(TextFieldsApp& window) {
    ASSERT_TRUE(window.waitReady());
    startBackend();
    ASSERT_TRUE(backend->pasteLastShortcut() && backend->pasteLastShortcut()->isRegistered());
    dictateThenFocusTheSecondField(window);
  }

  static bool ownWindowInFront() {
    const auto front = FrontmostApp::current();
    return front && front->processID == static_cast<std::int32_t>(::getpid());
  }
};

TEST_F(PasteLastTest, ControlAltVPastesTheLastTextAgainIntoTheFieldThatHasFocusNow) {
  TextFieldsApp window("line");
  startWithTheShortcutThenDictate(window);
  if (HasFatalFailure()) return;

  key(xkey::controlL, true);
  key(xkey::altL, true);
  tap(xkey::v);
  key(xkey::altL, false);
  key(xkey::controlL, false);
  ASSERT_TRUE(waitFor([&] { return window.fields().text == kCleaned; })) << window.fields().text;
  EXPECT_EQ(window.fields().line, kCleaned) << "the first field keeps its text only";
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  EXPECT_EQ(logLinesWith("Paste last: reinserting"), 1u) << logText();
}

// Control+Alt+V sent at full speed, as xdotool sends it: the modifiers go up while V is still
// down, inside the shortcut's own grab. The key watch still sees them go up, so the next hold
// of the dictation key is a clean press and starts a dictation.
TEST_F(PasteLastTest, AfterAFastControlAltVTheDictationKeyStillStartsADictation) {
  TextFieldsApp window("line");
  startWithTheShortcutThenDictate(window);
  if (HasFatalFailure()) return;

  for (const auto& [xKeycode, press] : {std::pair{xkey::controlL, true}, std::pair{xkey::altL, true},
                                        std::pair{xkey::v, true}, std::pair{xkey::controlL, false},
                                        std::pair{xkey::altL, false}, std::pair{xkey::v, false}}) {
    keys.send(xKeycode, press);
  }
  ASSERT_TRUE(waitFor([&] { return window.fields().text == kCleaned; })) << window.fields().text;
  ASSERT_TRUE(waitFor([&] { return idle() && backend->inserter().pendingRestore().isDone(); }));

  key(dictationKey(), true);
  EXPECT_TRUE(waitFor([&] { return state() == DictationState::Kind::recording; }, std::chrono::seconds(10)))
      << logText();
  key(dictationKey(), false);
  EXPECT_EQ(logLinesWith("no press recognised"), 0u) << logText();
}

TEST_F(PasteLastTest, FromTheMenuTheFocusGoesBackToTheOtherProgramAndTheTextLandsInItsField) {
  TextFieldsApp window("line");
  ASSERT_TRUE(window.waitReady());
  startBackend();
  ASSERT_TRUE(frontmostIs(window));
  ASSERT_EQ(backend->lastExternalApp()->processID, window.pid());
  dictateThenFocusTheSecondField(window);

  // A window of this program takes the focus, as the menu's panel does.
  QWindow own;
  own.setTitle("Tovik menu stand-in");
  own.resize(240, 120);
  own.show();
  own.requestActivate();
  ASSERT_TRUE(waitFor([] { return ownWindowInFront(); }, std::chrono::seconds(10)));
  bool frontWhenClosed = false;
  backend->closeMenuPanel = [&] { frontWhenClosed = ownWindowInFront(); };

  backend->pasteLastDictation(true);
  ASSERT_TRUE(waitFor([&] { return window.fields().text == kCleaned; })) << window.fields().text << "\n" << logText();
  EXPECT_TRUE(frontWhenClosed) << "the panel closes before the focus is handed back";
  EXPECT_TRUE(frontmostIs(window));
  EXPECT_EQ(window.fields().line, kCleaned);
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  EXPECT_EQ(logLinesWith("Paste last: reinserting"), 1u) << logText();
}

}  // namespace
}  // namespace tovik::e2e
