// Learning from the user's fix in the applications people write in: the dictation is pasted
// into a real editor, browser field or document, the user changes one word with the
// keyboard and presses Return, the backend's correction watch reads the field over AT-SPI as
// that toolkit offers it, the vocabulary learns the pair, and the next dictation writes the
// learned spelling. An application that offers no text (xterm) is said so once in the log.
#include "road/InApplicationRoad.h"

namespace tovik::e2e {
namespace {

namespace keycode {
constexpr std::uint8_t g = 42, i = 31, t = 28, e = 26, a = 38;
}  // namespace keycode

// The learned sentence without its full stop: a Return typed before the stop moves it to a
// line or paragraph of its own.
const std::string kLearnedWords = "Я открыл Docker и запустил Gitea";

class LearningInApplicationsTest : public InApplicationRoadTest,
                                   public ::testing::WithParamInterface<DesktopApplication::Kind> {};

TEST_P(LearningInApplicationsTest, AWordFixedByHandIsLearnedAndWrittenNextTime) {
  DesktopApplication app(GetParam());
  ASSERT_TRUE(ready(app)) << DesktopApplication::name(app.kind()) << " did not come up with its field focused";
  startBackend();
  holdToTalk();

  if (!DesktopApplication::offersText(app.kind())) {
    ASSERT_TRUE(waitFor([&] { return logLinesWith("Correction watch: unreadable") == 1; })) << logText();
    EXPECT_FALSE(backend->correctionWatcher().isWatching());
    EXPECT_EQ(logLinesWith("Correction watch:"), 2u) << "started, then unreadable, and nothing more:\n" << logText();
    return;
  }

  ASSERT_TRUE(waitFor([&] { return backend->correctionWatcher().hasBaseline(); })) << logText();
  // One read of a loaded program can miss its time-out (the watch takes two in a row): wait.
  ASSERT_TRUE(waitFor([&] { return fieldHolds(kCleaned); })) << field().text;

  // The last word deleted and the name it stands for typed in its place.
  ASSERT_NO_FATAL_FAILURE(retypeLastWord(5, "запустил", keycode::g, "G", {keycode::i, keycode::t, keycode::e, keycode::a},
                                         kLearnedWords + "."));
  ASSERT_NO_FATAL_FAILURE(expectLearnedAndWrittenNextTime("Gitea", "гитею", "Я открыл Docker и запустил Gitea."));
}

INSTANTIATE_TEST_SUITE_P(Applications, LearningInApplicationsTest,
                         ::testing::ValuesIn(DesktopApplication::all()),
                         [](const auto& info) { return DesktopApplication::name(info.param); });

}  // namespace
}  // namespace tovik::e2e
