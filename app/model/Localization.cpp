/*
 * Finds the user-visible text for a key and fills in its arguments. Russian text is its own key,
 * so Russian needs no table while English is looked up by it. A translation first picks a plural
 * form from the first integer argument, if the key has such forms, and then replaces the
 * placeholders in order. Texts with symbolic keys take a separate path through a table holding
 * both languages. The current language is one process-wide value, to be set before texts are
 * requested.
 */
#include "app/model/Localization.h"

#include <atomic>
#include <optional>
#include <unordered_map>

namespace tovik::app::Localization {
namespace {

// Relaxed access is enough, because no other data is published along with this value. Until it is
// set, Russian is in force.
std::atomic<UiLanguage> current{UiLanguage::ru};

const std::unordered_map<std::string_view, std::string_view>& englishByKey() {
  // Built on first use and deliberately never freed, so lookups still work while static objects
  // are destroyed at exit. For a duplicate key the first entry stays.
  static const auto* map = [] {
    auto* built = new std::unordered_map<std::string_view, std::string_view>;
    for (const auto& [key, text] : englishTable()) built->emplace(key, text);
    return built;
  }();
  return *map;
}

// A placeholder at `at`: its length and kind, or 0.
std::pair<std::size_t, char> placeholderAt(std::string_view text, std::size_t at) {
  if (text.compare(at, 2, "%@") == 0) return {2, 's'};
  if (text.compare(at, 4, "%lld") == 0) return {4, 'd'};
  return {0, 0};
}

const std::unordered_map<std::string_view, const PluralForms*>& pluralsByKey() {
  static const auto* map = [] {
    auto* built = new std::unordered_map<std::string_view, const PluralForms*>;
    // Stores the address of each entry, so the table must stay in place for the life of the
    // process.
    for (const PluralForms& forms : pluralTable()) built->emplace(forms.key, &forms);
    return built;
  }();
  return *map;
}

// With several integers the first one governs the plural: for 3 and 10 the form is that of 3.
std::optional<std::int64_t> firstCount(const std::vector<Argument>& arguments) {
  for (const Argument& argument : arguments) {
    if (std::holds_alternative<std::int64_t>(argument)) return std::get<std::int64_t>(argument);
  }
  return std::nullopt;
}

}  // namespace

UiLanguage language() { return current.load(std::memory_order_relaxed); }
void setLanguage(UiLanguage language) { current.store(language, std::memory_order_relaxed); }

std::string localeTag(UiLanguage language) { return language == UiLanguage::en ? "en" : "ru"; }

// "%@: %lld" gives "sd". Arguments are matched by position, so a key and its translation need the
// same sequence.
std::string placeholderKinds(std::string_view text) {
  std::string kinds;
  for (std::size_t i = 0; i < text.size();) {
    auto [length, kind] = placeholderAt(text, i);
    if (length == 0) {
      ++i;
      continue;
    }
    kinds.push_back(kind);
    i += length;
  }
  return kinds;
}

std::string_view lookup(std::string_view key, UiLanguage language) {
  if (language == UiLanguage::ru) return key;
  const auto& map = englishByKey();
  auto it = map.find(key);
  // An untranslated key comes back unchanged, so the Russian text shows. The result may view the
  // caller's key, which must then outlive it.
  return it == map.end() ? key : it->second;
}

// The magnitude is computed in unsigned arithmetic, since negating the smallest 64-bit integer
// would overflow.
PluralCategory pluralCategory(UiLanguage language, std::int64_t count) {
  // A negative count takes its magnitude's form.
  const std::uint64_t magnitude = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  if (language == UiLanguage::en) return magnitude == 1 ? PluralCategory::one : PluralCategory::many;
  const std::uint64_t lastTwo = magnitude % 100, last = magnitude % 10;
  // Tested before the last digit: 11 and 112 are `many` although they end in 1 and 2, while 21 is
  // `one` and 22 is `few`.
  if (lastTwo >= 11 && lastTwo <= 14) return PluralCategory::many;
  if (last == 1) return PluralCategory::one;
  if (last >= 2 && last <= 4) return PluralCategory::few;
  return PluralCategory::many;
}

std::string translate(std::string_view key, UiLanguage language, const std::vector<Argument>& arguments) {
  const auto& plurals = pluralsByKey();
  const auto forms = plurals.find(key);
  const std::optional<std::int64_t> count = forms == plurals.end() ? std::nullopt : firstCount(arguments);
  // Without plural forms, or without an integer among the arguments, the plain text is used.
  if (!count) return format(lookup(key, language), arguments);
  switch (pluralCategory(language, *count)) {
    case PluralCategory::one:
      return format(language == UiLanguage::en ? forms->second->englishOne : forms->second->russianOne, arguments);
    case PluralCategory::few:
      // No language check is needed: English never yields `few`.
      return format(forms->second->russianFew, arguments);
    case PluralCategory::many:
      break;
  }
  // The catalogue text itself serves as the `many` form, so the plural table is not consulted for
  // it.
  return format(lookup(key, language), arguments);
}

}  // namespace tovik::app::Localization

namespace tovik::app {

// Scans the table in order; the fallback is returned as given, in whatever language it was
// written.
std::string trKeyed(std::string_view key, std::string_view fallback) {
  for (const Localization::KeyedText& entry : Localization::keyedTable()) {
    if (entry.key == key) {
      return std::string(Localization::language() == UiLanguage::en ? entry.english : entry.russian);
    }
  }
  return std::string(fallback);
}

}  // namespace tovik::app

namespace tovik::app::Localization {

// Inserted text is not scanned again, so a "%@" inside an argument stays literal. A percent sign
// that starts neither placeholder is copied through.
std::string format(std::string_view text, const std::vector<Argument>& arguments) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto [length, kind] = placeholderAt(text, i);
    if (length == 0) {
      out.push_back(text[i++]);
      continue;
    }
    if (next < arguments.size()) {
      const Argument& argument = arguments[next];
      if (kind == 's' && std::holds_alternative<std::string>(argument)) out += std::get<std::string>(argument);
      if (kind == 'd' && std::holds_alternative<std::int64_t>(argument)) out += std::to_string(std::get<std::int64_t>(argument));
    }
    // Advances even when the argument is missing or of the wrong kind, which leaves that
    // placeholder empty but keeps later ones aligned: "%lld %@" with the texts "a" and "b" gives "
    // b".
    ++next;
    i += length;
  }
  return out;
}

}  // namespace tovik::app::Localization
