// Stored documents: a history file of dictation records with the dates inside it, a
// vocabulary file and the usage-statistics queue ("queue.json"). Whatever the bytes, reading
// never crashes, and what reads back writes and reads back the same; what the queue holds also
// summarises and encodes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictation/DictationRecord.h"
#include "core/support/IsoDate.h"
#include "core/text/VocabularyStore.h"

namespace {

// A vocabulary document is read entry by entry; whatever survives is written and read back
// unchanged and undamaged.
void checkVocabulary(const nlohmann::json& document) {
  const tovik::VocabularyStore::Decoded decoded =
      tovik::VocabularyStore::decode({tovik::JSONFile::ReadStatus::ok, document});
  if (!document.is_object() && !decoded.damaged) std::abort();
  const nlohmann::json written = tovik::VocabularyStore::encode(decoded.snapshot);
  const tovik::VocabularyStore::Decoded again = tovik::VocabularyStore::decode({tovik::JSONFile::ReadStatus::ok, written});
  if (again.damaged || !(again.snapshot == decoded.snapshot)) std::abort();
}

}  // namespace
#include "core/telemetry/TelemetryState.h"

static void fuzzTelemetryQueue(const nlohmann::json& document) {
  tovik::TelemetryState state;
  try {
    state = document.get<tovik::TelemetryState>();
  } catch (const std::exception&) {
    return;
  }
  nlohmann::json written = state;
  if (written.get<tovik::TelemetryState>() != state) std::abort();
  tovik::TelemetryPayload payload;
  payload.days = state.pendingDays;
  payload.crashes = state.pendingCrashes;
  if (state.today) payload.days.push_back(state.today->summary());
  // Parsed text is UTF-8, so both encodings must succeed, and compact differs only in slashes.
  std::string compact = payload.encoded(false);
  std::string pretty = nlohmann::json::parse(payload.encoded(true)).dump();
  std::string unescaped;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    if (compact[i] == '\\' && i + 1 < compact.size() && compact[i + 1] == '/') continue;
    unescaped.push_back(compact[i]);
    if (compact[i] == '\\' && i + 1 < compact.size()) unescaped.push_back(compact[++i]);
  }
  if (unescaped != pretty) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (std::optional<tovik::Date> date = tovik::IsoDate::parse(bytes)) {
    std::optional<tovik::Date> again = tovik::IsoDate::parse(tovik::IsoDate::format(*date));
    if (again != date) std::abort();
  }

  nlohmann::json document = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return 0;
  checkVocabulary(document);
  fuzzTelemetryQueue(document);
  std::vector<tovik::DictationRecord> records;
  try {
    records = document.get<std::vector<tovik::DictationRecord>>();
  } catch (...) {
    return 0;
  }
  nlohmann::json written = records;
  if (written.get<std::vector<tovik::DictationRecord>>() != records) std::abort();
  return 0;
}
