/*
 * Writes a dictation record as a JSON object and reads it back through the JsonCoding helpers. The
 * id, the date and both texts must be present on reading, while every other field falls back to a
 * default or stays absent.
 */
#include "core/contracts/DictationRecord.h"

#include "core/support/JsonCoding.h"

namespace tovik {

void to_json(nlohmann::json& json, const DictationRecord& record) {
  // Starting from a new object drops whatever `json` held, so an absent optional cannot leave an
  // old key behind.
  json = nlohmann::json::object();
  json["id"] = record.id.toString();
  // Must stay in the form requireDate() accepts, or written records could not be read back.
  json["date"] = JsonCoding::encodeDate(record.date);
  json["rawText"] = record.rawText;
  json["cleanedText"] = record.cleanedText;
  if (record.targetAppBundleID) json["targetAppBundleID"] = *record.targetAppBundleID;
  json["audioDuration"] = record.audioDuration;
  json["transcriptionDuration"] = record.transcriptionDuration;
  json["cleaningDuration"] = record.cleaningDuration;
  json["insertionDuration"] = record.insertionDuration;
  if (record.cleaningPath) json["cleaningPath"] = *record.cleaningPath;
  json["inserted"] = record.inserted;
  if (record.detectedLanguage) json["detectedLanguage"] = *record.detectedLanguage;
}

void from_json(const nlohmann::json& json, DictationRecord& record) {
  using namespace JsonCoding;
  const Json& object = requireObject(json, "DictationRecord");
  // Everything is read into a fresh value first: a failure leaves `record` untouched.
  DictationRecord read;
  read.id = requireUuid(object, "id");
  read.date = requireDate(object, "date");
  read.rawText = requireString(object, "rawText");
  read.cleanedText = requireString(object, "cleanedText");
  read.targetAppBundleID = optionalString(object, "targetAppBundleID");
  // A missing duration reads as 0, so afterwards it cannot be told from a measured zero.
  read.audioDuration = optionalNumber(object, "audioDuration").value_or(0);
  read.transcriptionDuration = optionalNumber(object, "transcriptionDuration").value_or(0);
  read.cleaningDuration = optionalNumber(object, "cleaningDuration").value_or(0);
  read.insertionDuration = optionalNumber(object, "insertionDuration").value_or(0);
  read.cleaningPath = optionalString(object, "cleaningPath");
  // A record without this key counts as inserted, the same default as the struct's.
  read.inserted = optionalBool(object, "inserted").value_or(true);
  read.detectedLanguage = optionalString(object, "detectedLanguage");
  record = std::move(read);
}

}  // namespace tovik
