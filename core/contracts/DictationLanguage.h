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

// A recognition language. `automatic` stands for the code "auto" (detection).
enum class DictationLanguage { automatic, ru, en, es, de, fr, pt };

namespace DictationLanguages {
inline constexpr std::array<DictationLanguage, 7> allCases = {
    DictationLanguage::automatic, DictationLanguage::ru, DictationLanguage::en, DictationLanguage::es,
    DictationLanguage::de,        DictationLanguage::fr, DictationLanguage::pt};
// The concrete languages in their canonical order.
inline constexpr std::array<DictationLanguage, 6> supported = {DictationLanguage::en, DictationLanguage::es,
                                                               DictationLanguage::de, DictationLanguage::fr,
                                                               DictationLanguage::pt, DictationLanguage::ru};
}  // namespace DictationLanguages

std::string_view code(DictationLanguage language);
// Exact, case-sensitive match of one of the seven codes.
std::optional<DictationLanguage> dictationLanguage(std::string_view code);
// Serialised as its code; an unknown code fails to decode (it never becomes `automatic`).
void to_json(nlohmann::json& json, DictationLanguage language);
void from_json(const nlohmann::json& json, DictationLanguage& language);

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
