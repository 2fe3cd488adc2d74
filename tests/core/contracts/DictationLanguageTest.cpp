/*
 * Pins how system language tags, stored codes and the older single-language setting turn into a
 * set of dictation languages. Codes must match exactly, while tags may differ in case and carry a
 * region. The resulting sets come out in one fixed order without duplicates, and English stands in
 * when nothing usable is left. The tests of the system's preferred languages depend on the process
 * environment, and one of them changes LANGUAGE and puts it back.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>

#include <cstdlib>

#include "core/contracts/Contracts.h"
#include "core/support/JsonCoding.h"
#include "core/contracts/DictationLanguage.h"

namespace tovik {
namespace {

using L = DictationLanguage;
using Set = std::vector<DictationLanguage>;
using Tags = std::vector<std::string>;

TEST(DictationLanguageTest, CodesAreExactAndCaseSensitive) {
  EXPECT_EQ(dictationLanguage("pt"), L::pt);
  EXPECT_EQ(dictationLanguage("auto"), L::automatic);
  for (const char* bad : {"RU", " ru", "", "it"}) EXPECT_FALSE(dictationLanguage(bad)) << bad;
  for (L language : DictationLanguages::allCases) EXPECT_EQ(dictationLanguage(code(language)), language);
}

TEST(DictationLanguageTest, JsonIsTheCode) {
  EXPECT_EQ(nlohmann::json(L::automatic).dump(), "\"auto\"");
  EXPECT_EQ(nlohmann::json::parse("\"de\"").get<L>(), L::de);
  // A string that is no code and a value of the wrong JSON type fail with the same error type.
  EXPECT_THROW(nlohmann::json::parse("\"it\"").get<L>(), DecodingError);
  EXPECT_THROW(nlohmann::json::parse("3").get<L>(), DecodingError);
}

TEST(DictationLanguagesTest, CodeOfATag) {
  // The code is the first non-empty part between "-" or "_", in lower case: "-en" gives "en" and
  // "--" gives nothing. "auto" is a valid code but names no language, so as a tag it gives nothing
  // too.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"en-US", "en"}, {"pt_BR", "pt"}, {"RU", "ru"}, {"-en", "en"}, {"en", "en"},
      {"zh-Hans-CN", std::nullopt}, {"auto", std::nullopt}, {"", std::nullopt}, {"--", std::nullopt}};
  for (const auto& [tag, expected] : cases) EXPECT_EQ(DictationLanguages::codeOf(tag), expected) << tag;
}

TEST(DictationLanguagesTest, DefaultSetAlwaysHoldsEnglish) {
  EXPECT_EQ(DictationLanguages::defaultSet({"ru-RU"}), (Set{L::en, L::ru}));
  // The input order does not matter: English comes last in the list but first in the set.
  EXPECT_EQ(DictationLanguages::defaultSet({"de-DE", "fr-FR", "en-GB"}), (Set{L::en, L::de, L::fr}));
  EXPECT_EQ(DictationLanguages::defaultSet({}), (Set{L::en}));
  // Japanese is not offered and is dropped, which leaves only English.
  EXPECT_EQ(DictationLanguages::defaultSet({"ja-JP"}), (Set{L::en}));
}

TEST(DictationLanguagesTest, SanitizeMigrateAndLegacy) {
  // Automatic is not a language, so it is removed, and the set left empty becomes English.
  EXPECT_EQ(DictationLanguages::sanitize({L::automatic}), (Set{L::en}));
  EXPECT_EQ(DictationLanguages::sanitize({}), (Set{L::en}));
  EXPECT_EQ(DictationLanguages::sanitize({L::ru, L::en, L::ru}), (Set{L::en, L::ru}));
  // A definite old choice is kept alone, whatever the system prefers.
  EXPECT_EQ(DictationLanguages::migrate(L::de, {"ru"}), (Set{L::de}));
  // An automatic or missing choice becomes the default set for the system's tags plus Russian:
  // es-ES gives en and es, then ru is added.
  EXPECT_EQ(DictationLanguages::migrate(L::automatic, {"es-ES"}), (Set{L::en, L::es, L::ru}));
  EXPECT_EQ(DictationLanguages::migrate(std::nullopt, {}), (Set{L::en, L::ru}));
  // Only a set of just English or just Russian maps back to its own value. German alone gives
  // automatic, as do two languages or none.
  EXPECT_EQ(DictationLanguages::legacyValue({L::de}), L::automatic);
  EXPECT_EQ(DictationLanguages::legacyValue({L::en}), L::en);
  EXPECT_EQ(DictationLanguages::legacyValue({L::ru}), L::ru);
  EXPECT_EQ(DictationLanguages::legacyValue({L::en, L::ru}), L::automatic);
  EXPECT_EQ(DictationLanguages::legacyValue({}), L::automatic);
}

TEST(DictationLanguagesTest, FromStored) {
  using Codes = std::optional<std::vector<std::string>>;
  // A stored list wins over the old value even when it is empty, so the result is English and not
  // the "de" beside it.
  EXPECT_EQ(DictationLanguages::fromStored(Codes{std::vector<std::string>{}}, "de", {"fr"}), (Set{L::en}));
  // Stored codes are read regardless of case, unlike in dictationLanguage().
  EXPECT_EQ(DictationLanguages::fromStored(Codes{{"EN"}}, "de", {}), (Set{L::en}));
  // The unknown "xx" is skipped without spoiling the rest, and the set is put in the fixed order,
  // de before ru.
  EXPECT_EQ(DictationLanguages::fromStored(Codes{{"ru", "xx", "de"}}, std::nullopt, {}), (Set{L::de, L::ru}));
  EXPECT_EQ(DictationLanguages::fromStored(std::nullopt, "de", {}), (Set{L::de}));
  // With no stored list, "auto", a missing value and an unknown one end alike: en and fr from the
  // system tag, plus ru.
  for (const std::optional<std::string>& legacy : {std::optional<std::string>("auto"), std::optional<std::string>(),
                                                   std::optional<std::string>("klingon")}) {
    EXPECT_EQ(DictationLanguages::fromStored(std::nullopt, legacy, {"fr-CA"}), (Set{L::en, L::fr, L::ru}));
  }
}

TEST(DictationLanguagesTest, Candidates) {
  DictationContext context;
  context.language = L::automatic;
  // Without a language list, automatic offers Russian before English, the reverse of the order
  // used for sets.
  EXPECT_EQ(DictationLanguages::candidates(context), (Tags{"ru", "en"}));
  context.language = L::de;
  EXPECT_EQ(DictationLanguages::candidates(context), (Tags{"de"}));
  // The language is still German here, but a list that is not empty takes precedence over it.
  context.languages = {L::ru, L::en};
  EXPECT_EQ(DictationLanguages::candidates(context), (Tags{"en", "ru"}));
  context.languages = {L::automatic};
  EXPECT_EQ(DictationLanguages::candidates(context), (Tags{"en"}));
}

// The desktop's list comes first; without one the process locale alone is the list.
TEST(DictationLanguagesTest, SystemPreferredLanguagesFallBackToTheLocale) {
  const char* saved = std::getenv("LANGUAGE");
  // Copied because changing the environment may invalidate the pointer from getenv(). After that,
  // saved serves only to tell whether the variable was set.
  const std::string previous = saved ? saved : "";
  const std::string locale = icu::Locale::getDefault().getName();

  ::setenv("LANGUAGE", "de_DE::fr", 1);
  // The empty entry between the two colons is dropped.
  Tags expected{"de_DE", "fr"};
  // The process locale closes the list unless it is already in it, so the expected value depends
  // on the machine.
  if (locale != "de_DE" && locale != "fr") expected.push_back(locale);
  EXPECT_EQ(DictationLanguages::systemPreferredLanguages(), expected);

  ::unsetenv("LANGUAGE");
  EXPECT_EQ(DictationLanguages::systemPreferredLanguages(), Tags{locale});

  // If the variable was not set before, the unsetenv above has already restored that state. The
  // checks use EXPECT, which does not leave the test, so this line is reached even after a failed
  // one.
  if (saved) ::setenv("LANGUAGE", previous.c_str(), 1);
}

TEST(DictationLanguagesTest, SystemPreferredLanguagesAreTags) {
  // Whatever the machine's locale, the list names it and every entry is a usable tag.
  const Tags tags = DictationLanguages::systemPreferredLanguages();
  EXPECT_FALSE(tags.empty());
  for (const std::string& tag : tags) EXPECT_FALSE(tag.empty());
  EXPECT_FALSE(DictationLanguages::defaultSet(tags).empty());
}

}  // namespace
}  // namespace tovik
