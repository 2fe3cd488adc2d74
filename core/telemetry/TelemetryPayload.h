#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "core/support/IsoDate.h"
#include "core/telemetry/DaySummary.h"

namespace tovik {

// One sanitised crash report waiting to be sent; its file name identifies it.
struct CrashEntry {
  std::string fileName;  // the report file's last path component
  Date capturedAt;       // the file's modification date
  std::string report;    // the sanitised report text

  bool operator==(const CrashEntry&) const = default;
};

// Stored form: "file_name", "captured_at" (the stored date form), "report"; all required.
void to_json(nlohmann::json& json, const CrashEntry& entry);
void from_json(const nlohmann::json& json, CrashEntry& entry);

// The program and machine facts sent with every upload.
struct TelemetryContext {
  std::string appVersion;
  std::string appBuild;
  std::int64_t macOSMajor = 0;
  std::string chipFamily;
  std::string interfaceLanguage;
  std::string modelID;

  bool operator==(const TelemetryContext&) const = default;
};

// The upload document. Keys are snake case; every key is required when read.
struct TelemetryPayload {
  static constexpr std::int64_t currentSchema = 2;

  std::int64_t schema = currentSchema;
  std::string installID;
  Date sentAt;
  std::string appVersion;
  std::string appBuild;
  std::int64_t macOSMajor = 0;
  std::string chipFamily;
  std::string interfaceLanguage;
  std::string modelID;
  std::vector<DaySummary> days;
  std::vector<CrashEntry> crashes;

  // UTF-8 JSON with its keys sorted at every level and its dates in whole UTC seconds
  // ("2024-03-06T11:20:00Z"), so equal payloads give equal bytes. Pretty: indented, slashes
  // as they are, ending with a line break (the preview and the kept copy of the last
  // delivery). Compact: one line with "/" written "\/" (the request body). Throws
  // EncodingError for text that is not UTF-8.
  std::string encoded(bool pretty) const;

  // The document as JSON, dates in whole seconds; what encoded() writes.
  nlohmann::json json() const;

  bool operator==(const TelemetryPayload&) const = default;
};

void to_json(nlohmann::json& json, const TelemetryPayload& payload);
void from_json(const nlohmann::json& json, TelemetryPayload& payload);

}  // namespace tovik
