// The correction watch in virtual time against a scripted field: what the field shows is a
// timeline, the user's keys are timers on the same clock, and each story ends with the
// watch's whole log and what it committed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/Sleep.h"
#include "core/async/VirtualClock.h"
#include "system/correction/CorrectionWatcher.h"

namespace tovik {
namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();
const std::string kInserted = "мой кот любит гитхаб";

FocusedText field(const std::string& dictation) { return FocusedText::of("Заметка: " + dictation + " конец"); }
const FocusedText kEmpty = FocusedText::of("Заметка: конец");
const FocusedText kBase = field(kInserted);
const FocusedText kTermFixed = field("мой кот любит GitHub");  // passes the spelling gate
const FocusedText kTypoFixed = field("мой код любит гитхаб");  // dictionary words: the gate rejects it

// Answers each read with what the timeline shows at that moment (seconds since the test's
// start); a read takes `duration` of virtual time, through cancellation when `stubborn`, as
// a blocking read on another thread would.
class ScriptedReader final : public FocusedTextReading {
 public:
  ScriptedReader(VirtualClock& clock, double origin) : clock_(&clock), origin_(origin) {}

  // A fresh script whose times count from `origin`.
  void reset(double origin) { *this = ScriptedReader(*clock_, origin); }

  std::vector<std::pair<double, FocusedText>> timeline;
  double duration = 0;
  bool stubborn = false;
  std::vector<double> reads;  // when each read started, since the origin

  Task<FocusedText> read(std::int32_t pid) override { return readNow(this, pid); }

 private:
  static Task<FocusedText> readNow(ScriptedReader* self, std::int32_t pid) {
    EXPECT_EQ(pid, 4242);
    const double at = self->clock_->continuous() - self->origin_;
    self->reads.push_back(at);
    if (self->stubborn) {
      co_await sleepThroughCancellation(*self->clock_, self->duration);
    } else {
      co_await sleep(*self->clock_, self->duration);
    }
    FocusedText shown = FocusedText::unavailable();
    for (const auto& [from, text] : self->timeline) {
      if (from <= at) shown = text;
    }
    co_return shown;
  }

  VirtualClock* clock_;
  double origin_;
};

// The spelling dictionary the watch is given: none at all, or one that knows some of the
// words of the fix "кот" → "код".
enum class Dictionary { none, knowsNothing, knowsOld, knowsBoth };

struct Key {
  double at;
  bool isReturn;
};

// What the field shows over time, and the user's keys meanwhile.
struct Typing {
  std::vector<std::pair<double, FocusedText>> timeline;
  std::vector<Key> keys;
};

class CorrectionWatcherTest : public ::testing::Test {
 protected:
  CorrectionWatcherTest() : clock(executor), origin(clock.continuous()), reader(clock, origin) {}

  CorrectionWatcher& watcher(CorrectionWatcher::Timing timing = CorrectionWatcher::Timing::standard()) {
    watcher_.emplace(timing, CorrectionWatcher::Collaborators{
                                 &clock, &executor, &reader, &executor,
                                 [this](std::int32_t pid) { return pid == 4242 && elapsed() < leavesFrontAt; },
                                 knownWordTest(),
                                 [this](std::string_view line) { lines.emplace_back(line); }});
    return *watcher_;
  }

  CorrectionDetector::KnownWord knownWordTest() const {
    if (dictionary == Dictionary::none) return {};
    return [this](const std::string& word) {
      ++dictionaryAsked;
      return (word == "кот" && dictionary != Dictionary::knowsNothing) ||
             (word == "код" && dictionary == Dictionary::knowsBoth);
    };
  }

  void start(const std::string& inserted = kInserted) {
    watcher_->start(
        inserted, 4242,
        [this](const std::string& oldText, const std::string& newText) {
          return knowsPair && oldText == "гитхаб" && newText == "GitHub";
        },
        [this](const CorrectionCandidate& c) { committed.emplace_back(c.oldText, c.newText); });
  }

