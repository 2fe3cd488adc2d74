// Failures on the road: the user reads what went wrong, and nothing of theirs is lost.
#include "road/BackendRoadFixture.h"

namespace tovik::e2e {
namespace {

// The recorder is what fails here: the press is accepted, then opening the microphone ends it. The
// clipboard owner and the «до » already in the field give the later checks something that could be
// lost.
TEST_F(BackendRoadTest, WithoutAMicrophoneThePressEndsWithItsMessageAndTouchesNothing) {
  ChildProcess owner({TOVIK_CLIPBOARD_TOOL, "own", "text/plain", "буфер пользователя"});
  ASSERT_TRUE(owner.waitFor("READY\n"));
  TextFieldsApp window("line", "Tovik text fields", {"--line-text", "до "});
  ASSERT_TRUE(window.waitReady());
  // Runs before the backend starts, and `&&` stops the test if either source cannot be unloaded.
  ASSERT_TRUE(shell("pactl unload-module module-pipe-source && pactl unload-module module-remap-source"));
  startBackend();

  // Held until the notice appears, so the release cannot end the take before the failure is
  // reported.
  key(dictationKey(), true);
  ASSERT_TRUE(waitFor([&] { return !notices().empty(); })) << logText();
  key(dictationKey(), false);
  EXPECT_EQ(notices().front(), "Микрофон не найден.");
  // The notice may come before the state settles, and a failed take may rest in either state.
  ASSERT_TRUE(waitFor([&] { return idle() || state() == DictationState::Kind::cancelled; }));
  EXPECT_EQ(window.fields().line, "до ");
  EXPECT_EQ(clipboardText(), "буфер пользователя");
  EXPECT_TRUE(backend->historyStore().records().empty());
  EXPECT_EQ(logLinesWith("microphone failed (RecorderError.noInputDevice)"), 1u) << logText();
}

TEST_F(BackendRoadTest, WithoutAModelThePressIsRefusedWithItsNoticeAndTouchesNothing) {
  ChildProcess owner({TOVIK_CLIPBOARD_TOOL, "own", "text/plain", "буфер пользователя"});
  ASSERT_TRUE(owner.waitFor("READY\n"));
  TextFieldsApp window("line", "Tovik text fields", {"--line-text", "до "});
  ASSERT_TRUE(window.waitReady());
  removeModel();
  startBackend();
  EXPECT_EQ(model->asrReadiness.get(), app::ASRReadiness::notInstalled());

  key(dictationKey(), true);
  ASSERT_TRUE(waitFor([&] { return !notices().empty(); })) << logText();
  key(dictationKey(), false);
  EXPECT_EQ(notices().front(), "Сначала скачайте модель в настройках");
  // Checked without waiting, unlike the microphone test: a refused press starts no take that would
  // have to end.
  EXPECT_TRUE(idle()) << "no recording";
  EXPECT_EQ(window.fields().line, "до ");
  EXPECT_EQ(clipboardText(), "буфер пользователя");
  EXPECT_TRUE(backend->historyStore().records().empty());
  EXPECT_EQ(logLinesWith("Dictation start refused: model notInstalled"), 1u) << logText();
  // The refusal comes before a dictation gets its number in the log.
  EXPECT_EQ(logLinesWith("Dictation #"), 0u) << logText();
}

}  // namespace
}  // namespace tovik::e2e
