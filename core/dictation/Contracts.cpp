/*
 * Unshares audio samples before they are changed, converts recognition languages to and from their
 * text codes and JSON, and compares dictation states. Both reading directions rest on code():
 * dictationLanguage() searches with it, and from_json() goes through that search.
 */
#include "core/dictation/Contracts.h"

#include "core/support/JsonCoding.h"

namespace tovik {

std::vector<float>& AudioBuffer::mutableSamples() {
  if (!samples_) {
    samples_ = std::make_shared<std::vector<float>>();
  } else if (samples_.use_count() > 1) {
    // The clone leaves the other holders with the old samples; a sole owner skips it and changes
    // its storage in place.
    samples_ = std::make_shared<std::vector<float>>(*samples_);
  }
  return *samples_;
}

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
  return "auto";
}

std::optional<DictationLanguage> dictationLanguage(std::string_view text) {
  for (DictationLanguage language : DictationLanguages::allCases) {
    if (code(language) == text) return language;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& json, DictationLanguage language) { json = std::string(code(language)); }

void from_json(const nlohmann::json& json, DictationLanguage& language) {
  if (!json.is_string()) throw DecodingError(DecodingError::Kind::typeMismatch, "language");
  std::optional<DictationLanguage> decoded = dictationLanguage(json.get_ref<const std::string&>());
  // An unknown code is an error instead of a silent `automatic`, and `language` keeps its value.
  if (!decoded) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, "language",
                        "Неизвестный язык «" + json.get<std::string>() + "».");
  }
  language = *decoded;
}

bool DictationState::operator==(const DictationState& other) const {
  if (kind_ != other.kind_) return false;
  // Two recordings differ when only one is locked; outside recording and error, equal kinds are
  // enough.
  if (kind_ == Kind::recording) return locked_ == other.locked_;
  if (kind_ == Kind::error) return message_ == other.message_;
  return true;
}

}  // namespace tovik
