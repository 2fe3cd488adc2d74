/*
 * Publishes the build's values as a JSON object and reads the version and build number back out of
 * such an object. The readers take the object as a parameter, so they work on any JSON passed in
 * and fall back when a key is unusable.
 */
#include "core/telemetry/SystemInfo.h"

#include "BuildInfoValues.h"

namespace tovik {
namespace {

// A value that is not a string, such as the number 42, counts as missing.
std::optional<std::string> textUnder(const nlohmann::json& keys, const char* key) {
  if (!keys.is_object()) return std::nullopt;
  auto it = keys.find(key);
  if (it == keys.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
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

// Unlike appBuild, which returns an empty build text unchanged, this treats empty as absent and
// offers no "0" fallback.
std::optional<std::string> SystemInfo::namedBuild(const nlohmann::json& informationKeys) {
  std::optional<std::string> build = textUnder(informationKeys, BuildInfo::buildKey);
  if (build && build->empty()) return std::nullopt;
  return build;
}

}  // namespace tovik
