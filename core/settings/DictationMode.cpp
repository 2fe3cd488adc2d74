/*
 * Turns a dictation mode into its JSON string and back, with rawValue as the single table of names
 * that both directions use.
 */
#include "core/settings/DictationMode.h"

#include "core/support/JsonCoding.h"

namespace tovik {

std::string_view rawValue(DictationMode mode) {
  switch (mode) {
    case DictationMode::holdToTalk: return "holdToTalk";
    case DictationMode::toggle: return "toggle";
    case DictationMode::both: return "both";
  }
  return "both";
}

std::optional<DictationMode> dictationMode(std::string_view text) {
  // A mode left out of allCases would still be written but could not be read back.
  for (DictationMode mode : DictationModes::allCases) {
    if (rawValue(mode) == text) return mode;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& json, DictationMode mode) { json = std::string(rawValue(mode)); }

void from_json(const nlohmann::json& json, DictationMode& mode) {
  if (!json.is_string()) throw DecodingError(DecodingError::Kind::typeMismatch, "mode");
  std::optional<DictationMode> decoded = dictationMode(json.get_ref<const std::string&>());
  if (!decoded) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, "mode",
                        "Неизвестный режим «" + json.get<std::string>() + "».");
  }
  // Assigned last, so a throw leaves the caller's mode as it was.
  mode = *decoded;
}

}  // namespace tovik
