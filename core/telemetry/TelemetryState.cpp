/*
 * Converts the statistics queue to and from its JSON document. Absent optional fields are left out
 * on writing, and reading fills a separate state that replaces the caller's only at the end.
 */
#include "core/telemetry/TelemetryState.h"

#include "core/telemetry/TelemetryCoding.h"

namespace tovik {

using Json = nlohmann::json;
using namespace JsonCoding;

void to_json(Json& json, const TelemetryState& state) {
  json = Json{{"installID", state.installID.toString()},
              {"pendingDays", state.pendingDays},
              {"pendingCrashes", state.pendingCrashes}};
  if (state.today) json["today"] = *state.today;
  if (state.lastSentAt) json["lastSentAt"] = encodeDate(*state.lastSentAt);
  if (state.lastAttemptAt) json["lastAttemptAt"] = encodeDate(*state.lastAttemptAt);
}

void from_json(const Json& json, TelemetryState& state) {
  const Json& object = requireObject(json, "TelemetryStore.State");
  // A new state draws a random installID, which the stored one replaces on the next line.
  TelemetryState read;
  read.installID = requireUuid(object, "installID");
  // A null "today" counts as absent, but one of the wrong shape fails the whole read.
  if (auto today = object.find("today"); today != object.end() && !today->is_null()) read.today = today->get<DailyUsage>();
  read.pendingDays = TelemetryCoding::requireList<DaySummary>(object, "pendingDays");
  read.pendingCrashes = TelemetryCoding::requireList<CrashEntry>(object, "pendingCrashes");
  read.lastSentAt = TelemetryCoding::optionalDate(object, "lastSentAt");
  read.lastAttemptAt = TelemetryCoding::optionalDate(object, "lastAttemptAt");
  // Reached only when every field was converted; TelemetryStore relies on an exception before this
  // to set the file aside.
  state = std::move(read);
}

}  // namespace tovik
