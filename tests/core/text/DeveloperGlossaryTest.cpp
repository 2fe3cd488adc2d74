/*
 * Pins down the built-in developer glossary, which maps spoken Russian aliases to written forms.
 * The tests read one shared table through glossary(): first its size, order and ids, then the
 * shape and ownership of the aliases. The last test feeds those aliases through a replacer built
 * from the same table. Several expectations are exact counts or ordered lists, so adding, moving
 * or removing a row means updating them too.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "core/text/Vocabulary.h"
#include "core/text/VocabularyReplacer.h"
#include "core/unicode/Unicode.h"

namespace tovik {
namespace {

const Vocabulary& glossary() { return Vocabulary::defaultDeveloperGlossary(); }

// Compares names exactly, case included. A missing name throws, which fails the calling test
// instead of handing back a reference to nothing.
const VocabularyEntry& find(const std::string& canonical) {
  for (const VocabularyEntry& e : glossary().entries) {
    if (e.canonical == canonical) return e;
  }
  throw std::runtime_error("no glossary entry " + canonical);
}

TEST(DeveloperGlossaryTest, EntriesInTableOrderWithStableIds) {
  // Asserted rather than expected, because front(), back() and index 173 below are undefined on a
  // table that is too short.
  ASSERT_EQ(glossary().entries.size(), 280u);
  const VocabularyEntry& first = glossary().entries.front();
  EXPECT_EQ(first.canonical, "TypeScript");
  EXPECT_EQ(first.aliases, (std::vector<std::string>{"тайпскрипт", "тайп скрипт"}));
  EXPECT_EQ(first.id, *Uuid::parse("00000000-0000-4000-8000-379b1e621119"));
  EXPECT_EQ(glossary().entries.back().canonical, "Photoshop");
  EXPECT_EQ(glossary().entries.back().aliases, std::vector<std::string>{"фотошоп"});
  EXPECT_EQ(glossary().entries[173].canonical, "localhost");
  EXPECT_NE(find("C#").id, find("C++").id);

  // A set drops duplicates, so a size equal to the row count proves uniqueness. Lower-casing first
  // also catches two rows that differ only in capitals.
  std::set<Uuid> ids;
  std::set<std::string> written;
  for (const VocabularyEntry& e : glossary().entries) {
    ids.insert(e.id);
    written.insert(unicode::lowercased(e.canonical));
    EXPECT_TRUE(e.id.toString().starts_with("00000000-0000-4000-8000-")) << e.canonical;
  }
  EXPECT_EQ(ids.size(), 280u);
  EXPECT_EQ(written.size(), 280u) << "written forms are distinct, also lower-cased";
}

TEST(DeveloperGlossaryTest, BuiltOnceEvenWhenFirstCallsRace) {
  // Each thread writes its own element of a vector that no longer grows, so no lock is needed; the
  // joins come before the reads. Comparing addresses means that an equal second copy would fail as
  // well.
  std::vector<const Vocabulary*> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &Vocabulary::defaultDeveloperGlossary(); });
  }
  for (std::thread& t : threads) t.join();
  for (const Vocabulary* v : seen) EXPECT_EQ(v, &glossary());
}

TEST(DeveloperGlossaryTest, RowAndAliasCounts) {
  std::map<std::size_t, std::size_t> rowsByAliasCount;
  std::size_t aliasCount = 0;
  std::vector<std::string> withoutAliases;
  std::vector<std::string> withFour;
  for (const VocabularyEntry& e : glossary().entries) {
    ++rowsByAliasCount[e.aliases.size()];
    aliasCount += e.aliases.size();
    if (e.aliases.empty()) withoutAliases.push_back(e.canonical);
    if (e.aliases.size() == 4) withFour.push_back(e.canonical);
  }
  // The three totals check each other: 3 + 122 + 137 + 16 + 2 = 280 rows, and 122 + 2·137 + 3·16 +
  // 4·2 = 452 aliases.
  EXPECT_EQ(rowsByAliasCount, (std::map<std::size_t, std::size_t>{{0, 3}, {1, 122}, {2, 137}, {3, 16}, {4, 2}}));
  EXPECT_EQ(aliasCount, 452u);
  EXPECT_EQ(withoutAliases, (std::vector<std::string>{"Ruby", "Combine", "Redis"}));
  EXPECT_EQ(withFour, (std::vector<std::string>{"npm install", "Kubernetes"}));
  EXPECT_TRUE(glossary().isTerm("redis")) << "a row without aliases is still a term";
}

TEST(DeveloperGlossaryTest, AliasesAreLowerCaseCyrillicAndBelongToOneEntryEach) {
  std::map<std::string, std::string> ownerByKey;
  std::vector<std::string> withYo;
  for (const VocabularyEntry& e : glossary().entries) {
    std::set<std::string> ownKeys;
    for (const std::string& alias : e.aliases) {
      const icu::UnicodeString text = unicode::fromUtf8(alias);
      bool wellFormed = !text.isEmpty() && text.charAt(0) != u' ' && text.charAt(text.length() - 1) != u' ';
      for (std::int32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.charAt(i);
        // «ё» lies outside the range а–я in Unicode, so it needs its own test.
        const bool cyrillicLower = (c >= u'а' && c <= u'я') || c == u'ё';
        // The look back at i - 1 is not reached for i = 0: a leading space has already made
        // wellFormed false, and && stops there.
        wellFormed = wellFormed && (cyrillicLower || (c == u' ' && text.charAt(i - 1) != u' '));
      }
      EXPECT_TRUE(wellFormed) << e.canonical << ": «" << alias << "»";
      if (alias.find("ё") != std::string::npos) withYo.push_back(alias);
      const std::string key = VocabularyReplacer::normalize(alias);
      ownKeys.insert(key);
      // emplace keeps the first owner of a key. Two aliases of one entry may share a normalized
      // key; only a different owner fails.
      const auto [it, fresh] = ownerByKey.emplace(key, e.canonical);
      EXPECT_TRUE(fresh || it->second == e.canonical)
          << "«" << alias << "» of " << e.canonical << " is also an alias of " << it->second;
    }
  }
  EXPECT_EQ(withYo, (std::vector<std::string>{"кёрл", "эластиксёрч"}));
  EXPECT_EQ(find("curl").aliases, (std::vector<std::string>{"курл", "кёрл"}));
  EXPECT_EQ(find("Elasticsearch").aliases, (std::vector<std::string>{"эластиксёрч", "эластиксерч"}));
}

TEST(DeveloperGlossaryTest, LowercaseOnlyAliasesAreGlossaryAliases) {
  std::map<std::string, std::string> ownerByAlias;
  for (const VocabularyEntry& e : glossary().entries) {
    for (const std::string& alias : e.aliases) ownerByAlias[alias] = e.canonical;
  }
  const std::map<std::string, std::string> expected = {{"джейсон", "JSON"}, {"жейсон", "JSON"},   {"кафка", "Kafka"},
                                                       {"бабель", "Babel"}, {"дарт", "Dart"},    {"джанго", "Django"},
                                                       {"котлин", "Kotlin"}};
  // Equal sizes, together with each expected alias being contained, prove that the two sets are
  // the same.
  EXPECT_EQ(Vocabulary::lowercaseOnlyAliases().size(), expected.size());
  for (const auto& [alias, canonical] : expected) {
    EXPECT_TRUE(Vocabulary::lowercaseOnlyAliases().contains(alias)) << alias;
    // For an alias missing from the glossary, operator[] yields an empty string, so the comparison
    // fails without throwing.
    EXPECT_EQ(ownerByAlias[alias], canonical) << alias;
  }
}

TEST(DeveloperGlossaryTest, EveryAliasAloneBecomesItsOwnWrittenForm) {
  const VocabularyReplacer replacer = glossary().makeReplacer();
  for (const VocabularyEntry& e : glossary().entries) {
    for (const std::string& alias : e.aliases) {
      EXPECT_EQ(replacer.apply(alias), e.canonical) << "«" << alias << "»";
    }
  }
  EXPECT_EQ(replacer.apply("залей на гитхаб через гит пуш"), "залей на GitHub через git push");
  // Redis and Ruby have no aliases, so their Cyrillic spellings must pass through unchanged.
  EXPECT_EQ(replacer.apply("редис и руби на рельсах"), "редис и руби на рельсах");
}

}  // namespace
}  // namespace tovik
