/*
 * Checks how vocabulary terms become prompt tokens: which terms are kept, in what order, in which
 * language's framing and within what budget. The table test compares each row with hand-ordered
 * terms encoded through the same sentence builder and tokenizer, then fills one builder's cache
 * past its limit. The second test skips tokens and looks at the order of the merged terms
 * directly.
 */
#include "speech/PromptBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/text/Vocabulary.h"
#include "speech/WhisperPrompt.h"
#include "tests/speech/ScriptedModels.h"

namespace tovik::speech {
namespace {

using testing::bundleTokenizer;

std::vector<int> encoded(const std::vector<std::string>& terms, const std::string& language) {
  return bundleTokenizer().encode(WhisperPrompt::sentence(terms, language));
}

TEST(PromptTest, FramingSelectionOrderingBudgetAndCache) {
  const std::vector<std::string> terms = {"Docker", "Товик"};
  struct Case {
    std::string name;
    PromptBuilder::Settings settings;
    std::vector<std::string> vocabulary;
    std::optional<std::string> requested;
    std::vector<std::string> candidates;
    PromptBuilder::Prompts expected;
  };
  // The reverse of the input order: the term outside the glossary goes before the core one.
  const auto ruTokens = encoded({"Товик", "Docker"}, "ru");
  // A budget that would hold the first and the third term; the second ends the selection.
  const auto budget = static_cast<int>(encoded({"Товик", "Go"}, "en").size());
  // Settings read as vocabulary prompt on, token budget, prioritised, custom text. The expected
  // value is the overall prompt, then the prompts by candidate language. With no language
  // requested, en+ru uses the Russian frame even for "en", while en+de gives each language its
  // own.
  const Case cases[] = {
      {"auto en+ru frames in Russian", {}, terms, std::nullopt, {"en", "ru"},
       {ruTokens, {{"en", ruTokens}, {"ru", ruTokens}}}},
      {"auto en+de", {}, terms, std::nullopt, {"en", "de"},
       {encoded({"Товик", "Docker"}, "de"),
        {{"en", encoded({"Товик", "Docker"}, "en")}, {"de", encoded({"Товик", "Docker"}, "de")}}}},
      {"requested language: no per-language prompts", {}, terms, "en", {"en"},
       {encoded({"Товик", "Docker"}, "en"), {}}},
      {"selection trims and drops repeats and empties", {}, {" Docker ", "docker", "", " \n"}, "en", {"en"},
       {encoded({"Docker"}, "en"), {}}},
      {"own term, core term in core spelling, other glossary term", {}, {"kotlin", "DOCKER", "Товик"}, "en", {"en"},
       {encoded({"Товик", "Docker", "kotlin"}, "en"), {}}},
      {"budget stops at the first term that does not fit", {true, budget, true, std::nullopt},
       {"Товик", "Переоснащённость многоступенчатая", "Go"}, "en", {"en"}, {encoded({"Товик"}, "en"), {}}},
      {"no budget, no vocabulary prompt", {true, 0, true, std::nullopt}, terms, "en", {"en"}, {{}, {}}},
      {"vocabulary prompt off", {false, 223, true, std::nullopt}, terms, std::nullopt, {"en", "ru"}, {{}, {}}},
      {"custom prompt of spaces encodes one space", {true, 223, true, std::string("   ")}, terms, std::nullopt,
       {"en", "ru"}, {bundleTokenizer().encode(" "), {}}},
      {"unordered when not prioritised", {true, 223, false, std::nullopt}, terms, "ru", {"ru"},
       {encoded({"Docker", "Товик"}, "ru"), {}}},
  };
  for (const auto& c : cases) {
    // A new builder for each row, so no cached tokens carry over from the one before.
    PromptBuilder builder(c.settings);
    EXPECT_EQ(builder.prompts(c.vocabulary, c.requested, c.candidates, bundleTokenizer()), c.expected) << c.name;
  }

  PromptBuilder builder({});
  // Sixteen different terms make sixteen keys, which fills the cache exactly.
  for (int i = 0; i < 16; ++i) builder.cachedPromptTokens({"term" + std::to_string(i)}, "en", bundleTokenizer());
  EXPECT_EQ(builder.cacheSize(), 16u);
  builder.cachedPromptTokens({"term0"}, "en", bundleTokenizer());
  EXPECT_EQ(builder.cacheSize(), 16u) << "a cached key is only looked up";
  // The seventeenth key does not push out a single old one: the cache is emptied and holds just
  // this entry, so the size drops from 16 to 1.
  builder.cachedPromptTokens({"term16"}, "en", bundleTokenizer());
  EXPECT_EQ(builder.cacheSize(), 1u);
  EXPECT_TRUE(builder.isCached({"term16"}, "en"));

  // The literal pins the wording, with its leading space and the French space before the colon.
  // The rows above build their expectations with the same function, so they would not notice a
  // change in it.
  EXPECT_EQ(WhisperPrompt::sentence({"A", "B"}, "fr"), " Termes : A, B.");
  EXPECT_EQ(WhisperPrompt::framingLanguage(std::nullopt, {"en"}), "en");
}

// A term of the user's whose alias the glossary also knows is the user's own and leads the
// prompt; the glossary's term stays among the others.
TEST(PromptTest, TheUsersTermLeadsBesideTheGlossarys) {
  const Vocabulary mine{{{Uuid::random(), "Cuber", {"кубер"}}}};
  const auto ordered = WhisperPrompt::prioritize(Vocabulary::defaultDeveloperGlossary().merging(mine).terms());
  // Stops the test here when the list is empty, since front() on an empty vector is undefined.
  ASSERT_FALSE(ordered.empty());
  EXPECT_EQ(ordered.front(), "Cuber");
  EXPECT_NE(std::find(ordered.begin(), ordered.end(), "Kubernetes"), ordered.end());
}

}  // namespace
}  // namespace tovik::speech
