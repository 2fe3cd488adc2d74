/*
 * Checks how language codes are read and how a set of languages is built from them. System tags
 * are cut down to codes and joined with English, while a stored list or an older single value is
 * turned into the same kind of set, and a dictation context finally yields candidate codes. Sets
 * are compared as vectors, so their order matters as well as their members.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/dictation/Contracts.h"
#include "core/dictation/DictationLanguage.h"

namespace tovik {
namespace {

using L = DictationLanguage;
using Set = std::vector<DictationLanguage>;
using Tags = std::vector<std::string>;

TEST(DictationLanguageTest, CodesAreExactAndCaseSensitive) {
  EXPECT_EQ(dictationLanguageFromCode("pt"), L::pt);
  EXPECT_EQ(dictationLanguageFromCode("auto"), L::autoDetect);
  // A well-formed but unsupported code such as "it" gives the same empty result as wrong case or a
  // stray space.
  for (const char* bad : {"RU", " ru", "", "it"}) EXPECT_FALSE(dictationLanguageFromCode(bad)) << bad;
  for (L language : kAllDictationLanguages) EXPECT_EQ(dictationLanguageFromCode(code(language)), language);
}

TEST(DictationLanguageTest, JsonIsTheCode) {
  EXPECT_EQ(nlohmann::json(L::autoDetect).dump(), "\"auto\"");
  EXPECT_EQ(nlohmann::json::parse("\"de\"").get<L>(), L::de);
  EXPECT_THROW(nlohmann::json::parse("\"it\"").get<L>(), nlohmann::json::exception);
  EXPECT_THROW(nlohmann::json::parse("3").get<L>(), nlohmann::json::exception);
}

TEST(DictationLanguagesTest, CodeOfATag) {
  // The first non-empty piece between hyphens or underscores is lowercased and kept if supported,
  // so "-en" skips its empty start. "auto" gives nothing here, although dictationLanguageFromCode
  // accepts it.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"en-US", "en"}, {"pt_BR", "pt"}, {"RU", "ru"}, {"-en", "en"}, {"en", "en"},
      {"zh-Hans-CN", std::nullopt}, {"auto", std::nullopt}, {"", std::nullopt}, {"--", std::nullopt}};
  for (const auto& [tag, expected] : cases) EXPECT_EQ(DictationLanguages::codeOf(tag), expected) << tag;
}

TEST(DictationLanguagesTest, DefaultSetAlwaysHoldsEnglish) {
  EXPECT_EQ(DictationLanguages::defaultSet({"ru-RU"}), (Set{L::en, L::ru}));
  // The order of the tags is not kept: English comes last here but first in the set.
  EXPECT_EQ(DictationLanguages::defaultSet({"de-DE", "fr-FR", "en-GB"}), (Set{L::en, L::de, L::fr}));
  EXPECT_EQ(DictationLanguages::defaultSet({}), (Set{L::en}));
  EXPECT_EQ(DictationLanguages::defaultSet({"ja-JP"}), (Set{L::en}));
}

TEST(DictationLanguagesTest, SanitizeMigrateAndLegacy) {
  // autoDetect cannot be a member of a set; dropping it leaves nothing, and an empty set becomes
  // English.
  EXPECT_EQ(DictationLanguages::sanitize({L::autoDetect}), (Set{L::en}));
  EXPECT_EQ(DictationLanguages::sanitize({}), (Set{L::en}));
  EXPECT_EQ(DictationLanguages::sanitize({L::ru, L::en, L::ru}), (Set{L::en, L::ru}));
  EXPECT_EQ(DictationLanguages::migrate(L::de, {"ru"}), (Set{L::de}));
  // Automatic detection migrates to English and Russian plus the system's languages, whereas a
  // fixed choice, as above, ignores the system tags.
  EXPECT_EQ(DictationLanguages::migrate(L::autoDetect, {"es-ES"}), (Set{L::en, L::es, L::ru}));
  EXPECT_EQ(DictationLanguages::migrate(std::nullopt, {}), (Set{L::en, L::ru}));
  // German alone still maps to autoDetect, unlike English or Russian alone.
  EXPECT_EQ(DictationLanguages::legacyValue({L::de}), L::autoDetect);
  EXPECT_EQ(DictationLanguages::legacyValue({L::en}), L::en);
  EXPECT_EQ(DictationLanguages::legacyValue({L::ru}), L::ru);
  EXPECT_EQ(DictationLanguages::legacyValue({L::en, L::ru}), L::autoDetect);
  EXPECT_EQ(DictationLanguages::legacyValue({}), L::autoDetect);
}

TEST(DictationLanguagesTest, FromStored) {
  using Codes = std::optional<std::vector<std::string>>;
  // A stored list wins even when empty: neither the legacy "de" nor the system's "fr" is used.
  EXPECT_EQ(DictationLanguages::fromStored(Codes{std::vector<std::string>{}}, "de", {"fr"}), (Set{L::en}));
  EXPECT_EQ(DictationLanguages::fromStored(Codes{{"EN"}}, "de", {}), (Set{L::en}));
  EXPECT_EQ(DictationLanguages::fromStored(Codes{{"ru", "xx", "de"}}, std::nullopt, {}), (Set{L::de, L::ru}));
  EXPECT_EQ(DictationLanguages::fromStored(std::nullopt, "de", {}), (Set{L::de}));
  // A missing or unknown legacy code is migrated just like "auto".
  for (const std::optional<std::string>& legacy : {std::optional<std::string>("auto"), std::optional<std::string>(),
                                                   std::optional<std::string>("klingon")}) {
    EXPECT_EQ(DictationLanguages::fromStored(std::nullopt, legacy, {"fr-CA"}), (Set{L::en, L::fr, L::ru}));
  }
}

TEST(DictationLanguagesTest, Candidates) {
  DictationContext context;
  context.language = L::autoDetect;
  // With no languages set, autoDetect yields Russian before English, the reverse of the set order
  // expected below.
  EXPECT_EQ(DictationLanguages::candidates(context), (Tags{"ru", "en"}));
  context.language = L::de;
  EXPECT_EQ(DictationLanguages::candidates(context), (Tags{"de"}));
  // A non-empty list overrides the single language, which is still German here.
  context.languages = {L::ru, L::en};
  EXPECT_EQ(DictationLanguages::candidates(context), (Tags{"en", "ru"}));
  context.languages = {L::autoDetect};
  EXPECT_EQ(DictationLanguages::candidates(context), (Tags{"en"}));
}

TEST(DictationLanguagesTest, SystemPreferredLanguagesAreTags) {
  // Whatever the machine's locale, the list names it and every entry is a usable tag.
  const Tags tags = DictationLanguages::systemPreferredLanguages();
  EXPECT_FALSE(tags.empty());
  for (const std::string& tag : tags) EXPECT_FALSE(tag.empty());
  // English is in the default set whatever the tags, so this holds on a machine whose languages
  // are all unsupported.
  EXPECT_FALSE(DictationLanguages::defaultSet(tags).empty());
}

}  // namespace
}  // namespace tovik
