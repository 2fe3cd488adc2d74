// Hands-free takes, the undo offer of a cancelled one, and pasting the last text again.
#include "road/RoadFixture.h"

namespace tovik::e2e {
namespace {

TEST_F(RoadTest, ADoubleTapLocksTheTakeEscapeCancelsItAndRecoveringInsertsIt) {
  TextFieldsApp window("line");
  ASSERT_TRUE(window.waitReady());
  startRoad();

  tap(dictationKey());
  tap(dictationKey());
  ASSERT_TRUE(waitFor([&] { return road->controller().state() == DictationState::recording(true); }))
      << "state " << static_cast<int>(state()) << "\n" << logText();
  speak();
  tap(xkey::escape);
  ASSERT_TRUE(waitFor([&] { return state() == DictationState::Kind::cancelled; }));
  EXPECT_TRUE(road->controller().hasRecoverableAudio());
  EXPECT_TRUE(road->controller().undoCountdown().has_value());
  EXPECT_TRUE(road->history().records().empty());
  EXPECT_EQ(window.fields().line, "");

  ASSERT_TRUE(road->recoverCancelled());
  ASSERT_TRUE(waitFor([&] { return window.fields().line == kCleaned; })) << window.fields().line;
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  EXPECT_FALSE(road->controller().hasRecoverableAudio());
  ASSERT_EQ(road->history().records().size(), 1u);
  EXPECT_EQ(road->history().records()[0].cleanedText, kCleaned);
  ASSERT_EQ(road->insights().days().size(), 1u);
  EXPECT_EQ(road->insights().days()[0].handsFree, 1);
  EXPECT_EQ(logLinesWith("Dictation #1 end: cancelled"), 1u) << logText();
  EXPECT_EQ(logLinesWith(" recovered (undo)"), 1u) << logText();
}

TEST_F(RoadTest, ControlAltVPastesTheLastTextAgainIntoTheFieldThatHasFocusNow) {
  TextFieldsApp window("line");
  ASSERT_TRUE(window.waitReady());
  startRoad();
  ASSERT_TRUE(road->pasteLastRegistered());

  holdToTalk();
  ASSERT_TRUE(waitFor([&] { return window.fields().line == kCleaned; })) << window.fields().line;
  ASSERT_TRUE(waitFor([&] { return idle() && road->inserter().pendingRestore().isDone(); }));

  tap(xkey::tab);
  ASSERT_TRUE(waitFor([&] { return window.fields().focused == "text"; }));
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

}  // namespace
}  // namespace tovik::e2e
