/*
 * Turns the counters of an open day into its closed summary, and moves the same counters to and
 * from JSON. The summary is computed from the record without changing it, so the day can go on
 * counting afterwards. Reading hands each value to a strict helper that throws on bad data, so one
 * malformed field rejects the whole day.
 */
#include "core/telemetry/DailyUsage.h"

#include <cmath>

#include "core/telemetry/TelemetryCoding.h"
#include "core/telemetry/TelemetryMath.h"

namespace tovik {

using Json = nlohmann::json;
using namespace JsonCoding;

DaySummary DailyUsage::summary() const {
  DaySummary summary;
  summary.date = date;
  summary.dictations = dictations;
  summary.words = words;
  // Scaling by ten before rounding keeps one decimal: 12.25 becomes 122.5, then 123, and is stored
  // as 12.3.
  summary.speechSeconds = std::round(speechSeconds * 10) / 10;
  summary.hold = hold;
  summary.handsFree = handsFree;
  summary.cancels = cancels;
  summary.errors = errors;
  summary.languages.ru = languageRU;
  summary.languages.en = languageEN;
  summary.languages.other = languageOther;
  // An absent map and a missing code both count as 0, so a summary made here has all four extra
  // languages set and their keys get written even when zero.
  auto more = [this](const char* code) -> std::int64_t {
    if (!languageMore) return 0;
    auto it = languageMore->find(code);
    return it == languageMore->end() ? 0 : it->second;
  };
  summary.languages.es = more("es");
  summary.languages.de = more("de");
  summary.languages.fr = more("fr");
  summary.languages.pt = more("pt");
  // Without samples the latency stays absent and percentile is not called on an empty list.
  if (!latenciesMs.empty()) {
    summary.latencyMs = DaySummary::Latency{TelemetryMath::percentile(latenciesMs, 0.5),
                                            TelemetryMath::percentile(latenciesMs, 0.9)};
  }
  return summary;
}

void to_json(Json& json, const DailyUsage& day) {
  json = Json{{"date", day.date},
              {"dictations", day.dictations},
              {"words", day.words},
              {"speechSeconds", day.speechSeconds},
              {"hold", day.hold},
              {"handsFree", day.handsFree},
              {"cancels", day.cancels},
              {"errors", day.errors},
              {"languageRU", day.languageRU},
              {"languageEN", day.languageEN},
              {"languageOther", day.languageOther},
              {"latenciesMs", day.latenciesMs}};
  if (day.languageMore) json["languageMore"] = *day.languageMore;
}

// Everything is decoded into a local record and moved over at the end, so a throw halfway leaves
// the caller's day as it was.
void from_json(const Json& json, DailyUsage& day) {
  const Json& object = requireObject(json, "DailyUsage");
  DailyUsage read(requireString(object, "date"));
  read.dictations = requireInteger(object, "dictations");
  read.words = requireInteger(object, "words");
  read.speechSeconds = requireNumber(object, "speechSeconds");
  read.hold = requireInteger(object, "hold");
  read.handsFree = requireInteger(object, "handsFree");
  read.cancels = requireInteger(object, "cancels");
  read.errors = TelemetryCoding::requireCounts(object, "errors");
  read.languageRU = requireInteger(object, "languageRU");
  read.languageEN = requireInteger(object, "languageEN");
  read.languageOther = requireInteger(object, "languageOther");
  // Null has to be ruled out here because requireCounts throws on it; a null value therefore reads
  // the same as a missing key.
  if (auto more = object.find("languageMore"); more != object.end() && !more->is_null()) {
    read.languageMore = TelemetryCoding::requireCounts(object, "languageMore");
  }
  // The elements are fetched as raw JSON and converted one by one through integerValue, since the
  // library's own integer conversion would quietly turn 1.5 into 1.
  for (const Json& sample : TelemetryCoding::requireList<Json>(object, "latenciesMs")) {
    read.latenciesMs.push_back(integerValue(sample, "latenciesMs"));
  }
  day = std::move(read);
}

}  // namespace tovik
