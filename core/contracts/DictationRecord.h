#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "core/support/IsoDate.h"
#include "core/support/Uuid.h"

namespace tovik {

// The lasting trace of one dictation whose text reached the user; the element of
// "history.json". Durations are seconds. The JSON form uses the field names as keys; absent
// optional texts leave their key out.
struct DictationRecord {
  Uuid id;
  Date date;
  std::string rawText;
  std::string cleanedText;
  std::optional<std::string> targetAppBundleID;
  double audioDuration = 0;
  double transcriptionDuration = 0;
  double cleaningDuration = 0;
  double insertionDuration = 0;
  std::optional<std::string> cleaningPath;
  bool inserted = true;
  std::optional<std::string> detectedLanguage;

  bool operator==(const DictationRecord&) const = default;
};

void to_json(nlohmann::json& json, const DictationRecord& record);
// Throws DecodingError: a missing or null required key, a value of the wrong JSON type under
// any known key, an "id" that is not a UUID, a date in any other form than the stored one.
void from_json(const nlohmann::json& json, DictationRecord& record);

}  // namespace tovik
