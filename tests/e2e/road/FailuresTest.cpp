// Failures on the road: the user reads what went wrong, and nothing of theirs is lost.
#include "road/RoadFixture.h"

namespace tovik::e2e {
namespace {

TEST_F(RoadTest, WithoutAMicrophoneThePressEndsWithItsMessageAndTouchesNothing) {
  ChildProcess owner({TOVIK_CLIPBOARD_TOOL, "own", "text/plain", "буфер пользователя"});
  ASSERT_TRUE(owner.waitFor("READY\n"));
  TextFieldsApp window("line", "Tovik text fields", {"--line-text", "до "});
  ASSERT_TRUE(window.waitReady());
  ASSERT_TRUE(shell("pactl unload-module module-pipe-source && pactl unload-module module-remap-source"));
  startRoad();

  key(dictationKey(), true);
  ASSERT_TRUE(waitFor([&] { return !road->notices().empty(); })) << logText();
  key(dictationKey(), false);
  EXPECT_EQ(road->notices().front(), "Микрофон не найден.");
  ASSERT_TRUE(waitFor([&] { return idle() || state() == DictationState::Kind::cancelled; }));
  EXPECT_EQ(window.fields().line, "до ");
  EXPECT_EQ(clipboardText(), "буфер пользователя");
  EXPECT_TRUE(road->history().records().empty());
  EXPECT_EQ(logLinesWith("microphone failed (RecorderError.noInputDevice)"), 1u) << logText();
}

TEST_F(RoadTest, AModelFolderRemovedBeforeThePressGivesTheRecognisersMessageAndTouchesNothing) {
  ChildProcess owner({TOVIK_CLIPBOARD_TOOL, "own", "text/plain", "буфер пользователя"});
  ASSERT_TRUE(owner.waitFor("READY\n"));
  TextFieldsApp window("line", "Tovik text fields", {"--line-text", "до "});
  ASSERT_TRUE(window.waitReady());
  startRoad(false);
  std::filesystem::remove_all(DictationRoad::modelsRoot(paths));

  holdToTalk();
  ASSERT_TRUE(waitFor([&] { return !road->notices().empty(); })) << logText();
  EXPECT_EQ(road->notices().front(), "Модель распознавания не скачана.");
  EXPECT_EQ(window.fields().line, "до ");
  EXPECT_EQ(clipboardText(), "буфер пользователя");
  EXPECT_TRUE(road->history().records().empty());
  EXPECT_EQ(logLinesWith("Dictation #1 end: failed"), 1u) << logText();
}

}  // namespace
}  // namespace tovik::e2e
