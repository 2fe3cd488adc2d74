/*
 * Converts closed-day summaries and their two nested parts to and from JSON. The summary's
 * functions hand the languages and latency objects to the overloads for those types, so a failure
 * in a nested part propagates and fails the whole summary. Absent optionals are omitted on
 * writing, and a missing or null key reads back as absent.
 */
#include "core/telemetry/DaySummary.h"

#include "core/telemetry/TelemetryCoding.h"

namespace tovik {

using Json = nlohmann::json;
using namespace JsonCoding;

namespace {

// Only a missing or null key is forgiven; a value that is present goes through integerValue like a
// required one, so wrong data is not mistaken for absence.
std::optional<std::int64_t> optionalInteger(const Json& object, const std::string& key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return integerValue(*it, key);
}

// Tests for presence, not for zero: a stored 0 is written as 0, and only an absent value leaves
// the key out.
void putOptional(Json& json, const char* key, const std::optional<std::int64_t>& value) {
  if (value) json[key] = *value;
}

}  // namespace

void to_json(Json& json, const DaySummary::Languages& languages) {
  json = Json{{"ru", languages.ru}, {"en", languages.en}, {"other", languages.other}};
  putOptional(json, "es", languages.es);
  putOptional(json, "de", languages.de);
  putOptional(json, "fr", languages.fr);
  putOptional(json, "pt", languages.pt);
}

// Fills a local value first, so the caller's languages change only when every key has been read.
void from_json(const Json& json, DaySummary::Languages& languages) {
  const Json& object = requireObject(json, "languages");
  DaySummary::Languages read;
  read.ru = requireInteger(object, "ru");
  read.en = requireInteger(object, "en");
  read.other = requireInteger(object, "other");
  read.es = optionalInteger(object, "es");
  read.de = optionalInteger(object, "de");
  read.fr = optionalInteger(object, "fr");
  read.pt = optionalInteger(object, "pt");
  languages = read;
}

void to_json(Json& json, const DaySummary::Latency& latency) {
  json = Json{{"median", latency.median}, {"p90", latency.p90}};
}

void from_json(const Json& json, DaySummary::Latency& latency) {
  const Json& object = requireObject(json, "latency_ms");
  // Both integers are read before the assignment takes place, so if "p90" is missing the old
  // median is kept too.
  latency = {requireInteger(object, "median"), requireInteger(object, "p90")};
}

void to_json(Json& json, const DaySummary& summary) {
  json = Json{{"date", summary.date},
              {"dictations", summary.dictations},
              {"words", summary.words},
              {"speech_seconds", summary.speechSeconds},
              {"hold", summary.hold},
              {"hands_free", summary.handsFree},
              {"cancels", summary.cancels},
              {"errors", summary.errors},
              {"languages", summary.languages}};
  // The key is added afterwards because listing it above would need a value even on a day without
  // samples.
  if (summary.latencyMs) json["latency_ms"] = *summary.latencyMs;
}

void from_json(const Json& json, DaySummary& summary) {
  const Json& object = requireObject(json, "DaySummary");
  DaySummary read;
  read.date = requireString(object, "date");
  read.dictations = requireInteger(object, "dictations");
  read.words = requireInteger(object, "words");
  read.speechSeconds = requireNumber(object, "speech_seconds");
  read.hold = requireInteger(object, "hold");
  read.handsFree = requireInteger(object, "hands_free");
  read.cancels = requireInteger(object, "cancels");
  read.errors = TelemetryCoding::requireCounts(object, "errors");
  auto languages = object.find("languages");
  // The lookup is checked by hand because dereferencing the end iterator is undefined; the error
  // names the key as the other required fields do. A null value gets past this test and is left to
  // requireObject in the nested reader.
  if (languages == object.end()) throw DecodingError(DecodingError::Kind::keyNotFound, "languages");
  read.languages = languages->get<DaySummary::Languages>();
  auto latency = object.find("latency_ms");
  // A latency object that is present but incomplete throws and is not treated as absent.
  if (latency != object.end() && !latency->is_null()) read.latencyMs = latency->get<DaySummary::Latency>();
  summary = std::move(read);
}

}  // namespace tovik
