#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

#include "core/support/IsoDate.h"
#include "core/support/Uuid.h"
#include "core/telemetry/DailyUsage.h"
#include "core/telemetry/DaySummary.h"
#include "core/telemetry/TelemetryPayload.h"

namespace tovik {

// The whole usage-statistics queue, the document "queue.json". Keys are the field names;
// "installID" (the canonical UUID text), "pendingDays" and "pendingCrashes" are required,
// the others are left out while absent.
struct TelemetryState {
  Uuid installID = Uuid::random();
  std::optional<DailyUsage> today;        // the open day
  std::vector<DaySummary> pendingDays;    // closed, not delivered, oldest first
  std::vector<CrashEntry> pendingCrashes;  // not delivered, oldest first
  std::optional<Date> lastSentAt;         // the last delivery
  std::optional<Date> lastAttemptAt;      // the last upload attempt, delivered or not

  bool operator==(const TelemetryState&) const = default;
};

void to_json(nlohmann::json& json, const TelemetryState& state);
void from_json(const nlohmann::json& json, TelemetryState& state);

}  // namespace tovik
