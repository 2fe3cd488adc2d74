/*
 * Converts languages to and from their codes, and turns system tags, stored codes or an older
 * single choice into a usable set. Tags are cut down by codeOf() and gathered by defaultSet();
 * migrate() adds them to its fixed pair, and both it and fromStored() finish in sanitize(), which
 * settles order and repeats. candidates() later reads a context's set back as codes. Nothing is
 * kept between calls; only systemPreferredLanguages() looks outside its arguments, at the
 * environment and ICU's default locale.
 */
#include "core/contracts/DictationLanguage.h"

#include <nlohmann/json.hpp>
#include <unicode/locid.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core/contracts/Contracts.h"
#include "core/support/JsonCoding.h"

namespace tovik {

std::string_view code(DictationLanguage language) {
  switch (language) {
    case DictationLanguage::automatic: return "auto";
    case DictationLanguage::ru: return "ru";
    case DictationLanguage::en: return "en";
    case DictationLanguage::es: return "es";
    case DictationLanguage::de: return "de";
    case DictationLanguage::fr: return "fr";
    case DictationLanguage::pt: return "pt";
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an integer.
  return "auto";
}

std::optional<DictationLanguage> dictationLanguage(std::string_view text) {
  for (DictationLanguage language : DictationLanguages::allCases) {
    // Searching through code() keeps both directions in step: a language added to the switch and
    // to allCases is found here as well.
    if (code(language) == text) return language;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& json, DictationLanguage language) { json = std::string(code(language)); }

void from_json(const nlohmann::json& json, DictationLanguage& language) {
  if (!json.is_string()) throw DecodingError(DecodingError::Kind::typeMismatch, "language");
  std::optional<DictationLanguage> decoded = dictationLanguage(json.get_ref<const std::string&>());
  if (!decoded) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, "language",
                        "Неизвестный язык «" + json.get<std::string>() + "».");
  }
  // Assigned last, so a failed decode leaves `language` as it was.
  language = *decoded;
}

namespace DictationLanguages {

namespace {

// Empty pieces are dropped: "ru::en" gives "ru" and "en". After the last piece `start` is size() +
// 1, which ends the loop.
void splitInto(std::vector<std::string>& out, const std::string& text, char separator) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::vector<std::string> systemPreferredLanguages() {
  // The desktop's own list of preferred languages (colon-separated, most preferred first),
  // then the locale the process runs in.
  std::vector<std::string> tags;
  if (const char* list = std::getenv("LANGUAGE"); list && *list) splitInto(tags, list, ':');
  const char* name = icu::Locale::getDefault().getName();
  // Compares whole tags, so "ru" and "ru_RU" can both be listed; defaultSet() reduces them to one
  // language.
  if (name && *name && std::find(tags.begin(), tags.end(), name) == tags.end()) tags.emplace_back(name);
  return tags;
}

// Skips leading separators, then takes the lowercased text up to the next one: "pt_BR" and "PT-br"
// both give "pt", while "C" gives nothing.
std::optional<std::string> codeOf(std::string_view tag) {
  std::string first;
  std::size_t i = 0;
  while (i < tag.size() && (tag[i] == '-' || tag[i] == '_')) ++i;
  while (i < tag.size() && tag[i] != '-' && tag[i] != '_') {
    // The cast is needed because std::tolower is undefined for negative values, which a plain char
    // may hold.
    first.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(tag[i]))));
    ++i;
  }
  if (first.empty()) return std::nullopt;
  for (DictationLanguage language : DictationLanguages::supported) {
    if (code(language) == first) return first;
  }
  return std::nullopt;
}

std::vector<DictationLanguage> defaultSet(const std::vector<std::string>& preferredLanguages) {
  std::vector<std::string> codes;
  for (const std::string& tag : preferredLanguages) {
    if (auto c = codeOf(tag)) codes.push_back(*c);
  }
  std::vector<DictationLanguage> out;
  // Walking the supported languages instead of the tags gives canonical order without repeats:
  // "ru_RU", "de_DE", "ru" become en, de, ru.
  for (DictationLanguage language : DictationLanguages::supported) {
    if (language == DictationLanguage::en ||
        std::find(codes.begin(), codes.end(), code(language)) != codes.end()) {
      out.push_back(language);
    }
  }
  return out;
}

std::vector<DictationLanguage> sanitize(const std::vector<DictationLanguage>& languages) {
  std::vector<DictationLanguage> out;
  for (DictationLanguage language : DictationLanguages::supported) {
    // `automatic` is not among the supported languages, so it drops out here: {ru, automatic, ru}
    // becomes {ru}, and {automatic} alone ends as {en}.
    if (std::find(languages.begin(), languages.end(), language) != languages.end()) out.push_back(language);
  }
  if (out.empty()) out.push_back(DictationLanguage::en);
  return out;
}

std::vector<DictationLanguage> migrate(std::optional<DictationLanguage> legacy,
                                       const std::vector<std::string>& preferredLanguages) {
  if (legacy && *legacy != DictationLanguage::automatic) return {*legacy};
  // Order and repeats do not matter in this list, since sanitize() settles both.
  std::vector<DictationLanguage> all{DictationLanguage::ru, DictationLanguage::en};
  for (DictationLanguage language : defaultSet(preferredLanguages)) all.push_back(language);
  return sanitize(all);
}

std::vector<DictationLanguage> fromStored(const std::optional<std::vector<std::string>>& codes,
                                          const std::optional<std::string>& legacy,
                                          const std::vector<std::string>& preferredLanguages) {
  // A stored list wins over the legacy value even when it is empty or holds only unknown codes;
  // the result is then {en}, not a migration.
  if (codes) {
    std::vector<DictationLanguage> languages;
    for (const std::string& c : *codes) {
      if (auto language = dictationLanguage(c)) languages.push_back(*language);
    }
    return sanitize(languages);
  }
  std::optional<DictationLanguage> legacyLanguage;
  // An unknown legacy code becomes absent, which migrate() treats like `automatic`.
  if (legacy) legacyLanguage = dictationLanguage(*legacy);
  return migrate(legacyLanguage, preferredLanguages);
}

DictationLanguage legacyValue(const std::vector<DictationLanguage>& languages) {
  // Only ru or en alone is written as itself; {de} and {en, ru} both become `automatic`.
  if (languages.size() == 1 && (languages[0] == DictationLanguage::ru || languages[0] == DictationLanguage::en)) {
    return languages[0];
  }
  return DictationLanguage::automatic;
}

std::vector<std::string> candidates(const DictationContext& context) {
  std::vector<std::string> out;
  // The set takes precedence, and the single `language` counts only when the set is empty.
  if (!context.languages.empty()) {
    for (DictationLanguage language : sanitize(context.languages)) out.emplace_back(code(language));
    return out;
  }
  if (context.language == DictationLanguage::automatic) return {"ru", "en"};
  return {std::string(code(context.language))};
}

}  // namespace DictationLanguages

}  // namespace tovik
