/*
 * Builds the upload document from a payload, writes it as text and reads payloads and crash
 * entries back from JSON. A crash entry has two written forms that differ in the date: to_json()
 * uses the stored form for the queue, while json() uses whole seconds for the upload. encoded()
 * serialises what json() builds, then finishes the text for its pretty or compact use.
 */
#include "core/telemetry/TelemetryPayload.h"

#include "core/telemetry/TelemetryCoding.h"

namespace tovik {

using Json = nlohmann::json;
using namespace JsonCoding;

namespace {

// The stored form without its milliseconds: "2024-03-06T11:20:00Z".
std::string wholeSeconds(Date date) {
  std::string text = IsoDate::format(date);  // always ends in ".mmmZ"
  // Cuts the four characters before the "Z": "2024-03-06T11:20:00.123Z" has 24, so positions 19 to
  // 22 go. The milliseconds are dropped, not rounded.
  text.erase(text.size() - 5, 4);
  return text;
}

// The caller supplies the date already converted, so both written forms share the same keys.
Json crashJson(const CrashEntry& entry, Json date) {
  return Json{{"file_name", entry.fileName}, {"captured_at", std::move(date)}, {"report", entry.report}};
}

}  // namespace

void to_json(Json& json, const CrashEntry& entry) { json = crashJson(entry, encodeDate(entry.capturedAt)); }

void from_json(const Json& json, CrashEntry& entry) {
  const Json& object = requireObject(json, "CrashEntry");
  // The new entry is complete before the assignment, so if one of the reads throws, the caller's
  // entry keeps its old value.
  entry = CrashEntry{requireString(object, "file_name"), requireDate(object, "captured_at"),
                     requireString(object, "report")};
}

Json TelemetryPayload::json() const {
  Json crashList = Json::array();
  // Converted one by one, since putting the vector into the JSON directly would go through
  // to_json() and write the stored date form.
  for (const CrashEntry& entry : crashes) crashList.push_back(crashJson(entry, wholeSeconds(entry.capturedAt)));
  return Json{{"schema", schema},
              {"install_id", installID},
              {"sent_at", wholeSeconds(sentAt)},
              {"app_version", appVersion},
              {"app_build", appBuild},
              {"macos_major", macOSMajor},
              {"chip_family", chipFamily},
              {"interface_language", interfaceLanguage},
              {"model_id", modelID},
              {"days", days},
              {"crashes", std::move(crashList)}};
}

std::string TelemetryPayload::encoded(bool pretty) const {
  std::string bytes;
  // json() is called inside the try as well, so a library error while the document is built is
  // translated like one from dump().
  try {
    // nlohmann keeps object keys sorted at every level.
    bytes = json().dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& error) {
    throw EncodingError(error.what());
  }
  if (pretty) {
    bytes.push_back('\n');
    return bytes;
  }
  // Outside strings JSON has no "/", and the writer never escapes one itself, so prefixing
  // every "/" of the output escapes exactly the slashes of the texts.
  std::string escaped;
  escaped.reserve(bytes.size());
  for (char c : bytes) {
    // "a/b" is written "a\/b", which a JSON reader turns back into the same text.
    if (c == '/') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

// Uses the upload form, so the milliseconds of sentAt and of the crash dates are not written.
void to_json(Json& json, const TelemetryPayload& payload) { json = payload.json(); }

void from_json(const Json& json, TelemetryPayload& payload) {
  const Json& object = requireObject(json, "TelemetryPayload");
  // Filled apart from the caller's payload and moved over last, so a missing or mistyped key never
  // leaves a half-read payload behind.
  TelemetryPayload read;
  read.schema = requireInteger(object, "schema");
  read.installID = requireString(object, "install_id");
  read.sentAt = requireDate(object, "sent_at");
  read.appVersion = requireString(object, "app_version");
  read.appBuild = requireString(object, "app_build");
  read.macOSMajor = requireInteger(object, "macos_major");
  read.chipFamily = requireString(object, "chip_family");
  read.interfaceLanguage = requireString(object, "interface_language");
  read.modelID = requireString(object, "model_id");
  read.days = TelemetryCoding::requireList<DaySummary>(object, "days");
  read.crashes = TelemetryCoding::requireList<CrashEntry>(object, "crashes");
  payload = std::move(read);
}

}  // namespace tovik
