// Stored documents: a history file of dictation records, and the dates inside it. Whatever the
// bytes, reading never crashes, and what reads back writes and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictation/DictationRecord.h"
#include "core/support/IsoDate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (std::optional<tovik::Date> date = tovik::IsoDate::parse(bytes)) {
    std::optional<tovik::Date> again = tovik::IsoDate::parse(tovik::IsoDate::format(*date));
    if (again != date) std::abort();
  }

  nlohmann::json document = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return 0;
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
