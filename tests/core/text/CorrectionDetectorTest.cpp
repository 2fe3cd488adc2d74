#include "core/text/CorrectionDetector.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "tests/core/text/WordWindowSearchReference.h"

namespace tovik {

// Failures show the observation, not its bytes.
void PrintTo(const CorrectionObservation& o, std::ostream* out) {
  static const char* const kinds[] = {"candidate", "unchanged", "noCandidate", "vanished"};
  *out << kinds[static_cast<int>(o.kind)];
  if (o.candidate) *out << " «" << o.candidate->oldText << "» → «" << o.candidate->newText << "»";
}

namespace {

using Kind = CorrectionObservation::Kind;
using Token = CorrectionDetector::Token;

CorrectionDetector detectorFor(const std::string& inserted) {
  std::optional<CorrectionDetector> detector = CorrectionDetector::make(inserted);
  if (!detector) throw std::runtime_error("no words in «" + inserted + "»");
  return *detector;
}

TEST(CorrectionDetectorTest, TextsWithoutWordsGiveNoDetector) {
  EXPECT_FALSE(CorrectionDetector::make(""));
  EXPECT_FALSE(CorrectionDetector::make("… !"));
  EXPECT_TRUE(CorrectionDetector::make("… a"));
}

TEST(CorrectionDetectorTest, Tokenizer) {
  struct Case {
    std::string text;
    std::vector<Token> tokens;
  };
  const std::vector<Case> cases = {
      {"Ёлка, don't-stop 'quoted' 3.14.",
       {{"Ёлка", "елка"}, {"don't-stop", "don't-stop"}, {"quoted", "quoted"}, {"3.14", "3.14"}}},
      {"e-mail snake_case index.html it’s", {{"e-mail", "e-mail"}, {"snake_case", "snake_case"},
                                             {"index.html", "index.html"}, {"it’s", "it’s"}}},
      {"a - b --c d--e f.", {{"a", "a"}, {"b", "b"}, {"c", "c"}, {"d", "d"}, {"e", "e"}, {"f", "f"}}},
      {"ПРИВЕТ, Мир!", {{"ПРИВЕТ", "привет"}, {"Мир", "мир"}}},
      // Decomposed text (as accessibility may deliver it) gives the composed word.
      {"Е\u0308ж и\u0306од", {{"Ёж", "еж"}, {"йод", "йод"}}},
      // Marks stay with their letter; a prepended sign joins the digit after it into one
      // character that is no number.
      {"x\u0332y हिंदी z", {{"x\u0332y", "x\u0332y"}, {"हिंदी", "हिंदी"}, {"z", "z"}}},
      {"\u0600123 abc", {{"23", "23"}, {"abc", "abc"}}},
      // A character ends after a control: a letter that would extend the one before it
      // starts a word of its own after a line break, a tab or a soft hyphen.
      {"abc\n\uFF9Edef a\t\u0E33b c\u00AD\u0EB3 \r\n\uFF9F",
       {{"abc", "abc"}, {"\uFF9Edef", "\uFF9Edef"}, {"a", "a"}, {"\u0E33b", "\u0E33b"}, {"c", "c"},
        {"\u0EB3", "\u0EB3"}, {"\uFF9F", "\uFF9F"}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(CorrectionDetector::tokenize(c.text), c.tokens) << c.text;
}

TEST(CorrectionDetectorTest, SentenceStarts) {
  const std::vector<std::pair<std::string, std::set<std::size_t>>> cases = {
      {"Привет. как дела? хорошо", {0, 1, 3}},
      {"3.14 test", {0}},
      {"Ну… да", {0, 1}},
      {"Стоп!  «Новая» фраза, (ещё) одна", {0, 1}},
      {"...", {0}},
  };
  for (const auto& [text, starts] : cases) EXPECT_EQ(CorrectionDetector::sentenceStartsIn(text), starts) << text;
  EXPECT_EQ(detectorFor("гитхаб. Это мой! репо").sentenceStarts(), (std::set<std::size_t>{0, 1, 3}));
}

TEST(CorrectionDetectorTest, TheBaselineIsTheLastOccurrence) {
  CorrectionDetector detector = detectorFor("foo bar");
  EXPECT_FALSE(detector.hasBaseline());
  EXPECT_EQ(detector.observe("foo bar"), CorrectionObservation::vanished()) << "no baseline yet";
  EXPECT_FALSE(detector.captureBaseline("foo"));
  EXPECT_FALSE(detector.captureBaseline(""));

  ASSERT_TRUE(detector.captureBaseline("foo bar foo bar"));
  EXPECT_EQ(detector.anchor(), (CorrectionDetector::Anchor{2, "bar", std::nullopt}));
  EXPECT_FALSE(detector.captureBaseline("baz qux quux"));
  EXPECT_EQ(detector.anchor(), (CorrectionDetector::Anchor{2, "bar", std::nullopt})) << "a failed capture keeps it";
  ASSERT_TRUE(detector.captureBaseline("Начало FOO Bar ёлка"));
  EXPECT_EQ(detector.anchor(), (CorrectionDetector::Anchor{1, "начало", "елка"}));
}

TEST(CorrectionDetectorTest, AllowedCostGrowsWithTheInsertedWords) {
  const std::vector<std::pair<std::size_t, std::size_t>> cases = {{1, 1}, {2, 1}, {3, 2}, {5, 2}, {6, 3}, {20, 3}};
  for (const auto& [words, cost] : cases) EXPECT_EQ(CorrectionDetector::allowedCost(words), cost) << words;
}

struct ObservationCase {
  const char* name;
  std::string inserted;
  std::string baseline;
  std::string field;
  CorrectionObservation expected;
};

// One word said `count` times, each followed by a space.
std::string repeated(const std::string& word, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += word + " ";
  return text;
}

const std::vector<ObservationCase>& observationCases() {
  // As many «да» as the reader returns at most (20,000 characters).
  const std::string readersLimit = repeated("да", 6'666);
  const std::string longDictation = repeated("да", 39) + "гитхаб";
  static const std::vector<ObservationCase> cases = {
      {"a term fixed mid-sentence", "я люблю гитхаб очень", "я люблю гитхаб очень", "я люблю GitHub очень",
       CorrectionObservation::found({"гитхаб", "GitHub", false})},
      {"the first word begins a sentence", "гитхаб. Это", "гитхаб. Это", "GitHub. Это",
       CorrectionObservation::found({"гитхаб", "GitHub", true})},
      {"two words become one", "x гит хаб y", "x гит хаб y", "x GitHub y",
       CorrectionObservation::found({"гит хаб", "GitHub", false})},
      {"words added after", "раз два три", "раз два три", "раз два три четыре", CorrectionObservation::unchanged()},
      {"words added before", "раз два три", "раз два три", "ноль, раз два три", CorrectionObservation::unchanged()},
      {"a word only added", "один два три четыре пять шесть", "один два три четыре пять шесть",
       "один два три новое четыре пять шесть", CorrectionObservation::noCandidate()},
      {"four words changed in case", "раз два три четыре пять", "раз два три четыре пять",
       "раз ДВА ТРИ ЧЕТЫРЕ ПЯТЬ", CorrectionObservation::noCandidate()},
      {"two words swapped", "x гит хаб y", "x гит хаб y", "x хаб гит y", CorrectionObservation::noCandidate()},
      {"a word deleted", "я люблю гитхаб очень", "я люблю гитхаб очень", "я люблю очень",
       CorrectionObservation::noCandidate()},
      {"no vocabulary fix", "кот спит на диване", "кот спит на диване", "собака спит на диване",
       CorrectionObservation::noCandidate()},
      {"four adjacent words replaced", "a b c d e f g h", "a b c d e f g h", "a b w x y z g h",
       CorrectionObservation::vanished()},
      {"a word alone, both neighbours changed", "гитхаб", "слева гитхаб справа", "иначе гитхаб прочее",
       CorrectionObservation::vanished()},
      {"a word alone, one neighbour kept", "гитхаб", "слева гитхаб справа", "слева GitHub прочее",
       CorrectionObservation::found({"гитхаб", "GitHub", true})},  // an inserted text's first word starts a sentence
      {"four words need no neighbours", "раз два три четыре", "a раз два три четыре b", "c раз два три четыре d",
       CorrectionObservation::unchanged()},
      {"the pair alone", "привет мир", "начало привет мир конец", "привет мир", CorrectionObservation::vanished()},
      {"the pair with more after", "привет мир", "начало привет мир конец", "начало привет мир конец и ещё",
       CorrectionObservation::unchanged()},
      {"an empty field", "привет мир", "привет мир", " ... ", CorrectionObservation::vanished()},
      {"decomposed field text, unchanged", "ёжик и гитхаб", "е\u0308жик и гитхаб", "е\u0308жик и гитхаб",
       CorrectionObservation::unchanged()},
      {"decomposed field text, fixed", "ёжик и гитхаб", "е\u0308жик и гитхаб", "е\u0308жик и GitHub",
       CorrectionObservation::found({"гитхаб", "GitHub", false})},
      {"ё written as е while fixing a term", "ещё раз гитхаб", "ещё раз гитхаб", "еще раз GitHub",
       CorrectionObservation::found({"гитхаб", "GitHub", false})},
      {"ё written as е beside the fix, in capitals", "Ёжик и гитхаб", "Ёжик и гитхаб", "Ежик и GitHub",
       CorrectionObservation::found({"гитхаб", "GitHub", false})},
      {"nothing but ё written as е: a change, but no fix", "ещё раз", "ещё раз", "еще раз",
       CorrectionObservation::noCandidate()},
      {"nothing but е written as ё", "Елка и еж", "Елка и еж", "Ёлка и ёж", CorrectionObservation::noCandidate()},
      {"the dictation twice, the copy at the anchor fixed", "раз два три гитхаб",
       "раз два три гитхаб и снова раз два три гитхаб", "раз два три гитхаб и снова раз два три GitHub",
       CorrectionObservation::found({"гитхаб", "GitHub", false})},
      {"the dictation twice, the copy at the anchor fixed and moved", "раз два три гитхаб",
       "раз два три гитхаб и снова раз два три гитхаб", "раз два три гитхаб и снова опять раз два три GitHub",
       CorrectionObservation::found({"гитхаб", "GitHub", false})},
      {"the dictation twice, the other copy fixed", "раз два три гитхаб",
       "раз два три гитхаб и снова раз два три гитхаб", "раз два три GitHub и снова раз два три гитхаб",
       CorrectionObservation::unchanged()},
      // Two words where one was, in one reading: as well a word typed before a fix as a paste over
      // the dictated word. The word at the dictation's place is taken, as when «Это GitHub» is
      // typed over it; typed before it, then fixed, the fix is seen (readings in turn, below).
      {"two words over a one-word dictation in one reading", "гитхаб", "гитхаб", "Это GitHub",
       CorrectionObservation::noCandidate()},
      {"two words over a one-word dictation in a sentence in one reading", "гитхаб", "открой гитхаб сейчас",
       "открой это GitHub сейчас", CorrectionObservation::noCandidate()},
      {"a paste over the dictated word, a term last", "гитхаб", "Открой гитхаб", "Открой кот потом GitLab",
       CorrectionObservation::noCandidate()},
      {"a paste over a lone dictated word, a term last", "гитхаб", "гитхаб", "кот GitLab",
       CorrectionObservation::noCandidate()},
      // A term the user typed long before, beside the same neighbour as the dictated word.
      {"the first letter of a fix over the dictated word, a term beside the same neighbour before it", "гитхаб",
       "Я залил код в GitLab, а потом в гитхаб", "Я залил код в GitLab, а потом в G",
       CorrectionObservation::noCandidate()},
      // The dictated word deleted beside a term that stood there from the start: the term is the
      // one window left that keeps a neighbour, but a word the field held untouched beside the
      // dictation is never its fix (a fix typed beside it is another matter: below).
      {"the dictated word deleted after a term", "гитхаб", "Открой GitLab гитхаб", "Открой GitLab",
       CorrectionObservation::noCandidate()},
      {"the dictated word deleted with its neighbour, a term beside the same neighbour before it", "гитхаб",
       "в GitLab и в гитхаб сейчас", "в GitLab и в", CorrectionObservation::noCandidate()},
      {"a word typed after a one-word dictation", "гитхаб", "гитхаб", "GitHub это",
       CorrectionObservation::found({"гитхаб", "GitHub", true})},
      {"a word typed before a one-word dictation, no fix", "гитхаб", "гитхаб", "Это репозиторий",
       CorrectionObservation::noCandidate()},
      // A field that merely repeats one word is searched to its end.
      {"a term fixed after one word said over and over", "гитхаб", readersLimit + "гитхаб", readersLimit + "GitHub",
       CorrectionObservation::found({"гитхаб", "GitHub", true})},
      {"a term fixed at the end of a dictation of one word said over and over, after more of it", longDictation,
       repeated("да", 2'961) + longDictation, repeated("да", 3'000) + "GitHub",
       CorrectionObservation::found({"гитхаб", "GitHub", false})},
      {"a term replaced by no fix before one word said over and over", "гитхаб", "гитхаб " + readersLimit,
       "кот " + readersLimit, CorrectionObservation::noCandidate()},
  };
  return cases;
}

TEST(CorrectionDetectorTest, Observations) {
  for (const ObservationCase& c : observationCases()) {
    CorrectionDetector detector = detectorFor(c.inserted);
    ASSERT_TRUE(detector.captureBaseline(c.baseline)) << c.name;
    const CorrectionObservation seen = detector.observe(c.field);
    EXPECT_EQ(seen, c.expected) << c.name;
    if (seen.candidate && c.expected.candidate) {
      EXPECT_EQ(seen.candidate->atSentenceStart, c.expected.candidate->atSentenceStart) << c.name;
    }
  }
}

const std::string kTermBefore = "Я залил код в GitLab, а потом в гитхаб";

// The field of kTermBefore with each of these in place of the dictated word.
std::vector<std::string> afterTheTerm(const std::vector<std::string>& typed) {
  std::vector<std::string> readings;
  for (const std::string& word : typed) readings.push_back("Я залил код в GitLab, а потом в " + word);
  return readings;
}

// Readings one after another, as the watch makes them: what the last one gives.
TEST(CorrectionDetectorTest, ReadingsInTurn) {
  struct Case {
    const char* name;
    std::string inserted;
    std::string baseline;
    std::vector<std::string> readings;
    CorrectionObservation last;
  };
  const std::vector<Case> cases = {
      {"the dictated word replaced, then a word typed after it", "гитхаб", "Открой гитхаб",
       {"Открой кот", "Открой кот потом GitLab"}, CorrectionObservation::noCandidate()},
      {"the dictated word replaced, then a word typed after it, alone in the field", "гитхаб", "гитхаб",
       {"кот", "кот GitLab"}, CorrectionObservation::noCandidate()},
      {"the dictated word replaced, then a word typed after it letter by letter", "гитхаб", "гитхаб",
       {"кот", "кот G", "кот Gi", "кот Git", "кот GitL", "кот GitLab"}, CorrectionObservation::noCandidate()},
      {"the dictated word replaced, then a word typed after it, two-word dictation", "Открой гитхаб",
       "Открой гитхаб", {"Открой кот", "Открой кот потом GitLab"}, CorrectionObservation::noCandidate()},
      {"a word typed before the dictated word, then its fix", "гитхаб", "гитхаб", {"Это гитхаб", "Это GitHub"},
       CorrectionObservation::found({"гитхаб", "GitHub", true})},
      {"a word typed after the dictated word, then its fix", "гитхаб", "гитхаб", {"гитхаб это", "GitHub это"},
       CorrectionObservation::found({"гитхаб", "GitHub", true})},
      {"the fix typed after the dictated word, which is then deleted", "гитхаб", "Открой гитхаб",
       {"Открой гитхаб GitHub", "Открой GitHub"}, CorrectionObservation::found({"гитхаб", "GitHub", true})},
      {"a fix typed letter by letter over the dictated word, a term beside the same neighbour before it", "гитхаб",
       kTermBefore, afterTheTerm({"G", "Gi", "Git", "GitH", "GitHu", "GitHub"}),
       CorrectionObservation::found({"гитхаб", "GitHub", true})},
      {"the dictated word deleted letter by letter, then the fix typed, a term before it", "гитхаб", kTermBefore,
       afterTheTerm({"гитха", "гитх", "гит", "ги", "г", "", "G", "Gi", "Git", "GitHub"}),
       CorrectionObservation::found({"гитхаб", "GitHub", true})},
      {"no fix typed over the dictated word, a term before it", "гитхаб", kTermBefore,
       afterTheTerm({"к", "ко", "кот"}), CorrectionObservation::noCandidate()},
      {"the dictated word deleted with its neighbour, then the fix typed, a term before it", "гитхаб",
       "в GitLab и в гитхаб сейчас", {"в GitLab и в", "в GitLab и в G", "в GitLab и в Git", "в GitLab и в GitHub"},
       CorrectionObservation::found({"гитхаб", "GitHub", true})},
      {"the dictated word deleted after a term, then the fix typed", "гитхаб", "Открой GitLab гитхаб",
       {"Открой GitLab", "Открой GitLab G", "Открой GitLab GitHub"},
       CorrectionObservation::found({"гитхаб", "GitHub", true})},
      {"a paste over the dictated word, a term last, read again", "гитхаб", "Открой гитхаб",
       {"Открой кот потом GitLab", "Открой кот потом GitLab"}, CorrectionObservation::noCandidate()},
  };
  for (const Case& c : cases) {
    CorrectionDetector detector = detectorFor(c.inserted);
    ASSERT_TRUE(detector.captureBaseline(c.baseline)) << c.name;
    CorrectionObservation seen = CorrectionObservation::vanished();
    for (const std::string& reading : c.readings) seen = detector.observe(reading);
    EXPECT_EQ(seen, c.last) << c.name;
  }
}

// A detector copied, or assigned over one that read a longer field, reads on as the one it came
// from: what the readings learned travels with it, the last reading's buffers do not.
TEST(CorrectionDetectorTest, ACopyReadsOnAsTheDetectorItCameFrom) {
  CorrectionDetector original = detectorFor("гитхаб");
  ASSERT_TRUE(original.captureBaseline(kTermBefore));
  std::string longField;
  for (int i = 0; i < 500; ++i) longField += "слово" + std::to_string(i) + " ";
  CorrectionDetector assigned = detectorFor("слово499");
  ASSERT_TRUE(assigned.captureBaseline(longField));
  ASSERT_EQ(assigned.observe(longField), CorrectionObservation::unchanged());
  const std::vector<std::string> readings = afterTheTerm({"гитха", "г", "", "G", "Git", "GitHub"});
  for (const std::string& reading : readings) {
    CorrectionDetector copied = original;
    assigned = original;
    const CorrectionObservation seen = original.observe(reading);
    EXPECT_EQ(copied.observe(reading), seen) << reading;
    EXPECT_EQ(assigned.observe(reading), seen) << reading;
    EXPECT_EQ(copied.anchor(), original.anchor()) << reading;
  }
  EXPECT_EQ(original.observe(readings.back()), CorrectionObservation::found({"гитхаб", "GitHub", true}));
}

// Readings one after another from a baseline: what each gives (where it matters) and where the
// last one puts the dictation (where that matters).
struct ReadingsStory {
  const char* name;
  std::string inserted;
  std::string baseline;
  std::vector<std::pair<std::string, std::optional<CorrectionObservation>>> readings;
  std::optional<std::size_t> anchor = std::nullopt;
};

void expectEachReading(const std::vector<ReadingsStory>& stories) {
  for (const ReadingsStory& story : stories) {
    CorrectionDetector detector = detectorFor(story.inserted);
    ASSERT_TRUE(detector.captureBaseline(story.baseline)) << story.name;
    for (const auto& [reading, expected] : story.readings) {
      const CorrectionObservation seen = detector.observe(reading);
      if (expected) {
        EXPECT_EQ(seen, *expected) << story.name << ": " << reading;
      }
    }
    if (story.anchor) {
      EXPECT_EQ(detector.anchor()->index, *story.anchor) << story.name;
    }
  }
}

// Words the field held beside the dictation at the baseline are followed through every reading,
// also the readings in which the dictated word is found deleted: an edit made afterwards
// elsewhere in the field never turns such a word into the fix. And where a change could stand
// in more than one place (a word pasted beside an equal word), no word it may have covered
// counts as one that stood there. Each reading's observation, and where the last one puts the
// dictation.
TEST(CorrectionDetectorTest, WordsBesideTheDictationAreFollowedThroughEveryReading) {
  using Case = ReadingsStory;
  const CorrectionObservation none = CorrectionObservation::noCandidate();
  const CorrectionObservation same = CorrectionObservation::unchanged();
  const CorrectionObservation gitHub = CorrectionObservation::found({"гитхаб", "GitHub", true});
  const std::string pages = "Открой гитхаб GitHub Pages";
  const std::vector<Case> cases = {
      {"the word deleted beside a term, then the field's first word edited", "гитхаб",
       "Привет. Открой GitLab гитхаб сегодня",
       {{"Привет. Открой GitLab сегодня", none}, {"Здравствуй. Открой GitLab сегодня", none}}},
      {"the word deleted beside a term, then words inserted earlier in the sentence", "гитхаб",
       "Привет. Открой GitLab гитхаб сегодня",
       {{"Привет. Открой GitLab сегодня", none}, {"Привет, друг. Открой GitLab сегодня", none}}},
      {"the word deleted beside a term, the greeting retyped letter by letter", "гитхаб",
       "Привет. Открой GitLab гитхаб сегодня",
       {{"Привет. Открой GitLab сегодня", none}, {". Открой GitLab сегодня", none},
        {"З. Открой GitLab сегодня", none}, {"Здрав. Открой GitLab сегодня", none},
        {"Здравствуй. Открой GitLab сегодня", none}}},
      {"the word deleted beside a term, a word typed before the field, then the fix where the word was", "гитхаб",
       "Открой GitLab гитхаб сегодня",
       {{"Открой GitLab сегодня", none}, {"Ну, открой GitLab сегодня", none},
        {"Ну, открой GitLab GitHub сегодня", gitHub}},
       3},
      {"the word deleted beside a term at the field's end, then a word typed before it", "гитхаб",
       "Открой GitLab гитхаб", {{"Открой GitLab", none}, {"Ну, открой GitLab", none}}},
      // One of two equal terms deleted: the one left stood there either way.
      {"one of two equal terms beside the word deleted, then the word", "гитхаб", "Открой GitLab GitLab гитхаб",
       {{"Открой GitLab гитхаб", same}, {"Открой GitLab", none}, {"Ну, открой GitLab", none}}},
      {"the fix pasted before an equal word, then the word deleted", "гитхаб", pages,
       {{"Открой гитхаб GitHub GitHub Pages", same}, {"Открой GitHub GitHub Pages", gitHub}}, 1},
      {"the same at the field's start", "гитхаб", "гитхаб GitHub",
       {{"гитхаб GitHub GitHub", same}, {"GitHub GitHub", gitHub}}, 0},
      {"two words pasted before the same two", "гитхаб", pages,
       {{"Открой гитхаб GitHub Pages GitHub Pages", same}, {"Открой GitHub Pages GitHub Pages", gitHub}}, 1},
      {"the fix typed letter by letter before an equal word, then the word deleted", "гитхаб", pages,
       {{"Открой гитхаб G GitHub Pages", same}, {"Открой гитхаб Git GitHub Pages", same},
        {"Открой гитхаб GitHub GitHub Pages", same}, {"Открой GitHub GitHub Pages", gitHub}}, 1},
      // Of two equal words, one typed and one there before, one deleted: the field is back as it
      // stood, and then reads as if the dictated word alone had been deleted.
      {"the fix typed before an equal word, one of the two deleted, then the word", "гитхаб", pages,
       {{"Открой гитхаб Git GitHub Pages", same}, {"Открой гитхаб GitHub GitHub Pages", same},
        {"Открой гитхаб GitHub Pages", same}, {"Открой GitHub Pages", none}}, 1},
      {"the fix pasted before another word, then the word deleted", "гитхаб", "Открой гитхаб сайт",
       {{"Открой гитхаб GitHub сайт", same}, {"Открой GitHub сайт", gitHub}}, 1},
  };
  expectEachReading(cases);
}

using Readings = std::vector<std::pair<std::string, std::optional<CorrectionObservation>>>;

// A word the field held beside the dictation at the baseline that goes and comes back exactly
// as it stood (an undo, a Backspace or Delete that took a letter too many and the letter typed
// again, the word typed again letter by letter) is that word untouched, never the dictation's
// fix: the field then reads as it did right after the dictated word was deleted. A fix typed
// afterwards where the word was still is one.
TEST(CorrectionDetectorTest, AWordBackAsItStoodAtTheBaselineIsNoFix) {
  const CorrectionObservation none = CorrectionObservation::noCandidate();
  const CorrectionObservation same = CorrectionObservation::unchanged();
  const CorrectionObservation gitHub = CorrectionObservation::found({"гитхаб", "GitHub", true});
  const std::optional<CorrectionObservation> any;  // a reading on the way: whatever it gives
  const std::string atTheEnd = "Открой GitLab гитхаб";
  const std::string midField = "Открой GitLab гитхаб сегодня";
  const Readings undoAtTheEnd = {{"Открой GitLab", none}, {"Открой", none}, {"Открой GitLab", none}};
  const Readings undoMidField = {
      {"Открой GitLab сегодня", none}, {"Открой сегодня", none}, {"Открой GitLab сегодня", none}};
  Readings overshootAtTheEnd;
  for (const std::string left : {"гитха", "гитх", "гит", "ги", "г"}) {
    overshootAtTheEnd.emplace_back("Открой GitLab " + left, any);
  }
  overshootAtTheEnd.insert(overshootAtTheEnd.end(),
                           {{"Открой GitLab ", none}, {"Открой GitLa", any}, {"Открой GitLab", none}});
  // The story, then the fix typed where the dictated word was.
  const auto thenTheFix = [&](Readings readings, const std::string& tail) {
    readings.emplace_back("Открой GitLab G" + tail, any);
    readings.emplace_back("Открой GitLab GitHub" + tail, gitHub);
    return readings;
  };
  const std::vector<ReadingsStory> stories = {
      {"an undo brings back the term deleted by mistake after the word, at the field's end", "гитхаб", atTheEnd,
       undoAtTheEnd},
      {"an undo in mid-field", "гитхаб", midField, undoMidField},
      {"a Backspace overshoot into the term, its letter typed again, at the field's end", "гитхаб", atTheEnd,
       overshootAtTheEnd},
      {"a Backspace overshoot in mid-field", "гитхаб", midField,
       {{"Открой GitLab гитх сегодня", any}, {"Открой GitLab г сегодня", any}, {"Открой GitLab  сегодня", none},
        {"Открой GitLab сегодня", none}, {"Открой GitLa сегодня", any}, {"Открой GitLab сегодня", none}}},
      {"a Delete overshoot into the term after the word, its letter typed again", "гитхаб", "Открой гитхаб GitLab",
       {{"Открой итхаб GitLab", any}, {"Открой хаб GitLab", any}, {"Открой б GitLab", any}, {"Открой  GitLab", none},
        {"Открой GitLab", none}, {"Открой itLab", any}, {"Открой GitLab", none}}},
      {"the word and the term deleted, the term typed again letter by letter", "гитхаб", atTheEnd,
       {{"Открой GitLab ", none}, {"Открой ", none}, {"Открой G", any}, {"Открой Git", any}, {"Открой GitLa", any},
        {"Открой GitLab", none}}},
      {"the term typed again letter by letter, then the word deleted", "гитхаб", atTheEnd,
       {{"Открой G гитхаб", any}, {"Открой Git гитхаб", any}, {"Открой GitLab гитхаб", same}, {"Открой GitLab", none}}},
      // The fix is gone again with one of two equal words: what is left is the field as it stood
      // without the dictated word.
      {"the fix pasted before an equal word, the word deleted, then one of the two equal words", "гитхаб",
       "Открой гитхаб GitHub Pages",
       {{"Открой гитхаб GitHub GitHub Pages", same}, {"Открой GitHub GitHub Pages", gitHub},
        {"Открой GitHub Pages", none}}},
      {"the same with the equal word before the dictated one", "гитхаб", "GitHub гитхаб",
       {{"GitHub GitHub гитхаб", same}, {"GitHub гитхаб", same}, {"GitHub", none}}},
      {"an undo, then the fix typed where the word was", "гитхаб", atTheEnd, thenTheFix(undoAtTheEnd, ""), 2},
      {"an undo in mid-field, then the fix typed where the word was", "гитхаб", midField,
       thenTheFix(undoMidField, " сегодня"), 2},
      {"a Backspace overshoot, its letter typed again, then the fix", "гитхаб", atTheEnd,
       thenTheFix(overshootAtTheEnd, ""), 2},
  };
  expectEachReading(stories);
}

// The dictated word deleted (a reading sees the gap), then words put where it was: they stand at
// the dictation's place, so the first of them is read against the dictated word, also when the
// word after the gap keeps a neighbour of the dictation's (an equal older word before the gap,
// repeated words around it). As with a paste over the word, of two words put there the first is
// read.
TEST(CorrectionDetectorTest, WordsPutIntoTheGapOfTheDeletedWordAreAtItsPlace) {
  const CorrectionObservation none = CorrectionObservation::noCandidate();
  const CorrectionObservation gitHub = CorrectionObservation::found({"гитхаб", "GitHub", true});
  const CorrectionObservation gitLab = CorrectionObservation::found({"гитхаб", "GitLab", true});
  const std::optional<CorrectionObservation> any;
  const std::string midField = "Открой GitLab гитхаб сегодня";
  const std::vector<ReadingsStory> stories = {
      {"a term equal to the one before the gap pasted into it", "гитхаб", midField,
       {{"Открой GitLab сегодня", none}, {"Открой GitLab GitLab сегодня", gitLab}}, 2},
      {"the fix typed letter by letter between repeated words", "гитхаб", "да да гитхаб да да",
       {{"да да да да", none}, {"да да G да да", none}, {"да да Git да да", any}, {"да да GitHub да да", gitHub}}, 2},
      {"the fix and another word pasted into the gap in mid-field", "гитхаб", midField,
       {{"Открой GitLab сегодня", none}, {"Открой GitLab GitHub и сегодня", gitHub}}, 2},
      {"the fix and another word pasted into the gap at the field's end", "гитхаб", "Открой GitLab гитхаб",
       {{"Открой GitLab", none}, {"Открой GitLab GitHub Actions", gitHub}}, 2},
      {"the fix pasted into the gap at the field's start", "гитхаб", "гитхаб и GitLab",
       {{"и GitLab", none}, {"GitHub и GitLab", gitHub}}, 0},
      {"a word and the fix pasted into the gap", "гитхаб", midField,
       {{"Открой GitLab сегодня", none}, {"Открой GitLab это GitHub сегодня", none}}, 2},
  };
  expectEachReading(stories);
}

// The same two rules with other edits standing elsewhere in the field, made before, between or
// after the steps: each reading is aligned with the baseline however many places changed, so a
// term beside the dictation that stands as it stood is never the fix, and a word the user typed
// beside the dictation never takes its place. Also a term typed elsewhere that equals the one
// beside the dictation, and a letter of the term deleted too many beside a gap already seen.
TEST(CorrectionDetectorTest, WordsBackAsTheyStoodAndFixesInTheGapHoldWhateverElseWasEdited) {
  const CorrectionObservation none = CorrectionObservation::noCandidate();
  const CorrectionObservation gitHub = CorrectionObservation::found({"гитхаб", "GitHub", true});
  const std::optional<CorrectionObservation> any;
  const std::vector<ReadingsStory> stories = {
      {"words typed at the end, the word and the term after it deleted, an undo", "гитхаб",
       "Открой гитхаб GitLab сегодня",
       {{"Открой гитхаб GitLab сегодня утром", any}, {"Открой  GitLab сегодня утром", none},
        {"Открой   сегодня утром", none}, {"Открой  GitLab сегодня утром", none}}},
      {"words typed at the start, a Delete overshoot into the term after the word, words typed at the end", "гитхаб",
       "Открой гитхаб GitLab сегодня",
       {{"Ну, открой гитхаб GitLab сегодня", any}, {"Ну, открой хаб GitLab сегодня", any},
        {"Ну, открой  GitLab сегодня", none}, {"Ну, открой GitLab сегодня", none}, {"Ну, открой itLab сегодня", none},
        {"Ну, открой GitLab сегодня", none}, {"Ну, открой GitLab сегодня утром", none}}},
      {"the term typed elsewhere too, a word before the dictated one, the word deleted, the term deleted and undone, "
       "the fix pasted",
       "гитхаб", "код потом гитхаб Gitea открой",
       {{"код Gitea потом гитхаб Gitea открой", any}, {"код Gitea потом вот гитхаб Gitea открой", any},
        {"код Gitea потом вот  Gitea открой", none}, {"код Gitea потом вот   открой", none},
        {"код Gitea потом вот  Gitea открой", none}, {"код Gitea потом вот GitHub Gitea открой", gitHub}},
       4},
      {"a word typed before the dictated one, the word deleted, the fix pasted into the gap", "гитхаб",
       "Открой гитхаб сегодня",
       {{"Открой вот гитхаб сегодня", any}, {"Открой вот  сегодня", none}, {"Открой вот GitHub сегодня", gitHub}}, 2},
      {"a word typed after the dictated one, the word deleted, words typed at the start, the fix typed into the gap",
       "гитхаб", "Открой гитхаб",
       {{"Открой гитхаб сегодня", any}, {"Открой  сегодня", none}, {"Ну, открой  сегодня", none},
        {"Ну, открой G сегодня", any}, {"Ну, открой GitHub сегодня", gitHub}},
       2},
      {"a Delete overshoot into the term, then the fix typed before it, glued to it until the space", "гитхаб",
       "Открой гитхаб GitLab",
       {{"Открой  GitLab", none}, {"Открой GitLab", none}, {"Открой itLab", none}, {"Открой GitLab", none},
        {"Открой GGitLab", any}, {"Открой GitHubGitLab", any}, {"Открой GitHub GitLab", gitHub}},
       1},
  };
  expectEachReading(stories);
}

// A common way to correct: the fix typed beside the dictated word, a reading of both, then the
// old word deleted. Dictations of one, three and five words in the same sentence, the old word
// deleted by Backspace from its end, by Delete from its start, or selected by a double-click
// and deleted at once.
TEST(CorrectionDetectorTest, AFixTypedBesideTheWordThenTheOldWordDeletedIsTheFix) {
  const std::string head = "Открой ";
  const std::string tail = " сегодня после обеда";
  const std::vector<std::pair<const char*, std::string>> dictations = {
      {"one word", "гитхаб"}, {"three words", "Открой гитхаб сегодня"}, {"five words", "Открой гитхаб сегодня после обеда"}};
  const std::vector<std::pair<const char*, std::vector<std::string>>> deletions = {
      {"Backspace", {"гитха", "гитх", "гит", "ги", "г", ""}},
      {"Delete", {"итхаб", "тхаб", "хаб", "аб", "б", ""}},
      {"a double-click and Delete", {""}},
  };
  for (const auto& [words, inserted] : dictations) {
    for (const auto& [how, leftOfTheFix] : deletions) {
      CorrectionDetector detector = detectorFor(inserted);
      ASSERT_TRUE(detector.captureBaseline(head + "гитхаб" + tail + "."));
      std::vector<std::string> readings;
      for (const std::string typed : {"G", "Git", "GitHub"}) readings.push_back(head + "гитхаб " + typed + tail + ".");
      readings.push_back(readings.back());  // the caret moved to the old word
      for (const std::string& left : leftOfTheFix) readings.push_back(head + left + " GitHub" + tail + ".");
      CorrectionObservation seen = CorrectionObservation::vanished();
      for (const std::string& reading : readings) seen = detector.observe(reading);
      const std::string name = std::string(words) + ", " + how;
      EXPECT_EQ(seen, CorrectionObservation::found({"гитхаб", "GitHub", false})) << name;
      EXPECT_EQ(detector.anchor()->index, inserted == "гитхаб" ? 1u : 0u) << name;
    }
  }
}

// The dictation inserted right after a copy of itself (the field read the same words before):
// the fix of the second copy, the one dictated, is the fix, also with more edited in the same
// reading; a fix at the copy not dictated is not.
TEST(CorrectionDetectorTest, TheDictationTwiceInARowIsFixedAtTheCopyDictated) {
  struct Case {
    const char* name;
    std::string inserted;
    std::string field;
    CorrectionObservation expected;
    std::size_t anchor;
  };
  const std::string four = "запушь код на гитхаб";
  const std::string five = "я люблю гитхаб очень сильно";
  const std::vector<Case> cases = {
      {"four words, the second copy fixed", four, "запушь код на гитхаб. запушь код на GitHub.",
       CorrectionObservation::found({"гитхаб", "GitHub", false}), 4},
      {"five words, the second copy fixed", five, "я люблю гитхаб очень сильно. я люблю GitHub очень сильно.",
       CorrectionObservation::found({"гитхаб", "GitHub", false}), 5},
      {"four words, the second copy fixed and a word typed after it", four,
       "запушь код на гитхаб. запушь код на GitHub. Готово", CorrectionObservation::found({"гитхаб", "GitHub", false}),
       4},
      {"five words, the second copy fixed and a word typed before both", five,
       "Итак: я люблю гитхаб очень сильно. я люблю GitHub очень сильно.",
       CorrectionObservation::found({"гитхаб", "GitHub", false}), 6},
      {"four words, both copies edited, the first to another term", four,
       "запушь код на GitLab. запушь код на GitHub.", CorrectionObservation::found({"гитхаб", "GitHub", false}), 4},
      {"four words, only the first copy fixed", four, "запушь код на GitHub. запушь код на гитхаб.",
       CorrectionObservation::unchanged(), 4},
  };
  for (const Case& c : cases) {
    CorrectionDetector detector = detectorFor(c.inserted);
    ASSERT_TRUE(detector.captureBaseline(c.inserted + ". " + c.inserted + ".")) << c.name;
    EXPECT_EQ(detector.observe(c.field), c.expected) << c.name;
    EXPECT_EQ(detector.anchor()->index, c.anchor) << c.name;
  }
}

TEST(CorrectionDetectorTest, TheAnchorFollowsTheWordsAndStaysWhenTheyVanish) {
  CorrectionDetector detector = detectorFor("раз два три четыре");
  ASSERT_TRUE(detector.captureBaseline("x раз два три четыре y"));
  EXPECT_EQ(detector.observe("новый текст перед: раз два три четыре"), CorrectionObservation::unchanged());
  EXPECT_EQ(detector.anchor(), (CorrectionDetector::Anchor{3, "x", "y"})) << "neighbours stay those of the baseline";
  EXPECT_EQ(detector.observe("совсем другое"), CorrectionObservation::vanished());
  EXPECT_EQ(detector.anchor()->index, 3u);
}

struct NearestCase {
  const char* name;
  std::string baseline;
  std::string field;
  std::size_t chosen;
  CorrectionObservation seen = CorrectionObservation::unchanged();
};

const std::string kFourWords = "раз два три четыре";

const std::vector<NearestCase>& nearestCases() {
  const std::string& words = kFourWords;
  static const std::vector<NearestCase> cases = {
      {"nearer the later", "п п п п п п " + words, words + " п п " + words, 6},
      {"nearer the earlier", words + " п п п п п п", words + " п п п п п " + words, 0},
      // The change covers the dictation's place: the copies are as near where it was found.
      {"equal distance: the one that ends first", "п п п п " + words + " п", words + " п п п п " + words, 0},
      {"words typed before the dictation move its place", "п п п п " + words, words + " п п п п " + words, 8},
      // The change starts at the dictation's place (the second copy there replaced, a copy put
      // after): a window within the allowed cost of the place, here the first copy's last two
      // words, beats the exact copies away from it.
      {"a window at the place beats exact copies away from it", words + " " + words + " п",
       words + " п п п п " + words, 2, CorrectionObservation::noCandidate()},
  };
  return cases;
}

TEST(CorrectionDetectorTest, AmongEqualOccurrencesTheOneNearestTheAnchorWins) {
  for (const NearestCase& c : nearestCases()) {
    CorrectionDetector detector = detectorFor(kFourWords);
    ASSERT_TRUE(detector.captureBaseline(c.baseline)) << c.name;
    EXPECT_EQ(detector.observe(c.field), c.seen) << c.name;
    EXPECT_EQ(detector.anchor()->index, c.chosen) << c.name;
  }
}

WordWindowSearch::Keys keysOf(const std::vector<Token>& tokens) {
  WordWindowSearch::Keys keys;
  for (const Token& t : tokens) keys.push_back(t.key);
  return keys;
}

// Where the search puts the inserted words in this reading of the field is where the plain
// full-table search put them, looked for at the place or from where they were last found.
void expectTheReferenceWindow(const CorrectionDetector& detector, const std::string& field, const std::string& name) {
  const std::vector<Token> tokens = CorrectionDetector::tokenize(field);
  const WordWindowSearch::Keys inserted = keysOf(detector.inserted());
  const WordWindowSearch::Keys keys = keysOf(tokens);
  const std::size_t cost = CorrectionDetector::allowedCost(inserted.size());
  for (const bool placeKnown : {false, true}) {
    const WordWindowSearch::Context context{detector.anchor()->index, detector.anchor()->left,
                                           detector.anchor()->right, placeKnown};
    const auto found = WordWindowSearch::find(inserted, keys, cost, context);
    EXPECT_EQ(found, testing::referenceWindowSearch(inserted, keys, cost, context)) << name;
  }
}

TEST(CorrectionDetectorTest, EveryObservationFindsTheWindowTheFullTablesFound) {
  for (const ObservationCase& c : observationCases()) {
    CorrectionDetector detector = detectorFor(c.inserted);
    ASSERT_TRUE(detector.captureBaseline(c.baseline)) << c.name;
    expectTheReferenceWindow(detector, c.field, c.name);
  }
  for (const NearestCase& c : nearestCases()) {
    CorrectionDetector detector = detectorFor(kFourWords);
    ASSERT_TRUE(detector.captureBaseline(c.baseline)) << c.name;
    expectTheReferenceWindow(detector, c.field, c.name);
  }
  CorrectionDetector detector = detectorFor(kFourWords);
  ASSERT_TRUE(detector.captureBaseline("x раз два три четыре y"));
  for (const std::string field : {"новый текст перед: раз два три четыре", "совсем другое", "раз два три", "x y"}) {
    expectTheReferenceWindow(detector, field, field);
    detector.observe(field);
  }
}

TEST(CorrectionDetectorTest, VocabularyFix) {
  struct Case {
    std::string oldText;
    std::string newText;
    bool fix;
  };
  const std::vector<Case> cases = {
      {"iphone", "iPhone", true},
      {"github", "Github", false},
      {"Iphone", "iPhone", false},
      {"гитхаб", "G", false},
      {std::string(39, 'g') + "h", std::string(40, 'g'), true},
      {std::string(40, 'g') + "h", std::string(41, 'g'), false},  // a new text over 40 characters
      {"гитхаб", "GitHub", true},
      {"гит хаб", "GitHub", true},
      {"Ёжик", "ежик", false},
      {"пандас", "pandas", false},
      {"GitHub", "GitHub", false},
      {"кот", "1234", false},
      {"кот", "собака", false},
      {"кубернетис", "Kubernetes", true},
      {"кот", "код", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CorrectionDetector::isVocabularyFix(c.oldText, c.newText), c.fix) << c.oldText << " → " << c.newText;
  }
}

TEST(CorrectionDetectorTest, SpellingGate) {
  const std::unordered_set<std::string> dictionary = {"кот",    "код",     "Иванов",  "Иваново",
                                                      "Петров", "Сидоров", "москва", "Москва"};
  const CorrectionDetector::KnownWord known = [&](const std::string& w) { return dictionary.contains(w); };
  struct Case {
    std::string oldText;
    std::string newText;
    bool atSentenceStart;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"гитхаб", "GitHub", true, true},      // another script
      {"москва", "Москва", true, true},      // letter case only
      {"кот", "код", false, false},          // a known word without a capital
      {"кот", "кодик", false, true},         // an unknown word
      {"кот", "код2", false, true},          // a number
      {"кот", "коД", false, true},           // an inner capital
      {"Петров", "Сидоров", false, true},    // one name for another, mid-sentence
      {"Петров", "Сидоров", true, false},    // the same at a sentence start
      {"Иванов", "Иваново", false, false},   // only the ending changed
      {"петров", "Сидоров", false, false},   // the old text has no capital
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CorrectionDetector::passesSpellingGate(c.oldText, c.newText, c.atSentenceStart, known), c.passes)
        << c.oldText << " → " << c.newText << (c.atSentenceStart ? " at a sentence start" : "");
  }

  std::vector<std::string> asked;
  const CorrectionDetector::KnownWord recording = [&](const std::string& w) {
    asked.push_back(w);
    return w != "Сидоров";
  };
  EXPECT_TRUE(CorrectionDetector::passesSpellingGate("Иван Петров", "Пётр Сидоров Иванов", false, recording));
  EXPECT_EQ(asked, (std::vector<std::string>{"Пётр", "Сидоров"})) << "words as written, until one decides";

  EXPECT_FALSE(CorrectionDetector::isVocabularyFix("кот", "код", known));
  EXPECT_TRUE(CorrectionDetector::isVocabularyFix("гитхаб", "GitHub", known));

  EXPECT_FALSE(CorrectionDetector::needsSpellingGate("гитхаб", "GitHub"));
  EXPECT_FALSE(CorrectionDetector::needsSpellingGate("Москва", "москва"));
  EXPECT_TRUE(CorrectionDetector::needsSpellingGate("кот", "код"));
}

TEST(CorrectionDetectorTest, CandidatesCompareByTheirTextsCanonically) {
  const CorrectionCandidate a{"гитхаб", "GitHub", false};
  const CorrectionCandidate b{"гитхаб", "GitHub", true};
  const CorrectionCandidate decomposed{"е\u0308ж", "GitHub", false};
  const CorrectionCandidate composed{"ёж", "GitHub", false};
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<CorrectionCandidate>{}(a), std::hash<CorrectionCandidate>{}(b));
  EXPECT_EQ(decomposed, composed);
  EXPECT_EQ(std::hash<CorrectionCandidate>{}(decomposed), std::hash<CorrectionCandidate>{}(composed));
  EXPECT_NE(a, (CorrectionCandidate{"гитхаб", "Github", false}));
  EXPECT_NE(CorrectionObservation::found(a), CorrectionObservation::noCandidate());
}

}  // namespace
}  // namespace tovik
