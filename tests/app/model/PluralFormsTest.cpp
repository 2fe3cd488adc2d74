/*
 * Checks that count texts agree with their number in Russian and English. A table of texts is read
 * at a table of counts: the maker produces the text as the interface would, and the expected form
 * gets the number in place of "#". Each pair is read in Russian first and then in English under a
 * guard. Two further tests check the plural rule on its own and the plural table against the
 * catalogue.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/Localization.h"
#include "core/insights/ActivityRules.h"
#include "core/insights/BreakdownRules.h"
#include "core/insights/StatTileTexts.h"
#include "core/text/TextKey.h"
#include "tests/app/model/LanguageGuard.h"

namespace tovik::app {
namespace {

using Category = Localization::PluralCategory;

// The counts every count text is read at, and the form each takes: Russian one for 1, 21, 101
// but not 11 or 111; few for 2–4, 22–24 but not 12–14; many for the rest. English one for 1.
struct CountForm {
  // The count, then the category it takes in each language; 21 is one in Russian but many in
  // English.
  std::int64_t count;
  Category russian;
  Category english;
};
constexpr CountForm kCounts[] = {
    {0, Category::many, Category::many},  {1, Category::one, Category::one},     {2, Category::few, Category::many},
    {5, Category::many, Category::many},  {11, Category::many, Category::many},  {21, Category::one, Category::many},
    {22, Category::few, Category::many},  {25, Category::many, Category::many}, {111, Category::many, Category::many},
};

// One count text of a window: how the interface makes it for a count, and its forms with "#"
// where the number stands.
struct CountText {
  // Shown when a check fails, and also used by the test to pick out the pages text, so a new name
  // must be changed there too.
  std::string name;
  // Called once per language, so it must look the text up at each call and not keep a finished
  // string.
  std::function<std::string(std::int64_t)> make;
  std::string russianOne, russianFew, russianMany;
  std::string englishOne, englishOther;
};

// Handed to the core rules as their translator. It asks for the language at each call, so the same
// function answers in Russian and then, under a guard, in English.
std::string catalogue(const TextKey& text) {
  return Localization::translate(text.key, Localization::language(), text.arguments);
}

// Replaces the first "#" only: "# дня" at 22 becomes "22 дня". A form without "#" comes back
// unchanged.
std::string withCount(std::string form, std::int64_t count) {
  const std::size_t at = form.find('#');
  return at == std::string::npos ? form : form.replace(at, 1, std::to_string(count));
}

// Each row gives the maker, three Russian forms and two English ones. The key inside a maker is
// itself the Russian form for many. The pages row multiplies by 250 to undo the division: 21 pages
// need 5250 words, which round to exactly 21.
std::vector<CountText> countTexts() {
  return {
      {"history clear question", [](std::int64_t n) { return tr("Удалятся все %lld записей. Это нельзя отменить.", n); },
       "Удалится # запись. Это нельзя отменить.", "Удалятся все # записи. Это нельзя отменить.",
       "Удалятся все # записей. Это нельзя отменить.", "# entry will be deleted. This cannot be undone.",
       "All # entries will be deleted. This cannot be undone."},
      {"vocabulary terms", [](std::int64_t n) { return tr("%lld терминов", n); }, "# термин", "# термина", "# терминов",
       "# term", "# terms"},
      {"streak days", [](std::int64_t n) { return ActivityRules::streakValue(n, catalogue); }, "# день", "# дня",
       "# дней", "# day", "# days"},
      {"heat map words", [](std::int64_t n) { return catalogue({"%lld слов", {n}}); }, "# слово", "# слова", "# слов",
       "# word", "# words"},
      {"heat map dictations", [](std::int64_t n) { return catalogue({"%lld диктовок", {n}}); }, "# диктовка",
       "# диктовки", "# диктовок", "# dictation", "# dictations"},
      {"hour dictations", [](std::int64_t n) { return BreakdownRules::hourTooltip(9, n, catalogue); },
       "09:00: # диктовка", "09:00: # диктовки", "09:00: # диктовок", "09:00: # dictation", "09:00: # dictations"},
      // Pages are words / 250, rounded.
      {"pages of text", [](std::int64_t n) { return StatTileTexts::pagesDetail(n * 250, catalogue); },
       "≈ # страница текста", "≈ # страницы текста", "≈ # страниц текста", "≈ # page of text", "≈ # pages of text"},
      {"activity weeks", [](std::int64_t n) { return tr("Последние %lld недель, по словам в день", n); },
       "Последняя # неделя, по словам в день", "Последние # недели, по словам в день",
       "Последние # недель, по словам в день", "Last # week, words per day", "Last # weeks, words per day"},
  };
}

// Anything that is neither one nor few takes the form for many.
const std::string& russianForm(const CountText& text, Category category) {
  if (category == Category::one) return text.russianOne;
  return category == Category::few ? text.russianFew : text.russianMany;
}

TEST(PluralForms, EveryCountTextAgreesWithItsNumberInBothLanguages) {
  for (const CountText& text : countTexts()) {
    for (const CountForm& at : kCounts) {
      SCOPED_TRACE(text.name + " at " + std::to_string(at.count));
      // Zero is skipped for this text in both languages, since none of its listed forms applies.
      if (text.name == "pages of text" && at.count == 0) continue;  // below one page it says so in words
      EXPECT_EQ(text.make(at.count), withCount(russianForm(text, at.russian), at.count));
      // Declared after the Russian check and inside the loop body, so Russian is back before the
      // next count is read.
      testing::LanguageGuard english(UiLanguage::en);
      EXPECT_EQ(text.make(at.count),
                withCount(at.english == Category::one ? text.englishOne : text.englishOther, at.count));
    }
  }
}

TEST(PluralForms, TheRussianRuleLooksAtTheLastTwoDigits) {
  struct Case {
    std::int64_t count;
    Category russian;
  };
  // 112 ends in 12 and is many, although its last digit alone would make it few; 104 ends in 04
  // and is few. Negative counts go by their size: in C++ -3 % 10 is -3, so a rule that kept the
  // sign would miss few.
  for (const Case& c : {Case{3, Category::few}, Case{4, Category::few}, Case{12, Category::many},
                        Case{14, Category::many}, Case{20, Category::many}, Case{101, Category::one},
                        Case{104, Category::few}, Case{112, Category::many}, Case{1001, Category::one},
                        Case{-1, Category::one}, Case{-3, Category::few}}) {
    EXPECT_EQ(Localization::pluralCategory(UiLanguage::ru, c.count), c.russian) << c.count;
  }
  EXPECT_EQ(Localization::pluralCategory(UiLanguage::en, -1), Category::one);
  // The same 101 that is one in Russian: English looks at the whole number, not at its ending.
  EXPECT_EQ(Localization::pluralCategory(UiLanguage::en, 101), Category::many);
}

TEST(PluralForms, EveryFormKeepsItsKeysPlaceholdersAndTheKeyIsTranslated) {
  std::set<std::string_view> keys;
  for (const Localization::PluralForms& forms : Localization::pluralTable()) {
    SCOPED_TRACE(std::string(forms.key));
    // insert reports false when the key is already in the set; with two rows for one key it would
    // be unclear which forms apply.
    EXPECT_TRUE(keys.insert(forms.key).second) << "duplicate key";
    const std::string kinds = Localization::placeholderKinds(forms.key);
    EXPECT_NE(kinds.find('d'), std::string::npos) << "a count text without a count";
    // A form with other placeholders than its key would not fit the arguments passed for that key.
    // The forms for many are not in this list: in Russian that is the key itself, and in English
    // the catalogue entry checked below.
    for (std::string_view form : {forms.russianOne, forms.russianFew, forms.englishOne}) {
      EXPECT_EQ(Localization::placeholderKinds(form), kinds) << form;
    }
    // A missing entry falls back to the Russian key, so getting the key back means there is no
    // translation.
    EXPECT_NE(Localization::lookup(forms.key, UiLanguage::en), forms.key) << "no English form for many";
  }
}

}  // namespace
}  // namespace tovik::app
