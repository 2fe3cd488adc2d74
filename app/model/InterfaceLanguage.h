#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/Localization.h"
#include "app/model/RunProfile.h"
#include "core/settings/Defaults.h"

namespace tovik::app {

// The interface language the user picks: the system's list, English or Russian. The choice is
// stored as "AppleLanguages" (a list of tags) and takes effect at the next launch.
enum class InterfaceLanguage { system, en, ru };

namespace InterfaceLanguages {

inline constexpr const char* key = "AppleLanguages";

std::string_view rawValue(InterfaceLanguage language);
std::optional<InterfaceLanguage> fromRaw(std::string_view raw);

// The stored choice in `domain`: its first tag starting with "ru" or "en", else system.
InterfaceLanguage stored(const Defaults& domain);
// Writes the choice to `domain`: the user's own, or the suite of a QA run, which never
// writes the user's settings.
void store(InterfaceLanguage language, Defaults& domain);

// The same on this process's profile domain (RunProfile::defaults): the user's own domain, or
// the QA run's suite.
InterfaceLanguage stored();
void store(InterfaceLanguage language);

// What the launch decides: an override held in this process only (never written) when the
// user's tags name neither Russian nor English, and the language the catalogue answers in.
struct Launch {
  std::optional<std::vector<std::string>> override;
  UiLanguage inForce = UiLanguage::ru;
  bool operator==(const Launch&) const = default;
};
// `domain`'s stored tags, else the system's preferred tags, decide.
Launch resolve(const Defaults& domain, const std::vector<std::string>& systemPreferred);
// Resolves from `domain` and the system's tags, sets the catalogue's language and keeps the
// result for the rest of the process.
const Launch& applyAtLaunch(const Defaults& domain);
inline const Launch& applyAtLaunch() { return applyAtLaunch(RunProfile::defaults()); }

}  // namespace InterfaceLanguages
}  // namespace tovik::app
