/*
 * Keeps the user's interface language as a list of language tags in a defaults domain and settles
 * which language this process speaks. Reading and writing the choice touch only the domain; the
 * running interface does not change. At launch the stored tags, or else the system's, are resolved
 * to Russian or English and handed to the localization once.
 */
#include "app/model/InterfaceLanguage.h"

#include "core/contracts/DictationLanguage.h"

namespace tovik::app::InterfaceLanguages {
namespace {

// The tag list under the key, when it is a list of strings.
std::optional<std::vector<std::string>> storedTags(const Defaults& domain) {
  std::optional<Defaults::Json> value = domain.value(key);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> tags;
  for (const auto& element : *value) {
    // One element that is not text rejects the whole list: ["ru", 5] is treated like a missing
    // key.
    if (!element.is_string()) return std::nullopt;
    tags.push_back(element.get<std::string>());
  }
  return tags;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Matches by prefix, so "ru-RU" and "en-GB" count; letter case matters.
std::optional<UiLanguage> languageOf(std::string_view tag) {
  if (startsWith(tag, "ru")) return UiLanguage::ru;
  if (startsWith(tag, "en")) return UiLanguage::en;
  return std::nullopt;
}

}  // namespace

std::string_view rawValue(InterfaceLanguage language) {
  switch (language) {
    case InterfaceLanguage::system: return "system";
    case InterfaceLanguage::en: return "en";
    case InterfaceLanguage::ru: return "ru";
  }
  return "system";
}

std::optional<InterfaceLanguage> fromRaw(std::string_view raw) {
  // Compares through rawValue so that the spellings live in one place. A new enumerator must be
  // added to this list as well, or its stored form will not be recognised.
  for (InterfaceLanguage language : {InterfaceLanguage::system, InterfaceLanguage::en, InterfaceLanguage::ru}) {
    if (rawValue(language) == raw) return language;
  }
  return std::nullopt;
}

// Looks at the first tag only, whereas resolve() goes on down the list: ["de", "ru"] is `system`
// here but launches in Russian.
InterfaceLanguage stored(const Defaults& domain) {
  std::optional<std::vector<std::string>> tags = storedTags(domain);
  if (!tags || tags->empty()) return InterfaceLanguage::system;
  const std::string& first = tags->front();
  if (startsWith(first, "ru")) return InterfaceLanguage::ru;
  if (startsWith(first, "en")) return InterfaceLanguage::en;
  return InterfaceLanguage::system;
}

void store(InterfaceLanguage language, Defaults& domain) {
  switch (language) {
    case InterfaceLanguage::system:
      // Both a missing key and an empty list read back as `system`, and both send resolve() on to
      // the system's tags.
      domain.remove(key);
      // A QA suite answers the user's own choice as a fallback; an empty list hides it.
      if (domain.value(key)) domain.set(key, Defaults::Json::array());
      break;
    case InterfaceLanguage::en: domain.set(key, Defaults::Json::array({"en"})); break;
    case InterfaceLanguage::ru: domain.set(key, Defaults::Json::array({"ru"})); break;
  }
}

InterfaceLanguage stored() { return stored(RunProfile::defaults()); }
void store(InterfaceLanguage language) { store(language, RunProfile::defaults()); }

Launch resolve(const Defaults& domain, const std::vector<std::string>& systemPreferred) {
  std::optional<std::vector<std::string>> own = storedTags(domain);
  // A non-empty own list replaces the system's entirely. With own ["de"] and system ["ru"] no tag
  // matches, and the result is English with the override set.
  const std::vector<std::string>& tags = own && !own->empty() ? *own : systemPreferred;
  for (const std::string& tag : tags) {
    if (std::optional<UiLanguage> language = languageOf(tag)) return Launch{std::nullopt, *language};
  }
  return Launch{std::vector<std::string>{"en"}, UiLanguage::en};
}

const Launch& applyAtLaunch(const Defaults& domain) {
  // Runs once per process: later calls return the first result, even for another domain.
  static const Launch launch = [&domain] {
    Launch resolved = resolve(domain, DictationLanguages::systemPreferredLanguages());
    Localization::setLanguage(resolved.inForce);
    return resolved;
  }();
  return launch;
}

}  // namespace tovik::app::InterfaceLanguages
