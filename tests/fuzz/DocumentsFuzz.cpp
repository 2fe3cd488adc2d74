// Stored documents: a history file of dictation records with the dates inside it, and a
// vocabulary file. Whatever the bytes, reading never crashes, and what reads back writes and
// reads back the same.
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (std::optional<tovik::Date> date = tovik::IsoDate::parse(bytes)) {
    std::optional<tovik::Date> again = tovik::IsoDate::parse(tovik::IsoDate::format(*date));
    if (again != date) std::abort();
  }

  nlohmann::json document = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return 0;
  checkVocabulary(document);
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
