// Learning from the user's fix in the applications people write in: the dictation is pasted
// into a real editor, browser field or document, the user changes one word with the
// keyboard and presses Return, the backend's correction watch reads the field over AT-SPI as
// that toolkit offers it, the vocabulary learns the pair, and the next dictation writes the
// learned spelling. An application that offers no text (xterm) is said so once in the log.
#include "road/InApplicationRoad.h"

namespace tovik::e2e {
namespace {

namespace keycode {
constexpr std::uint8_t g = 42, i = 31, t = 28, e = 26, a = 38, b = 56, h = 43, u = 30, o = 32, k = 45;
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

// How the user takes the old word out once the fix stands beside it.
enum class Deletion { backspace, selectedThenDeleted };
struct Beside {
  DesktopApplication::Kind app;
  Deletion deletion;
};

// A dictation of the one word «гитею», which the program writes «Гитею.».
class OneWordDictation : public InApplicationRoadTest {
 protected:
  const std::vector<std::int16_t>& voice() const override {
    static const std::vector<std::int16_t> samples = synthesisedSpeech("гитею");
    return samples;
  }
  const std::filesystem::path& recogniser() const override {
    static const speech::testing::ScriptedModelFolder model(
        speech::testing::scripted(speech::testing::bundleTokenizer().encode(" гитею.")), "one word");
    return model.path();
  }

  // A key pressed with Control held.
  void withControl(std::uint8_t keycode) {
    key(xkey::controlL, true);
    tap(keycode);
    key(xkey::controlL, false);
  }

  // The word before the caret selected (Control+Shift+Left) and deleted at once.
  void deleteTheWordBefore() {
    constexpr std::uint8_t left = 113, del = 119;
    key(xkey::controlL, true);
    key(xkey::shiftL, true);
    tap(left);
    key(xkey::shiftL, false);
    key(xkey::controlL, false);
    tap(del);
  }

