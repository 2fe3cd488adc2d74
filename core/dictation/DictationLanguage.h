#pragma once

// Recognition languages and the stateless rules that build, repair and interpret a user's set
// of them.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

enum class DictationLanguage : std::uint8_t { autoDetect, ru, en, es, de, fr, pt };

inline constexpr std::array<DictationLanguage, 7> kAllDictationLanguages = {
    DictationLanguage::autoDetect, DictationLanguage::ru, DictationLanguage::en, DictationLanguage::es,
    DictationLanguage::de,         DictationLanguage::fr, DictationLanguage::pt};

// The concrete languages in canonical order; a sanitised set is always in this order.
inline constexpr std::array<DictationLanguage, 6> kSupportedDictationLanguages = {
    DictationLanguage::en, DictationLanguage::es, DictationLanguage::de,
    DictationLanguage::fr, DictationLanguage::pt, DictationLanguage::ru};

// "auto", "ru", "en", "es", "de", "fr", "pt".
std::string_view code(DictationLanguage language);
// Exact, case-sensitive match of a code; anything else is absent.
std::optional<DictationLanguage> dictationLanguageFromCode(std::string_view code);

// Serialised as its code; a string that is no code fails to decode.
void to_json(nlohmann::json& j, DictationLanguage language);
void from_json(const nlohmann::json& j, DictationLanguage& language);

struct DictationContext;

namespace DictationLanguages {

// The platform's preferred language tags, most preferred first.
std::vector<std::string> systemPreferredLanguages();
// The primary subtag of a tag when it names a supported language.
std::optional<std::string> codeOf(std::string_view tag);
// English plus every supported language the tags name.
std::vector<DictationLanguage> defaultSet(const std::vector<std::string>& preferredLanguages);
// A legacy single choice as a set: itself when concrete, else Russian, English and the
// preferred languages.
std::vector<DictationLanguage> migrate(std::optional<DictationLanguage> legacy,
                                       const std::vector<std::string>& preferredLanguages);
// Concrete, unique, canonical order, never empty ([en] when nothing is left).
std::vector<DictationLanguage> sanitize(const std::vector<DictationLanguage>& languages);
std::vector<DictationLanguage> fromStored(const std::optional<std::vector<std::string>>& codes,
                                          const std::optional<std::string>& legacy,
                                          const std::vector<std::string>& preferredLanguages);
// The single value written beside a set for older readers.
DictationLanguage legacyValue(const std::vector<DictationLanguage>& languages);
// The codes recognition may choose from in a context.
std::vector<std::string> candidates(const DictationContext& context);

}  // namespace DictationLanguages

}  // namespace tovik