  void press(const std::vector<Key>& keys) {
    for (const Key& key : keys) {
      clock.schedule(origin + key.at, executor, [this, key] {
        if (key.isReturn) {
          watcher_->returnKeyPressed();
        } else {
          watcher_->keyActivity();
        }
      });
    }
  }

  // Advances in steps of 10 ms until the watch ends or `limit` passes; the time it ended.
  double runUntilEnded(double limit) {
    executor.runUntilIdle();
    while (watcher_->isWatching() && elapsed() < limit) clock.advance(0.01);
    return elapsed();
  }

  double elapsed() const { return clock.continuous() - origin; }

  // A fresh watch of `inserted` over a field typed this way, run to its end: what it committed.
  std::vector<std::pair<std::string, std::string>> committedWhileTyping(const std::string& inserted,
                                                                      const Typing& typing) {
    lines.clear();
    committed.clear();
    origin = clock.continuous();
    reader.reset(origin);
    reader.timeline = typing.timeline;
    watcher();
    start(inserted);
    press(typing.keys);
    runUntilEnded(10);
    return committed;
  }

  ManualExecutor executor;
  VirtualClock clock;
  double origin;
  ScriptedReader reader;
  double leavesFrontAt = kNever;
  bool knowsPair = false;
  Dictionary dictionary = Dictionary::knowsNothing;
  mutable int dictionaryAsked = 0;
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::string>> committed;
  std::optional<CorrectionWatcher> watcher_;
};

TEST_F(CorrectionWatcherTest, WatchStories) {
  using Pair = std::pair<std::string, std::string>;
  const std::string started = "Correction watch: started";
  const std::string unreadable = "Correction watch: unreadable";
  const std::string expired = "Correction watch: expired";
  const std::string left = "Correction watch: target app left the front";
  const std::string committedLine = "Correction watch: committed";
  const std::string noFix = "Correction watch: ended without a fix";
  const std::string skipped = "Correction: skipped (known word)";
  const std::string cancelled = "Correction watch: cancelled";
  const FocusedText unavailable = FocusedText::unavailable();
  const FocusedText secure = FocusedText::secure();

  CorrectionWatcher::Timing slowEcho = CorrectionWatcher::Timing::standard();
  slowEcho.keyEcho = 1.0;

  struct Case {
    const char* name;
    std::vector<std::pair<double, FocusedText>> timeline;
    std::vector<Key> keys;
    std::vector<std::string> lines;
    std::vector<Pair> committed;
    double endsAt;
    double leavesFrontAt = kNever;
    bool knowsPair = false;
    Dictionary dictionary = Dictionary::knowsNothing;
    CorrectionWatcher::Timing timing = CorrectionWatcher::Timing::standard();
    std::vector<double> readsUntilOne = {};  // when given: every read start up to 1 s
    double restartAt = kNever;  // a second start() of the same dictation
    double readDuration = 0;    // reads that cancellation does not cut short take this long
    std::string inserted = kInserted;
    double cancelAt = kNever;  // the backend cancels the watch, keeping or dropping a held fix
    CorrectionWatcher::HeldFix cancelHeld = CorrectionWatcher::HeldFix::drop;
  };
  using HeldFix = CorrectionWatcher::HeldFix;
  const CorrectionWatcher::Timing standard = CorrectionWatcher::Timing::standard();
  const FocusedText otherField = FocusedText::of("Поиск по сайту");  // the user clicked into it
  // «GitHub» typed letter by letter over the dictated «гитхаб», after the user's own «GitLab».
  const std::string termBefore = "Я залил код в GitLab, а потом в ";
  std::vector<std::pair<double, FocusedText>> typedOverTheWord = {{0, FocusedText::of(termBefore + "гитхаб")}};
  std::vector<Key> typingKeys;
  double at = 0.5;
  for (const std::string typed : {"G", "Gi", "Git", "GitH", "GitHu", "GitHub"}) {
    typedOverTheWord.emplace_back(at, FocusedText::of(termBefore + typed));
    typingKeys.push_back({at, false});
    at += 0.12;
  }
  typingKeys.push_back({1.5, true});
  const std::vector<Case> cases = {
      {"the dictated text never shows: attempts every 0.15 s, no baseline after 2 s",
       {{0, kEmpty}}, {}, {started, "Correction watch: no baseline"}, {}, 2.1,
       kNever, false, Dictionary::knowsNothing, CorrectionWatcher::Timing::standard(), {0, 0.15, 0.3, 0.45, 0.6, 0.75, 0.9}},
      {"two failed reads then a good one go on, twice, until expiry",
       {{0, kBase}, {0.3, unavailable}, {0.7, kBase}, {0.9, unavailable}, {1.3, kBase}}, {},
       {started, expired}, {}, 60.0},
      {"three failed reads in a row end it", {{0, kBase}, {0.3, unavailable}}, {}, {started, unreadable}, {}, 0.8},
      {"a password field before the baseline", {{0, secure}}, {}, {started, unreadable}, {}, 0},
      {"a password field while watching", {{0, kBase}, {0.5, secure}}, {}, {started, unreadable}, {}, 0.6},
      {"an application that offers no text: said once at the first read",
       {{0, FocusedText::inaccessible()}}, {}, {started, unreadable}, {}, 0},
      {"the focus moves to an object without text while watching", {{0, kBase}, {0.5, FocusedText::inaccessible()}},
       {}, {started, unreadable}, {}, 0.6},
      {"the target leaves the front while watching", {{0, kBase}}, {}, {started, left}, {}, 1.0, 0.95},
      {"the target is not in front at the start", {{0, kBase}}, {}, {started, left}, {}, 0, 0},
      {"no edit: expiry 60 s after the baseline", {{0, kBase}}, {}, {started, expired}, {}, 60.0},
      {"a fix seen after the last key, then Return: committed at the press",
       {{0, kBase}, {0.9, kTermFixed}}, {{0.85, false}, {1.5, true}},
       {started, committedLine}, {{"гитхаб", "GitHub"}}, 1.5},
      {"a key just before Return: a confirming read 0.1 s after the press commits",
       {{0, kBase}, {0.9, kTermFixed}}, {{1.45, false}, {1.5, true}},
       {started, committedLine}, {{"гитхаб", "GitHub"}}, 1.6},
      // The text gone from the field ends the watch only when the next read finds it gone too.
      {"a settled fix whose text then vanishes is committed at the second read without it",
       {{0, kBase}, {0.9, kTermFixed}, {1.9, kEmpty}}, {}, {started, committedLine}, {{"гитхаб", "GitHub"}}, 2.2},
      {"a settled fix, its text gone, then keys typed elsewhere before the second read: committed",
       {{0, kBase}, {0.9, kTermFixed}, {1.9, kEmpty}}, {{2.1, false}}, {started, committedLine},
       {{"гитхаб", "GitHub"}}, 2.2},
      {"one read without the dictated words, then the fix and Return: committed",
       {{0, kBase}, {0.9, kEmpty}, {1.1, kTermFixed}}, {{1.5, true}}, {started, committedLine},
       {{"гитхаб", "GitHub"}}, 1.5},
      {"one read without the dictated words between two sightings of a settled fix: watching on",
       {{0, kBase}, {0.5, kTermFixed}, {0.9, kEmpty}, {1.1, kTermFixed}}, {{1.5, true}}, {started, committedLine},
       {{"гитхаб", "GitHub"}}, 1.5},
      {"the dictated words gone on two reads in a row end the watch", {{0, kBase}, {0.9, kEmpty}}, {},
       {started, noFix}, {}, 1.2},
      // A fix seen at 0.4, 0.6 and 0.8 (settled), then one read without it at 1.0: a watch that
      // ends another way before the next read with text commits the fix.
      {"a settled fix, one read without it, then the target leaves the front: committed",
       {{0, kBase}, {0.3, kTermFixed}, {0.9, kEmpty}}, {}, {started, left, committedLine}, {{"гитхаб", "GitHub"}},
       1.2, 1.1},
      {"a settled fix, one read without it, then three failed reads: committed",
       {{0, kBase}, {0.3, kTermFixed}, {0.9, kEmpty}, {1.1, unavailable}}, {}, {started, unreadable, committedLine},
       {{"гитхаб", "GitHub"}}, 1.6},
      {"a settled fix, one read without it, then a password field: committed",
       {{0, kBase}, {0.3, kTermFixed}, {0.9, kEmpty}, {1.1, secure}}, {}, {started, unreadable, committedLine},
       {{"гитхаб", "GitHub"}}, 1.2},
      {"a settled fix, one read without it, then the minute runs out: committed",
       {{0, kBase}, {59.1, kTermFixed}, {59.7, kEmpty}}, {}, {started, expired, committedLine},
       {{"гитхаб", "GitHub"}}, 60.0},
      {"a fix not yet settled, one read without it, then the target leaves the front: nothing",
       {{0, kBase}, {0.5, kTermFixed}, {0.9, kEmpty}}, {}, {started, left}, {}, 1.2, 1.1},
      {"the dictated word replaced, then a term typed after it, and Return: no fix",
       {{0, FocusedText::of("Открой гитхаб")}, {0.5, FocusedText::of("Открой кот")},
        {0.9, FocusedText::of("Открой кот потом GitLab")}},
       {{1.5, true}}, {started, expired}, {}, 60.0, kNever, false, Dictionary::knowsNothing,
       CorrectionWatcher::Timing::standard(), {}, kNever, 0, "гитхаб"},
      // Then the user clicks into another field (one read without the dictated words, at 1.0) and
      // holds the dictation key at 1.1.
      {"a settled fix, one read without it, then a new dictation: committed",
       {{0, kBase}, {0.3, kTermFixed}, {0.9, otherField}}, {}, {started, cancelled, committedLine},
       {{"гитхаб", "GitHub"}}, 1.1, kNever, false, Dictionary::knowsNothing, standard, {}, kNever, 0, kInserted, 1.1,
       HeldFix::commit},
      {"a settled fix, one read without it, then learning switched off: nothing",
       {{0, kBase}, {0.3, kTermFixed}, {0.9, otherField}}, {}, {started, cancelled}, {}, 1.1, kNever, false,
       Dictionary::knowsNothing, standard, {}, kNever, 0, kInserted, 1.1, HeldFix::drop},
      {"a fix not yet settled, one read without it, then a new dictation: nothing",
       {{0, kBase}, {0.5, kTermFixed}, {0.9, otherField}}, {}, {started, cancelled}, {}, 1.1, kNever, false,
       Dictionary::knowsNothing, standard, {}, kNever, 0, kInserted, 1.1, HeldFix::commit},
      {"a fix typed letter by letter over the dictated word after an older term, then Return: that fix",
       typedOverTheWord, typingKeys, {started, committedLine}, {{"гитхаб", "GitHub"}}, 1.5, kNever, false,
       Dictionary::knowsNothing, standard, {}, kNever, 0, "гитхаб"},
      {"a replacement pasted over the dictated word, a term last, then Return: no fix",
       {{0, FocusedText::of("Открой гитхаб")}, {0.5, FocusedText::of("Открой кот потом GitLab")}},
       {{0.5, false}, {1.5, true}}, {started, expired}, {}, 60.0, kNever, false, Dictionary::knowsNothing, standard,
       {}, kNever, 0, "гитхаб"},
      {"a replacement pasted over a lone dictated word, a term last, then Return: no fix",
       {{0, FocusedText::of("гитхаб")}, {0.5, FocusedText::of("кот GitLab")}}, {{0.5, false}, {1.5, true}},
       {started, expired}, {}, 60.0, kNever, false, Dictionary::knowsNothing, standard, {}, kNever, 0, "гитхаб"},
      {"a known pair is never committed and never logged",
       {{0, kBase}, {0.9, kTermFixed}, {2.9, kEmpty}}, {{1.5, true}}, {started, noFix}, {}, 3.2, kNever, true},
      {"a fix the gate rejects, then Return twice: the skip line once",
       {{0, kBase}, {0.9, kTypoFixed}, {2.9, kEmpty}}, {{1.5, true}, {2.5, true}},
       {started, skipped, noFix}, {}, 3.2, kNever, false, Dictionary::knowsBoth},
      {"Return, then a read shows a fix the gate rejects: the skip line once",
       {{0, kBase}, {1.55, kTypoFixed}, {2.9, kEmpty}}, {{1.5, true}, {2.5, true}},
       {started, skipped, noFix}, {}, 3.2, kNever, false, Dictionary::knowsBoth},
      {"a dictionary that does not know the new word lets the same fix through",
       {{0, kBase}, {0.9, kTypoFixed}}, {{1.5, true}}, {started, committedLine}, {{"кот", "код"}}, 1.5,
       kNever, false, Dictionary::knowsOld},
      {"with no dictionary every word counts as known: the fix is not learned",
       {{0, kBase}, {0.9, kTypoFixed}, {2.9, kEmpty}}, {{1.5, true}}, {started, skipped, noFix}, {}, 3.2,
       kNever, false, Dictionary::none},
      {"a Return before the baseline is dropped: the first watch read is 0.2 s after it",
       {{0, kEmpty}, {0.5, kBase}}, {{0.2, true}}, {started, expired}, {}, 60.6,
       kNever, false, Dictionary::knowsNothing, CorrectionWatcher::Timing::standard(), {0, 0.15, 0.3, 0.45, 0.6, 0.8, 1.0}},
      {"a key-down before the baseline counts for the key echo",
       {{0, kEmpty}, {0.5, kBase}, {0.65, kTermFixed}}, {{0.52, false}, {0.9, true}, {1.55, true}},
       {started, committedLine}, {{"гитхаб", "GitHub"}}, 1.65, kNever, false, Dictionary::knowsNothing, slowEcho},
      {"the first watch's read returns after a second start: it leaves the new watch running",
       {{0, kBase}, {0.9, kTermFixed}}, {{1.0, false}, {1.5, true}},
       {started, "Correction watch: cancelled", started, committedLine}, {{"гитхаб", "GitHub"}}, 1.5,
       kNever, false, Dictionary::knowsNothing, CorrectionWatcher::Timing::standard(), {0, 0.05, 0.35, 0.65, 0.95}, 0.05, 0.1},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    committed.clear();
    origin = clock.continuous();
    reader.reset(origin);
    reader.timeline = c.timeline;
    reader.duration = c.readDuration;
    reader.stubborn = c.readDuration > 0;
    leavesFrontAt = c.leavesFrontAt;
    knowsPair = c.knowsPair;
    dictionary = c.dictionary;
    watcher(c.timing);
    start(c.inserted);
    press(c.keys);
    if (c.restartAt != kNever) clock.schedule(origin + c.restartAt, executor, [this, &c] { start(c.inserted); });
    if (c.cancelAt != kNever) clock.schedule(origin + c.cancelAt, executor, [this, &c] { watcher_->cancel(c.cancelHeld); });
    const double ended = runUntilEnded(70);
    EXPECT_FALSE(watcher_->isWatching());
    // A Return reaches the loop at its next turn, at most one nap later.
    EXPECT_GE(ended, c.endsAt - 0.02);
    EXPECT_LE(ended, c.endsAt + CorrectionWatcher::kLongestNap + 0.01);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(committed, c.committed);
    if (!c.readsUntilOne.empty()) {
      std::vector<double> early;
      for (double at : reader.reads) {
        if (at < 1.0 + 0.005) early.push_back(std::round(at * 100) / 100);
      }
      EXPECT_EQ(early, c.readsUntilOne);
    }
    clock.advance(1);  // let the keys of a story that ended early fire into an idle watcher
    EXPECT_EQ(lines, c.lines) << "keys after the end leave no trace";
  }
}

// The field's states as the user types them, one every 0.1 s from 0.5 s on, with a key press
// for each; Return 0.4 s after the last.
Typing typed(const std::string& before, const std::vector<std::string>& states) {
  Typing t{{{0, FocusedText::of(before)}}, {}};
  double at = 0.5;
  for (const std::string& state : states) {
    t.timeline.emplace_back(at, FocusedText::of(state));
    t.keys.push_back({at, false});
    at += 0.1;
  }
  t.keys.push_back({at + 0.3, true});
  return t;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The field's states after others.
std::vector<std::string> then(std::vector<std::string> first, const std::vector<std::string>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// A field typed from `before` through `states` (see typed()), and the fixes the watch commits.
struct TypingStory {
  const char* name;
  std::string before;
  std::vector<std::string> states;
  Pairs committed;
};

// A fix typed beside the dictated word, a pause (the caret moved), then the old word deleted
// and Return: learned, for one-, three- and five-word dictations, whether the old word goes by
// Backspace, by Delete or selected by a double-click.
TEST_F(CorrectionWatcherTest, AFixTypedBesideTheWordThenTheOldWordDeletedIsCommitted) {
  const std::string head = "Открой ";
  const std::string tail = " сегодня после обеда.";
  const std::vector<std::string> dictations = {"гитхаб", "Открой гитхаб сегодня", "Открой гитхаб сегодня после обеда"};
  const std::vector<std::pair<const char*, std::vector<std::string>>> deletions = {
      {"Backspace", {"гитха", "гитх", "гит", "ги", "г", ""}},
      {"Delete", {"итхаб", "тхаб", "хаб", "аб", "б", ""}},
      {"a double-click and Delete", {""}},
  };
  for (const std::string& inserted : dictations) {
    for (const auto& [how, left] : deletions) {
      SCOPED_TRACE(inserted + ", " + how);
      std::vector<std::string> states;
      for (const std::string typing : {"G", "Gi", "Git", "GitH", "GitHu", "GitHub"}) {
        states.push_back(head + "гитхаб " + typing + tail);
      }
      for (int pause = 0; pause < 4; ++pause) states.push_back(states.back());
      for (const std::string& word : left) states.push_back(head + word + " GitHub" + tail);
      EXPECT_EQ(committedWhileTyping(inserted, typed(head + "гитхаб" + tail, states)),
                (std::vector<std::pair<std::string, std::string>>{{"гитхаб", "GitHub"}}))
          << ::testing::PrintToString(lines);
    }
  }
}

// Words that stood beside the dictation from the start: the dictated word deleted beside an
// older term and then an edit elsewhere before Return learns nothing; a fix pasted after the
// word, before an equal older word, then the word deleted, is learned.
TEST_F(CorrectionWatcherTest, WordsBesideTheDictationAreNeverItsFixButAnEqualPasteIs) {
  const std::string sentence = " Открой GitLab гитхаб сегодня";
  const std::string deleted = " Открой GitLab сегодня";
  // The word deleted (a double-click and Delete) and a pause: the watch reads the field so.
  const std::vector<std::string> wordDeleted(5, "Привет." + deleted);
  std::vector<std::string> greetingRetyped = then(wordDeleted, {"." + deleted});
  for (const std::string typed : {"З", "Зд", "Здр", "Здра", "Здрав", "Здравс", "Здравст", "Здравств", "Здравству",
                                  "Здравствуй"}) {
    greetingRetyped.push_back(typed + "." + deleted);
  }
  const std::string pages = "Открой гитхаб GitHub Pages";
  const std::string pasted = "Открой гитхаб GitHub GitHub Pages";
  const std::vector<TypingStory> stories = {
      {"the word deleted, the greeting retyped letter by letter", "Привет." + sentence, greetingRetyped, {}},
      {"the word deleted, words inserted earlier in the sentence", "Привет." + sentence,
       then(wordDeleted, {"Привет, друг." + deleted}), {}},
      {"the word deleted, a word typed before the field, then the fix where the word was",
       "Открой GitLab гитхаб сегодня",
       then(std::vector<std::string>(5, "Открой GitLab сегодня"),
            {"Ну, открой GitLab сегодня", "Ну, открой GitLab сегодня", "Ну, открой GitLab G сегодня",
             "Ну, открой GitLab GitHub сегодня"}),
       {{"гитхаб", "GitHub"}}},
      {"a fix pasted before an equal word, a pause, the word deleted", pages,
       {pasted, pasted, pasted, pasted, pasted, "Открой  GitHub GitHub Pages"}, {{"гитхаб", "GitHub"}}},
      {"the same at the field's start", "гитхаб GitHub",
       {"гитхаб GitHub GitHub", "гитхаб GitHub GitHub", "гитхаб GitHub GitHub", " GitHub GitHub"},
       {{"гитхаб", "GitHub"}}},
  };
  for (const TypingStory& story : stories) {
    SCOPED_TRACE(story.name);
    EXPECT_EQ(committedWhileTyping("гитхаб", typed(story.before, story.states)), story.committed)
        << ::testing::PrintToString(lines);
  }
}

// The user's own «GitLab» before the dictated word goes with it and comes back exactly as it
// stood (an undo, a Backspace that took a letter too many, the word typed again), then Return:
// nothing was written for the dictated word, nothing is learned. A fix put where the word was
// after a pause (pasted beside an equal older word, typed between repeated words, pasted with
// another word) is learned, also after such an undo.
TEST_F(CorrectionWatcherTest, AWordBackAsItStoodIsNoFixAndAFixPutIntoTheGapIs) {
  // The state held while the watch reads it a few times.
  const auto held = [](const std::string& state) { return std::vector<std::string>(4, state); };
  const std::vector<std::string> undo = then(held("Открой GitLab"), then(held("Открой"), held("Открой GitLab")));
  std::vector<std::string> overshoot;
  for (const std::string left : {"гитха", "гитх", "гит", "ги", "г"}) overshoot.push_back("Открой GitLab " + left);
  overshoot = then(overshoot, then(held("Открой GitLab "), then(held("Открой GitLa"), {"Открой GitLab"})));
  const std::vector<std::string> retyped =
      then(held("Открой "), {"Открой G", "Открой Gi", "Открой Git", "Открой GitL", "Открой GitLa", "Открой GitLab"});
  const Pairs gitHub = {{"гитхаб", "GitHub"}};
  const std::vector<TypingStory> stories = {
      {"an undo brings back the term deleted by mistake", "Открой GitLab гитхаб", undo, {}},
      {"a Backspace overshoot into the term, its letter typed again", "Открой GitLab гитхаб", overshoot, {}},
      {"the word and the term deleted, the term typed again letter by letter", "Открой GitLab гитхаб", retyped, {}},
      {"a Delete overshoot into the term after the word, its letter typed again", "Открой гитхаб GitLab",
       then(held("Открой  GitLab"), then(held("Открой itLab"), {"Открой GitLab"})), {}},
      {"an undo, then the fix typed where the word was", "Открой GitLab гитхаб",
       then(undo, {"Открой GitLab G", "Открой GitLab Git", "Открой GitLab GitHub"}), gitHub},
      {"a term equal to the one before the gap pasted into it", "Открой GitLab гитхаб сегодня",
       then(held("Открой GitLab  сегодня"), {"Открой GitLab GitLab сегодня"}), {{"гитхаб", "GitLab"}}},
      {"the fix typed letter by letter between repeated words", "да да гитхаб да да",
       then(held("да да  да да"), {"да да G да да", "да да Git да да", "да да GitH да да", "да да GitHub да да"}),
       gitHub},
      {"the fix and another word pasted into the gap", "Открой GitLab гитхаб сегодня",
       then(held("Открой GitLab  сегодня"), {"Открой GitLab GitHub и сегодня"}), gitHub},
  };
  for (const TypingStory& story : stories) {
    SCOPED_TRACE(story.name);
    EXPECT_EQ(committedWhileTyping("гитхаб", typed(story.before, story.states)), story.committed)
        << ::testing::PrintToString(lines);
  }
}

// The dictation inserted right after a copy of itself; the user fixes the copy dictated, letter
// by letter, and presses Return: that fix is learned. A fix of the other copy is none.
TEST_F(CorrectionWatcherTest, TheDictationTwiceInARowFixedAtTheCopyDictatedIsCommitted) {
  const std::string copy = "запушь код на гитхаб.";
  for (const bool second : {true, false}) {
    SCOPED_TRACE(second ? "the copy dictated" : "the other copy");
    std::vector<std::string> states;
    for (const std::string typing : {"G", "Gi", "Git", "GitH", "GitHu", "GitHub"}) {
      const std::string fixed = "запушь код на " + typing + ".";
      states.push_back(second ? copy + " " + fixed : fixed + " " + copy);
    }
    const Pairs expected = second ? Pairs{{"гитхаб", "GitHub"}} : Pairs{};
    EXPECT_EQ(committedWhileTyping("запушь код на гитхаб", typed(copy + " " + copy, states)), expected)
        << ::testing::PrintToString(lines);
  }
}

TEST_F(CorrectionWatcherTest, StartsAndCancels) {
  reader.timeline = {{0, kBase}};
  watcher();
  watcher_->cancel();
  EXPECT_TRUE(lines.empty()) << "cancelling with no watch running logs nothing";

  start("… , !");
  EXPECT_FALSE(watcher_->isWatching()) << "a text without words starts no watch";
  EXPECT_TRUE(lines.empty());

  start();
  start();
  EXPECT_EQ(lines, (std::vector<std::string>{"Correction watch: started", "Correction watch: cancelled",
                                             "Correction watch: started"}));
  start("… , !");
  EXPECT_FALSE(watcher_->isWatching());
  EXPECT_EQ(lines.back(), "Correction watch: cancelled") << "a wordless start still ends the running watch";

  start();
  clock.advance(0.5);
  watcher_->cancel();
  EXPECT_FALSE(watcher_->isWatching());
  const std::size_t logged = lines.size();
  const std::size_t reads = reader.reads.size();
  clock.advance(5);
  EXPECT_EQ(lines.size(), logged) << "a cancelled watch ends without a line of its own";
  EXPECT_EQ(reader.reads.size(), reads) << "and reads no more";
  EXPECT_EQ(lines.back(), "Correction watch: cancelled");
}

TEST_F(CorrectionWatcherTest, SpellingGateAskedOncePerDistinctFix) {
  // The same rejected fix shows in ten readings, then another fix of the same word.
  reader.timeline = {{0, kBase}, {0.9, kTypoFixed}, {2.9, field("мой кон любит гитхаб")}};
  dictionary = Dictionary::knowsBoth;
  watcher();
  start();
  clock.advance(2.8);
  EXPECT_EQ(dictionaryAsked, 1) << "ten readings of one fix, one question";
  clock.advance(1.0);
  EXPECT_EQ(dictionaryAsked, 2) << "a different fix is asked about again";
  EXPECT_TRUE(watcher_->isWatching());
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

TEST_F(CorrectionWatcherTest, HasBaselineOnceTheDictatedWordsAreFoundUntilTheWatchEnds) {
  // The field shows the dictation only from 0.4 s on.
  reader.timeline = {{0, field("другое")}, {0.4, kBase}};
  watcher();
  start();
  executor.runUntilIdle();
  EXPECT_FALSE(watcher_->hasBaseline());
  clock.advance(0.3);
  EXPECT_FALSE(watcher_->hasBaseline()) << "still looking for the dictated words";
  clock.advance(0.3);
  EXPECT_TRUE(watcher_->hasBaseline());
  watcher_->cancel();
  EXPECT_FALSE(watcher_->hasBaseline());
  start();
  EXPECT_FALSE(watcher_->hasBaseline()) << "a new watch looks again";
}

}  // namespace
}  // namespace tovik
