// Hands-free takes and the undo offer of a cancelled one.
#include "road/BackendRoadFixture.h"

namespace tovik::e2e {
namespace {

// Follows one take through lock, cancel and undo. The cancelled take keeps its audio but writes no
// text and no record; only recovering it does both.
TEST_F(BackendRoadTest, ADoubleTapLocksTheTakeEscapeCancelsItAndRecoveringInsertsIt) {
  TextFieldsApp window("line");
  ASSERT_TRUE(window.waitReady());
  startBackend();

  tap(dictationKey());
  tap(dictationKey());
  // Compares the whole state, because the kind alone would not tell a locked take from a held one.
  ASSERT_TRUE(waitFor([&] { return backend->controller().state() == DictationState::recording(true); }))
      << "state " << static_cast<int>(state()) << "\n" << logText();
  speak();
  tap(xkey::escape);
  ASSERT_TRUE(waitFor([&] { return state() == DictationState::Kind::cancelled; }));
  EXPECT_TRUE(backend->controller().hasRecoverableAudio());
  EXPECT_TRUE(backend->controller().undoCountdown().has_value());
  EXPECT_EQ(model->undoCountdown.get(), backend->controller().undoCountdown()) << "the HUD's countdown";
  EXPECT_EQ(model->dictationState.get(), DictationState::cancelled());
  EXPECT_TRUE(backend->historyStore().records().empty());
  EXPECT_EQ(window.fields().line, "");

  // An assertion this time: with the offer gone, the wait for the text below could only time out.
  ASSERT_TRUE(backend->controller().hasRecoverableAudio());
  backend->recoverCancelledDictation();
  ASSERT_TRUE(waitFor([&] { return window.fields().line == kCleaned; })) << window.fields().line;
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  EXPECT_FALSE(backend->controller().hasRecoverableAudio());
  ASSERT_EQ(backend->historyStore().records().size(), 1u);
  EXPECT_EQ(backend->historyStore().records()[0].cleanedText, kCleaned);
  ASSERT_EQ(insights().store().days().size(), 1u);
  // The recovered take still counts as hands-free, though Escape ended it.
  EXPECT_EQ(insights().store().days()[0].handsFree, 1);
  // Recovery adds its own log line, so the take's cancelled end stays logged once.
  EXPECT_EQ(logLinesWith("Dictation #1 end: cancelled"), 1u) << logText();
  EXPECT_EQ(logLinesWith(" recovered (undo)"), 1u) << logText();
}

}  // namespace
}  // namespace tovik::e2e
