#include "core/telemetry/SystemInfo.h"

#include <algorithm>
#include <cctype>

#include "BuildInfoValues.h"

namespace tovik {
namespace {

std::optional<std::string> textUnder(const nlohmann::json& keys, const char* key) {
  if (!keys.is_object()) return std::nullopt;
  auto it = keys.find(key);
  if (it == keys.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string primarySubtag(std::string_view tag) {
  std::string subtag;
  for (char c : tag.substr(0, tag.find_first_of("-_.@"))) subtag.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return subtag;
}

}  // namespace

nlohmann::json BuildInfo::informationKeys() {
  nlohmann::json keys{{versionKey, values::version}, {telemetryURLKey, values::telemetryURL}, {updateFeedURLKey, values::updateFeedURL}};
  // A build without a build number has no build key: readers take their fallback.
  if (*values::build != '\0') keys[buildKey] = values::build;
  return keys;
}

std::string SystemInfo::appVersion(const nlohmann::json& informationKeys) {
  return textUnder(informationKeys, BuildInfo::versionKey).value_or("0.0");
}

std::string SystemInfo::appBuild(const nlohmann::json& informationKeys) {
  return textUnder(informationKeys, BuildInfo::buildKey).value_or("0");
}

std::optional<std::string> SystemInfo::namedBuild(const nlohmann::json& informationKeys) {
  std::optional<std::string> build = textUnder(informationKeys, BuildInfo::buildKey);
  if (build && build->empty()) return std::nullopt;
  return build;
}

std::string SystemInfo::interfaceLanguage(const std::vector<std::string>& translations,
                                          const std::vector<std::string>& preferredLanguages) {
  for (const std::string& tag : preferredLanguages) {
    std::string language = primarySubtag(tag);
    if (language.empty()) continue;
    for (const std::string& translation : translations) {
      if (primarySubtag(translation) == language) return translation;
    }
  }
  return "ru";
}

}  // namespace tovik
