// The user fixes a dictated word by hand in the other program's field and presses Return:
// the backend's correction watch reads the field over AT-SPI, the vocabulary learns the pair
// with its notice, keeps it across a restart, and the next dictation writes the learned
// spelling.
#include "road/BackendRoadFixture.h"

namespace tovik::e2e {
namespace {

namespace keycode {
constexpr std::uint8_t left = 113;
constexpr std::uint8_t g = 42, i = 31, t = 28, e = 26, a = 38;
}  // namespace keycode

const std::string kLearned = "Я открыл Docker и запустил Gitea.";

TEST_F(BackendRoadTest, AWordFixedByHandIsLearnedKeptAcrossARestartAndWrittenNextTime) {
  TextFieldsApp window("line");
  ASSERT_TRUE(window.waitReady());
  startBackend();
  holdToTalk();
  ASSERT_TRUE(waitFor([&] { return window.fields().line == kCleaned; })) << window.fields().line;
  // The user's fix comes after the watch has found the dictated words (a fix typed before that
  // is not one).
  ASSERT_TRUE(waitFor([&] { return backend->correctionWatcher().hasBaseline(); })) << logText();

  // The last word selected (the caret before the full stop, then a word to the left with
  // Shift), and typed over with the name it stands for.
  tap(keycode::left);
  key(xkey::controlL, true);
  key(xkey::shiftL, true);
  tap(keycode::left);
  key(xkey::shiftL, false);
  key(xkey::controlL, false);
  key(xkey::shiftL, true);
  tap(keycode::g);
  key(xkey::shiftL, false);
  for (const auto letter : {keycode::i, keycode::t, keycode::e, keycode::a}) tap(letter);
  ASSERT_TRUE(waitFor([&] { return window.fields().line == kLearned; })) << window.fields().line;
  tap(xkey::returnKey);

  ASSERT_TRUE(waitFor([&] { return logLinesWith("Correction: added") == 1; })) << logText();
  EXPECT_EQ(notices(), std::vector<std::string>{"Gitea добавлено в словарь"});
  EXPECT_FALSE(backend->correctionWatcher().isWatching());

  road.reset();
  startBackend();
  const auto& entries = backend->vocabularyStore().userVocabulary().entries;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].canonical, "Gitea");
  EXPECT_EQ(entries[0].aliases, std::vector<std::string>{"гитею"});

  TextFieldsApp second("line", "Second window");
  ASSERT_TRUE(second.waitReady());
  ASSERT_TRUE(frontmostIs(second));
  holdToTalk();
  ASSERT_TRUE(waitFor([&] { return second.fields().line == kLearned; })) << second.fields().line << "\n" << logText();
}

}  // namespace
}  // namespace tovik::e2e
