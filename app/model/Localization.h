#pragma once

#include <cstdint>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The string catalogue of the user interface. A text is looked up by its Russian form, the
// key, with placeholders where values go: "%@" for a text (a name, a formatted size) and
// "%lld" for an integer. Russian answers the key itself; English answers the compiled-in
// translation, or the key where there is none. The interface language is fixed at launch.
namespace tovik::app {

enum class UiLanguage { ru, en };

namespace Localization {

// The language every lookup answers in; Russian until the launch sets it.
UiLanguage language();
void setLanguage(UiLanguage language);
// The ICU locale name of the language ("ru", "en").
std::string localeTag(UiLanguage language);
inline std::string localeTag() { return localeTag(language()); }

// Placeholder kinds of a key or translation, in order ('s' for "%@", 'd' for "%lld").
std::string placeholderKinds(std::string_view text);
// Every compiled-in English translation: (key, translation).
const std::vector<std::pair<std::string_view, std::string_view>>& englishTable();
// The raw translation of `key` in `language` (the key itself when there is none).
std::string_view lookup(std::string_view key, UiLanguage language);

// Plural forms of a count text: the key and the English table hold the form for many
// (Russian: 5 записей, 11 записей) and for other (English: 5 entries); this table adds the
// rest. Each form keeps its key's placeholders.
struct PluralForms {
  std::string_view key;
  std::string_view russianOne;  // 1, 21, 101 … (not 11)
  std::string_view russianFew;  // 2–4, 22–24 … (not 12–14)
  std::string_view englishOne;  // 1
};
const std::vector<PluralForms>& pluralTable();
enum class PluralCategory { one, few, many };
// The form a count takes in a language: Russian one, few or many; English one or many (its
// "other").
PluralCategory pluralCategory(UiLanguage language, std::int64_t count);

// Texts looked up by a key of their own rather than by their Russian form: (key, Russian,
// English).
struct KeyedText {
  std::string_view key;
  std::string_view russian;
  std::string_view english;
};
const std::vector<KeyedText>& keyedTable();

using Argument = std::variant<std::string, std::int64_t>;
// The text with each placeholder replaced, in order, by the next argument. An argument of the
// wrong kind, or a missing one, leaves its placeholder empty; surplus arguments are ignored.
std::string format(std::string_view text, const std::vector<Argument>& arguments);

// The text of `key` in `language` with the arguments put in; a count text takes the form its
// first integer argument asks for.
std::string translate(std::string_view key, UiLanguage language, const std::vector<Argument>& arguments);

}  // namespace Localization

namespace Localization {
inline Argument argument(std::string value) { return value; }
inline Argument argument(const char* value) { return std::string(value); }
inline Argument argument(std::string_view value) { return std::string(value); }
template <typename Integer>
  requires std::is_integral_v<Integer>
Argument argument(Integer value) {
  return static_cast<std::int64_t>(value);
}
}  // namespace Localization

// The text of `key` in the interface language, with the arguments put in.
template <typename... Arguments>
std::string tr(std::string_view key, Arguments&&... arguments) {
  return Localization::translate(key, Localization::language(),
                                 std::vector<Localization::Argument>{Localization::argument(std::forward<Arguments>(arguments))...});
}

// The text of a key of its own in the interface language, `fallback` when the catalogue has
// no such key.
std::string trKeyed(std::string_view key, std::string_view fallback);

}  // namespace tovik::app
