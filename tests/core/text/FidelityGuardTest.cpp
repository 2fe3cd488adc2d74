/*
 * Tests the guard that compares a candidate text with its source and accepts it or rejects it with
 * a reason. evaluate() is driven with whole texts, while its building blocks (tokenize,
 * wordSimilarity, newContentWords, looksLikeAssistantAnswer) are also called directly, so a
 * failing verdict can be traced to one step. Words are compared as normalized tokens, and a
 * vocabulary adds terms that do not count as new. The last tests cover the wording of reasons,
 * including under a C locale with a decimal comma.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/text/FidelityGuard.h"

namespace tovik {
namespace {

using Reason = FidelityGuard::Reason;
using Verdict = FidelityGuard::Verdict;
using Tokens = std::vector<std::string>;

// Default limits and no vocabulary. The guard is built on first use and then shared, which works
// because the tests only reach it as const.
const FidelityGuard& plainGuard() {
  static const FidelityGuard guard(FidelityGuard::Config(), Vocabulary::empty());
  return guard;
}

// What the guard without vocabulary says of each candidate for its source.
struct VerdictCase {
  const char* what;
  std::string source;
  std::string candidate;
  Verdict expected;
};

// The trace puts the case's name into a failure message, and EXPECT lets the remaining cases run
// after one fails.
void expectVerdicts(const std::vector<VerdictCase>& cases) {
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plainGuard().evaluate(c.source, c.candidate), c.expected);
  }
}

// Some cases break several rules at once, and the expected reason shows which check comes first.
// The text opening with "Sure" is also far too long, yet it is reported as an assistant answer;
// "abcdef" for "abcd" shares no word with its source, yet the length ratio is reported.
TEST(FidelityGuardTest, VerdictsFollowTheChecksInOrder) {
  // With the default limits, 6 / 4 = 1.5 exceeds the maximum of 1.3. Reversing five words leaves
  // the middle one in place, so four edits give 1 - 4/5 = 0.2, under the minimum of 0.6. One
  // ordinary new word is within the allowance, but a lone added «не» is rejected although its
  // similarity is 1 - 1/4 = 0.75.
  expectVerdicts({
      {"white space only", "что угодно", " \n\t\u00a0", Verdict::rejected(Reason::empty())},
      {"an assistant's opening", "напиши текст", "Sure, here is the text: напиши текст",
       Verdict::rejected(Reason::assistantAnswer())},
      {"an opening the source shares", "sure here is the text I wanted", "Sure, here is the text I wanted.",
       Verdict::accepted()},
      {"a stem opening", "мы обсудили план", "Вот очищенный вариант: мы обсудили план",
       Verdict::rejected(Reason::assistantAnswer())},
      {"a code fence", "код тут", "```код тут```", Verdict::rejected(Reason::assistantAnswer())},
      {"a code fence the source has", "```код тут```", "```код тут```", Verdict::accepted()},
      {"ratio 1.5", "abcd", "abcdef", Verdict::rejected(Reason::lengthRatio(1.5))},
      // Exactly 0.5 passes the length test; the similarity test then decides.
      {"ratio 0.5", "abcd", "ab", Verdict::rejected(Reason::lowSimilarity(0.0))},
      // An empty source counts as one character: ratio 1, no division by zero.
      {"an empty source", "", ".", Verdict::accepted()},
      {"capitals and punctuation", "привет как дела", "Привет, как дела?", Verdict::accepted()},
      {"ё written as е", "ещё раз проверим", "Еще раз проверим.", Verdict::accepted()},
      {"an added negation", "мы пойдём туда", "мы не пойдём туда", Verdict::rejected(Reason::newWords({"не"}))},
      {"one new word", "мы обсудили план на завтра", "мы снова обсудили план на завтра", Verdict::accepted()},
      {"two new words, in candidate order", "мы вчера обсудили план работы на завтра",
       "мы вчера снова обсудили весь план работы на завтра",
       Verdict::rejected(Reason::newWords({"снова", "весь"}))},
      {"an added don't", "we run the tests on the build server today", "we don't run the tests on the build server today",
       Verdict::rejected(Reason::newWords({"don", "t"}))},
      {"words reordered", "один два три четыре пять", "пять четыре три два один",
       Verdict::rejected(Reason::lowSimilarity(1.0 - 4.0 / 5.0))},
      {"punctuation only", "...", "!!!", Verdict::accepted()},
  });
}

TEST(FidelityGuardTest, ANegationAddedBesideOneAlreadyThereRejects) {
  // A set of words would see «не» in the source and let this through.
  EXPECT_EQ(plainGuard().evaluate("я не знаю, мы пойдём", "я не знаю, мы не пойдём"),
            Verdict::rejected(Reason::newWords({"не"})));
  EXPECT_EQ(plainGuard().evaluate("I do not know, we will go there", "I do not know, we will not go there"),
            Verdict::rejected(Reason::newWords({"not"})));
  // As many negations as the source has pass.
  EXPECT_EQ(plainGuard().evaluate("я не знаю, мы не пойдём", "Я не знаю, мы не пойдём."), Verdict::accepted());
  // The candidate has two more «нет» than the source, but the word is reported once. The empty
  // third argument means no allowed terms.
  EXPECT_EQ(FidelityGuard::newContentWords({"нет", "и", "нет"}, {"нет", "нет", "нет", "нет"}, {}), Tokens{"нет"})
      << "each word once";
}

TEST(FidelityGuardTest, VocabularyTermsAreNeverNewAndTheSourceGoesThroughTheReplacer) {
  Vocabulary vocabulary;
  vocabulary.entries.push_back({Uuid::random(), "Kubernetes", {"кубернетис", "кубер нетис"}});
  FidelityGuard::Config strict;
  // With no allowance, a single unknown word rejects. Under the default of one, the Docker case
  // below would pass and the test would not show what the vocabulary changes.
  strict.maxNewContentWords = 0;
  const FidelityGuard guard(strict, vocabulary);

  // Written forms and aliases are broken into lower-case words, so the two-word alias contributes
  // «кубер» and «нетис» separately.
  EXPECT_EQ(guard.allowedTerms(), (std::unordered_set<std::string>{"kubernetes", "кубернетис", "кубер", "нетис"}));
  // The source says the alias, the candidate the written form.
  EXPECT_EQ(guard.evaluate("запусти кубернетис сегодня", "Запусти Kubernetes сегодня."), Verdict::accepted());
  // Adding one word to these seven gives a similarity of 1 - 1/8 = 0.875 and keeps the length
  // ratio under 1.3. The two verdicts below therefore depend only on whether the added word is a
  // vocabulary term.
  const std::string source = "запусти тестовый сервер сегодня вечером после обеда";
  EXPECT_EQ(guard.evaluate(source, "запусти тестовый сервер Kubernetes сегодня вечером после обеда"),
            Verdict::accepted());
  EXPECT_EQ(guard.evaluate(source, "запусти тестовый сервер Docker сегодня вечером после обеда"),
            Verdict::rejected(Reason::newWords({"docker"})));
  EXPECT_EQ(guard.config(), strict);
}

// Anything that is neither a letter, a number nor a combining mark ends a token, so "3.5" gives
// two and an underscore or emoji separates words. Tokens are lower-cased and «ё» becomes «е», but
// "ß" is not expanded to "ss", so the two spellings of the German word stay different.
TEST(FidelityGuardTest, TokensAreRunsOfLettersAndNumbers) {
  struct Case {
    std::string text;
    Tokens expected;
  } cases[] = {
      {"Ещё, don't re-run 3.5", {"еще", "don", "t", "re", "run", "3", "5"}},
      {"", {}},
      {" ... !!! — ", {}},
      {"ЁЛКА ёлка", {"елка", "елка"}},
      {"привет👍мир_ok", {"привет", "мир", "ok"}},
      // A combining mark stays in its character, which is composed where it can be.
      {"cafe\u0301 naïve", {"caf\u00e9", "naïve"}},
      {"x\u0332y Мои\u0306", {"x\u0332y", "мой"}},
      {"Ⅻ глава, ٣٤ стр.", {"ⅻ", "глава", "٣٤", "стр"}},
      {"STRASSE Straße", {"strasse", "straße"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FidelityGuard::tokenize(c.text), c.expected);
  }
}

// Words are equal under canonical equivalence: a «й» or «ё» written as a letter and a
// combining mark is the same word as the composed one, on either side.
TEST(FidelityGuardTest, ComposedAndDecomposedWordsAreTheSameWords) {
  const std::string nfc = "мой край, её дом";
  const std::string nfd = "мои\u0306 краи\u0306, ее\u0308 дом";
  // Three of the four words in nfd carry combining marks. Compared without composing, they would
  // all differ from nfc, and the similarity would be 1 - 3/4 = 0.25, a rejection. Replacing «дом»
  // by «сад» passes as one new word with a similarity of 0.75, while «ох» and «ух» together exceed
  // the allowance.
  expectVerdicts({
      {"both composed", nfc, "Мой край, её дом.", Verdict::accepted()},
      {"a decomposed candidate", nfc, "Мои\u0306 краи\u0306, ее\u0308 дом.", Verdict::accepted()},
      {"a decomposed source", nfd, "Мой край, её дом.", Verdict::accepted()},
      {"both decomposed", nfd, nfd + ".", Verdict::accepted()},
      {"a decomposed candidate with a new negation", nfc, "Мои\u0306 край, не её дом.",
       Verdict::rejected(Reason::newWords({"не"}))},
      {"a decomposed candidate with another word", nfc, "Мои\u0306 краи\u0306, её сад.",
       Verdict::accepted()},
      {"a decomposed candidate with two new words", "мой край и её дом у моря", "мои\u0306 край ох и её дом ух у моря",
       Verdict::rejected(Reason::newWords({"ох", "ух"}))},
  });

  Vocabulary vocabulary;
  // The alias is stored decomposed and spoken composed, while the written form is stored composed
  // and appears decomposed in the candidate. Both sides must be normalized for the match, and the
  // zero allowance lets no leftover word slip by.
  vocabulary.entries.push_back({Uuid::random(), "Йода", {"и\u0306ода бот"}});
  FidelityGuard::Config strict;
  strict.maxNewContentWords = 0;
  const FidelityGuard guard(strict, vocabulary);
  EXPECT_EQ(guard.evaluate("спроси йода бот", "Спроси И\u0306ода."), Verdict::accepted())
      << "aliases and written forms are composed too";
}

// The score is 1 minus the number of word edits divided by the longer word count. Two empty lists
// count as equal, which avoids dividing by zero. A swap of neighbours costs two edits, hence 1 -
// 2/3, and two insertions into a list that ends up with four words give 0.5. Letters inside a word
// do not matter: "kitten" and "sitting" are simply one substitution out of two words.
TEST(FidelityGuardTest, WordSimilarityIsAnEditDistanceOverWords) {
  EXPECT_EQ(FidelityGuard::wordSimilarity({}, {}), 1.0);
  EXPECT_EQ(FidelityGuard::wordSimilarity(FidelityGuard::tokenize("…!"), FidelityGuard::tokenize("?! —")), 1.0);
  EXPECT_EQ(FidelityGuard::wordSimilarity({"a"}, {}), 0.0);
  EXPECT_EQ(FidelityGuard::wordSimilarity({}, {"a"}), 0.0);
  EXPECT_EQ(FidelityGuard::wordSimilarity({"a", "b", "c"}, {"a", "b", "c"}), 1.0);
  EXPECT_DOUBLE_EQ(FidelityGuard::wordSimilarity({"a", "b", "c"}, {"a", "c", "b"}), 1.0 - 2.0 / 3.0) << "order matters";
  EXPECT_DOUBLE_EQ(FidelityGuard::wordSimilarity({"a", "b"}, {"a", "x", "b", "y"}), 0.5);
  EXPECT_DOUBLE_EQ(FidelityGuard::wordSimilarity({"kitten", "sat"}, {"sitting", "sat"}), 0.5);
}

// A candidate word counts as known when it shares a long enough beginning with a source word: at
// least four characters and 60 %. «тестов» and «тесты» share four of at most six characters, so
// they match. "run" is too short to vouch for "running", and «переписка» and «перевозчик» share
// only «пере», four of ten. The same rule lets 2024 pass beside 20245.
TEST(FidelityGuardTest, NewContentSkipsStopWordsAllowedTermsShortNumbersAndStems) {
  struct Case {
    const char* what;
    std::string source;
    std::string candidate;
    Tokens expected;
  } cases[] = {
      {"stop words", "план готов", "и план же готов, it is", {}},
      {"a number of two digits", "встреча в пятницу", "встреча в пятницу 42", {}},
      {"a number of four digits", "встреча в пятницу", "встреча в пятницу 2024", {"2024"}},
      {"a number sharing a stem", "отчёт за 20245", "отчёт за 2024", {}},
      {"a changed ending", "пять тестов", "пять тесты", {}},
      {"a stem under four characters", "we run", "we running", {"running"}},
      {"a common run under 60 %", "переписка", "перевозчик", {"перевозчик"}},
      {"duplicates once", "план", "план новый новый новый", {"новый"}},
      {"an empty candidate", "план", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FidelityGuard::newContentWords(FidelityGuard::tokenize(c.source), FidelityGuard::tokenize(c.candidate),
                                             {}),
              c.expected);
  }
  // «план» is in the source and "zeta" is allowed, so nothing is left; the source does not need to
  // hold an allowed term.
  EXPECT_EQ(FidelityGuard::newContentWords({"план"}, {"план", "zeta"}, {"zeta"}), Tokens{}) << "allowed terms";
}

// Only the beginning of the candidate is tested, as a plain prefix, so "Surely" matches the
// opening "Sure". When the source begins the same way, capitals and punctuation aside, the speaker
// said it and the opening does not count.
TEST(FidelityGuardTest, AnAssistantOpeningCountsOnlyWhenTheSourceLacksIt) {
  EXPECT_TRUE(FidelityGuard::looksLikeAssistantAnswer("Конечно! Вот исправленный текст: привет", "привет"));
  EXPECT_TRUE(FidelityGuard::looksLikeAssistantAnswer("Surely this works", "this works")) << "starts, not words";
  EXPECT_TRUE(FidelityGuard::looksLikeAssistantAnswer("As an AI, I cannot", "cannot"));
  EXPECT_FALSE(FidelityGuard::looksLikeAssistantAnswer("Конечно, приду.", "конечно приду"));
  EXPECT_FALSE(FidelityGuard::looksLikeAssistantAnswer("Я приду, конечно.", "я приду конечно"));
  EXPECT_FALSE(FidelityGuard::looksLikeAssistantAnswer("Sorry, I'm late", "SORRY I'm late"));
  EXPECT_FALSE(FidelityGuard::looksLikeAssistantAnswer("a `` b ` c", "a b c")) << "only three backticks in a row";
}

// Compiles a locale whose decimal separator is a comma into a private folder (the machine
// need not have one installed) and makes it the C library's numeric locale.
class CommaDecimalLocale {
 public:
  CommaDecimalLocale() {
    // mkdtemp fills in the X's in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/tovik-locale-XXXXXX";
    if (const char* made = mkdtemp(pattern)) folder_ = made;
    const std::filesystem::path source = folder_ / "comma.src";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before localedef reads it.
    std::ofstream(source) << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                             "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n";
    // localedef warns about the categories left out (status 1) and writes the locale anyway.
    const std::string command = "localedef -c -i '" + source.string() + "' -f ANSI_X3.4-1968 '" +
                                (folder_ / "comma").string() + "' >/dev/null 2>&1";
    [[maybe_unused]] const int status = std::system(command.c_str());
    // LOCPATH must be set before setlocale, because that is where the C library then looks for
    // "comma". If loading fails, the numeric locale stays as it was, and the test notices through
    // decimalPoint().
    setenv("LOCPATH", folder_.c_str(), 1);
    std::setlocale(LC_NUMERIC, "comma");
  }
  ~CommaDecimalLocale() {
    // The locale is process-wide, so it goes back to "C" for the tests that follow, before its
    // files are deleted. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  static std::string decimalPoint() { return std::localeconv()->decimal_point; }

 private:
  std::filesystem::path folder_;
};

TEST(FidelityGuardTest, DescriptionsWriteNumbersWithAFullStopWhateverTheLocale) {
  // The object must stay alive for the whole test, as its destructor restores the full stop.
  const CommaDecimalLocale locale;
  ASSERT_EQ(CommaDecimalLocale::decimalPoint(), ",") << "the comma locale could not be built (package locales)";
  char printed[16];
  // Proves that printf-style formatting really follows the comma locale here; otherwise the full
  // stops expected below would prove nothing.
  std::snprintf(printed, sizeof printed, "%.2f", 1.5);
  ASSERT_STREQ(printed, "1,50") << "the C library now writes a comma";

  const Verdict verdict = plainGuard().evaluate("abcd", "abcdef");
  EXPECT_EQ(verdict.reason(), "length ratio 1.50 out of range");
  // 5/12 is 0.41666…, so this also shows rounding to two decimals rather than cutting off, which
  // would give 0.41.
  EXPECT_EQ(Reason::lowSimilarity(5.0 / 12.0).description(), "word similarity 0.42 too low");
}

TEST(FidelityGuardTest, VerdictsAndReasonsDescribeThemselves) {
  EXPECT_TRUE(Verdict::accepted().isAccepted());
  EXPECT_EQ(Verdict::accepted().reason(), std::nullopt);
  // The two texts differ only for new words: the description lists them, while the log description
  // gives just their number, so words from the user's text stay out of it.
  struct Case {
    Reason reason;
    std::string description;
    std::string logDescription;
  } cases[] = {
      {Reason::lengthRatio(0.25), "length ratio 0.25 out of range", "length ratio 0.25 out of range"},
      {Reason::lowSimilarity(0.5), "word similarity 0.50 too low", "word similarity 0.50 too low"},
      {Reason::newWords({"снова", "весь"}), "new content words: снова, весь", "new content words \u00d72"},
      {Reason::newWords({"не"}), "new content words: не", "new content words \u00d71"},
      {Reason::empty(), "empty output", "empty output"},
      {Reason::assistantAnswer(), "looks like an assistant answer", "looks like an assistant answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const Verdict verdict = Verdict::rejected(c.reason);
    EXPECT_FALSE(verdict.isAccepted());
    // reason() is an optional, and an empty one would not equal the string, so this also checks
    // that a rejection carries a reason.
    EXPECT_EQ(verdict.reason(), c.description);
    EXPECT_EQ(c.reason.logDescription(), c.logDescription);
  }
  // The numbers in the tests above rest on these defaults: length ratio from 0.5 to 1.3,
  // similarity of at least 0.6, and one new word allowed. Changing one shifts verdicts there.
  EXPECT_EQ(FidelityGuard::Config(), (FidelityGuard::Config{0.5, 1.3, 0.6, 1}));
}

}  // namespace
}  // namespace tovik