  // The dictated word gone from the field, `rest` still there.
  bool waitForTheWordGone(const std::string& rest) {
    return waitFor([&] {
      const FocusedText read = field();
      return read.kind == FocusedText::Kind::text && read.text.find("Гитею") == std::string::npos &&
             read.text.find(rest) != std::string::npos;
    });
  }
};

class FixTypedBesideInApplicationsTest : public OneWordDictation, public ::testing::WithParamInterface<Beside> {};

// A common way to correct: the fix typed after the dictated word, a pause, then the old word
// deleted (by Backspace, or selected a word to the left and deleted at once), and Return.
TEST_P(FixTypedBesideInApplicationsTest, AFixTypedBesideTheWordThenTheOldWordDeletedIsLearned) {
  constexpr std::uint8_t left = 113, end = 115;
  DesktopApplication app(GetParam().app);
  ASSERT_TRUE(ready(app)) << DesktopApplication::name(app.kind()) << " did not come up with its field focused";
  startBackend();
  holdToTalk();
  ASSERT_TRUE(waitFor([&] { return backend->correctionWatcher().hasBaseline(); })) << logText();
  ASSERT_TRUE(waitFor([&] { return fieldHolds("Гитею."); })) << field().text;

  // The caret before the full stop, then a space and the name the word stands for.
  tap(left);
  tap(xkey::space);
  key(xkey::shiftL, true);
  tap(keycode::g);
  ASSERT_TRUE(waitFor([&] { return fieldHolds("Гитею G."); })) << field().text;
  key(xkey::shiftL, false);
  for (const std::uint8_t letter : {keycode::i, keycode::t, keycode::e, keycode::a}) tap(letter);
  ASSERT_TRUE(waitFor([&] { return fieldHolds("Гитею Gitea."); })) << field().text;
  // The user's pause before going back to the old word: the watch reads the field meanwhile.
  waitFor([] { return false; }, std::chrono::milliseconds(700));

  // Back past the fix and its space to the end of the old word, which goes.
  for (int n = 0; n < 6; ++n) tap(left);
  if (GetParam().deletion == Deletion::backspace) {
    for (int n = 0; n < 5; ++n) tap(xkey::backSpace);
  } else {
    deleteTheWordBefore();
  }
  ASSERT_TRUE(waitForTheWordGone(" Gitea.")) << field().text;
  tap(end);
  tap(xkey::returnKey);
  ASSERT_NO_FATAL_FAILURE(expectLearnedAndWrittenNextTime("Gitea", "Гитею", "Gitea."));
}

INSTANTIATE_TEST_SUITE_P(
    Applications, FixTypedBesideInApplicationsTest,
    ::testing::Values(Beside{DesktopApplication::Kind::mousepad, Deletion::backspace},
                      Beside{DesktopApplication::Kind::mousepad, Deletion::selectedThenDeleted},
                      Beside{DesktopApplication::Kind::firefoxTextarea, Deletion::backspace},
                      Beside{DesktopApplication::Kind::firefoxTextarea, Deletion::selectedThenDeleted}),
    [](const auto& info) {
      return DesktopApplication::name(info.param.app) +
             (info.param.deletion == Deletion::backspace ? "_Backspace" : "_SelectedThenDeleted");
    });

// Words the field held beside the dictation before it came: the user's own «GitLab» is never
// the dictated word's fix, and a fix pasted right before an equal older word is.
class WordsBesideInApplicationsTest : public OneWordDictation,
                                      public ::testing::WithParamInterface<DesktopApplication::Kind> {
 protected:
  static constexpr std::uint8_t left = 113, home = 110, end = 115, del = 119;

  // The application in front with `text` in its field, the caret at `caretKey` (Home or End
  // with Control), the word dictated there and found by the watch.
  void dictateInto(const DesktopApplication& app, const std::string& text, std::uint8_t caretKey,
                   const std::string& shown) {
    ASSERT_TRUE(ready(app)) << DesktopApplication::name(app.kind()) << " did not come up with its field focused";
    startBackend();
    ASSERT_NO_FATAL_FAILURE(moveCaret(text, caretKey));
    holdToTalk();
    ASSERT_TRUE(waitFor([&] { return backend->correctionWatcher().hasBaseline(); })) << logText() << "\nfield: [" << field().text << "]";
    ASSERT_TRUE(waitFor([&] { return fieldHolds(shown); })) << field().text;
  }

  // The caret to the start or the end of `text`, seen there: a letter typed shows up where the
  // caret is, then goes again. A browser just come up may still drop the first keys, or put
  // the page's focus (and its caret) in place after them: the dictation must not start before
  // the caret stands where the story needs it.
  void moveCaret(const std::string& text, std::uint8_t caretKey) {
    constexpr std::uint8_t x = 53;
    const std::string marked = caretKey == home ? "x" + text : text + "x";
    for (int attempt = 0; attempt < 10; ++attempt) {
      withControl(caretKey);
      tap(x);
      if (!waitFor([&] { return fieldHolds("x"); }, std::chrono::seconds(3))) continue;
      const bool there = fieldHolds(marked);
      tap(xkey::backSpace);
      ASSERT_TRUE(waitFor([&] { return fieldHolds(text) && !fieldHolds("x"); })) << field().text;
      if (there) return;
    }
    FAIL() << "the caret does not stay at the " << (caretKey == home ? "start" : "end") << ": " << field().text;
  }

  // The user's pause: the watch reads the field meanwhile.
  void pause(std::chrono::milliseconds length) { waitFor([] { return false; }, length); }

  // After the Return: time for a confirming read and for a commit it would have made; none was
  // made, and the watch goes on.
  void expectNothingLearned() {
    pause(std::chrono::seconds(2));
    EXPECT_EQ(logLinesWith("Correction watch: committed"), 0u) << logText();
    EXPECT_EQ(logLinesWith("Correction: added"), 0u) << logText();
    EXPECT_TRUE(backend->vocabularyStore().userVocabulary().entries.empty());
    EXPECT_TRUE(notices().empty());
    EXPECT_TRUE(backend->correctionWatcher().isWatching());
  }
};

// The dictated word selected and deleted after the user's own «GitLab», a pause, then a word
// typed at the start of the field, Return: no fix of the word is there to learn.
TEST_P(WordsBesideInApplicationsTest, TheWordDeletedBesideAnOlderTermThenAnEditBeforeItLearnsNothing) {
  using keycode::o, keycode::k;
  DesktopApplication app(GetParam(), "Открой GitLab ");
  ASSERT_NO_FATAL_FAILURE(dictateInto(app, "Открой GitLab ", end, "Открой GitLab Гитею."));

  tap(left);
  deleteTheWordBefore();
  ASSERT_TRUE(waitFor([&] { return fieldHolds("Открой GitLab ."); })) << field().text;
  pause(std::chrono::milliseconds(700));

  withControl(home);
  key(xkey::shiftL, true);
  tap(o);
  key(xkey::shiftL, false);
  tap(k);
  tap(xkey::space);
  ASSERT_TRUE(waitFor([&] { return fieldHolds("Ok Открой GitLab ."); })) << field().text;
  withControl(end);
  tap(xkey::returnKey);

  expectNothingLearned();
}

// The fix pasted right after the dictated word, before the user's own equal «Gitea», a pause,
// the dictated word deleted, Return: learned.
TEST_P(WordsBesideInApplicationsTest, AFixPastedBeforeAnEqualWordThenTheWordDeletedIsLearned) {
  DesktopApplication app(GetParam(), " Gitea Pages");
  ASSERT_NO_FATAL_FAILURE(dictateInto(app, " Gitea Pages", home, "Гитею. Gitea Pages"));

  // The caret before the full stop; the program's own paste has given the clipboard back.
  tap(left);
  pause(std::chrono::milliseconds(1000));
  ChildProcess owner({TOVIK_CLIPBOARD_TOOL, "own", "text/plain", " Gitea"});
  ASSERT_TRUE(owner.waitFor("READY\n"));
  withControl(xkey::v);
  ASSERT_TRUE(waitFor([&] { return fieldHolds("Гитею Gitea. Gitea Pages"); })) << field().text;
  pause(std::chrono::milliseconds(700));

  withControl(home);
  for (int n = 0; n < 5; ++n) tap(del);
  ASSERT_TRUE(waitForTheWordGone(" Gitea. Gitea Pages")) << field().text;
  withControl(end);
  tap(xkey::returnKey);
  ASSERT_NO_FATAL_FAILURE(expectLearnedAndWrittenNextTime("Gitea", "Гитею", "Gitea."));
}

// The dictated word deleted by Backspace after the user's own «GitLab», a pause, one Backspace
// too many takes the «b» (the user sees it), the «b» typed again, Return: the field is as it was
// right after the deletion, and no fix of the word is there to learn.
TEST_P(WordsBesideInApplicationsTest, TheWordDeletedWithABackspaceTooManyAndTheLetterTypedAgainLearnsNothing) {
  DesktopApplication app(GetParam(), "Открой GitLab ");
  ASSERT_NO_FATAL_FAILURE(dictateInto(app, "Открой GitLab ", end, "Открой GitLab Гитею."));

  tap(left);
  for (int n = 0; n < 5; ++n) tap(xkey::backSpace);
  ASSERT_TRUE(waitFor([&] { return fieldHolds("Открой GitLab ."); })) << field().text;
  pause(std::chrono::milliseconds(700));
  tap(xkey::backSpace);
  tap(xkey::backSpace);
  ASSERT_TRUE(waitFor([&] { return fieldHolds("Открой GitLa."); })) << field().text;
  pause(std::chrono::milliseconds(700));
  tap(keycode::b);
  ASSERT_TRUE(waitFor([&] { return fieldHolds("Открой GitLab."); })) << field().text;
  withControl(end);
  tap(xkey::returnKey);

  expectNothingLearned();
}

// The dictated word deleted before the user's «да да», a pause (the watch reads the gap), the fix
// typed letter by letter where the word was, Return: learned, though the word after the gap
// keeps the dictated word's neighbour.
TEST_P(WordsBesideInApplicationsTest, AFixTypedIntoTheGapOfTheDeletedWordIsLearned) {
  DesktopApplication app(GetParam(), " да да");
  ASSERT_NO_FATAL_FAILURE(dictateInto(app, " да да", home, "Гитею. да да"));

  withControl(home);
  for (int n = 0; n < 5; ++n) tap(del);
  ASSERT_TRUE(waitForTheWordGone(". да да")) << field().text;
  pause(std::chrono::milliseconds(700));

  key(xkey::shiftL, true);
  tap(keycode::g);
  ASSERT_TRUE(waitFor([&] { return fieldHolds("G. да да"); })) << field().text;
  key(xkey::shiftL, false);
  for (const std::uint8_t letter : {keycode::i, keycode::t, keycode::e, keycode::a}) tap(letter);
  ASSERT_TRUE(waitFor([&] { return fieldHolds("Gitea. да да"); })) << field().text;
  withControl(end);
  tap(xkey::returnKey);
  ASSERT_NO_FATAL_FAILURE(expectLearnedAndWrittenNextTime("Gitea", "Гитею", "Gitea."));
}

// «Ok » typed at the start of the field first, a pause; then the dictated word deleted by
// Backspace after the user's own «GitLab», one Backspace too many takes the «b», the «b» typed
// again, Return: with the other edit still standing, «GitLab» stands as it stood, and no fix of
// the word is there to learn.
TEST_P(WordsBesideInApplicationsTest, AnEditElsewhereThenTheWordDeletedWithABackspaceTooManyLearnsNothing) {
  DesktopApplication app(GetParam(), "Открой GitLab ");
  ASSERT_NO_FATAL_FAILURE(dictateInto(app, "Открой GitLab ", end, "Открой GitLab Гитею."));

  withControl(home);
  key(xkey::shiftL, true);
  tap(keycode::o);
  key(xkey::shiftL, false);
  tap(keycode::k);
  tap(xkey::space);
  ASSERT_TRUE(waitFor([&] { return fieldHolds("Ok Открой GitLab Гитею."); })) << field().text;
  pause(std::chrono::milliseconds(700));

  withControl(end);
  tap(left);
  for (int n = 0; n < 5; ++n) tap(xkey::backSpace);
  ASSERT_TRUE(waitFor([&] { return fieldHolds("Ok Открой GitLab ."); })) << field().text;
  pause(std::chrono::milliseconds(700));
  tap(xkey::backSpace);
  tap(xkey::backSpace);
  ASSERT_TRUE(waitFor([&] { return fieldHolds("Ok Открой GitLa."); })) << field().text;
  pause(std::chrono::milliseconds(700));
  tap(keycode::b);
  ASSERT_TRUE(waitFor([&] { return fieldHolds("Ok Открой GitLab."); })) << field().text;
  withControl(end);
  tap(xkey::returnKey);

  expectNothingLearned();
}

// The user goes on writing after the dictation (« сегодня»), a pause; the dictated word deleted,
// a pause (the watch reads the gap beside the user's word), «GitHub» typed into the gap, Return:
// learned.
TEST_P(WordsBesideInApplicationsTest, AWordWrittenAfterTheDictationThenAFixTypedIntoTheGapIsLearned) {
  DesktopApplication app(GetParam());
  ASSERT_TRUE(ready(app)) << DesktopApplication::name(app.kind()) << " did not come up with its field focused";
  startBackend();
  holdToTalk();
  ASSERT_TRUE(waitFor([&] { return backend->correctionWatcher().hasBaseline(); })) << logText();
  ASSERT_TRUE(waitFor([&] { return fieldHolds("Гитею."); })) << field().text;

  // The program's own paste has given the clipboard back.
  pause(std::chrono::milliseconds(1000));
  ChildProcess owner({TOVIK_CLIPBOARD_TOOL, "own", "text/plain", " сегодня"});
  ASSERT_TRUE(owner.waitFor("READY\n"));
  withControl(xkey::v);
  ASSERT_TRUE(waitFor([&] { return fieldHolds("Гитею. сегодня"); })) << field().text;
  pause(std::chrono::milliseconds(700));

  withControl(home);
  for (int n = 0; n < 5; ++n) tap(del);
  ASSERT_TRUE(waitForTheWordGone(". сегодня")) << field().text;
  pause(std::chrono::milliseconds(700));

  key(xkey::shiftL, true);
  tap(keycode::g);
  ASSERT_TRUE(waitFor([&] { return fieldHolds("G. сегодня"); })) << field().text;
  key(xkey::shiftL, false);
  tap(keycode::i);
  tap(keycode::t);
  key(xkey::shiftL, true);
  tap(keycode::h);
  key(xkey::shiftL, false);
  tap(keycode::u);
  tap(keycode::b);
  ASSERT_TRUE(waitFor([&] { return fieldHolds("GitHub. сегодня"); })) << field().text;
  withControl(end);
  tap(xkey::returnKey);
  ASSERT_NO_FATAL_FAILURE(expectLearnedAndWrittenNextTime("GitHub", "Гитею", "GitHub."));
}

INSTANTIATE_TEST_SUITE_P(Applications, WordsBesideInApplicationsTest,
                         ::testing::Values(DesktopApplication::Kind::mousepad,
                                           DesktopApplication::Kind::firefoxTextarea),
                         [](const auto& info) { return DesktopApplication::name(info.param); });

}  // namespace
}  // namespace tovik::e2e
