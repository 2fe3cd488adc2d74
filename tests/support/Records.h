#pragma once

#include <string>

#include "core/contracts/DictationRecord.h"

namespace tovik::testing {

// A dictation record of `text` (raw and cleaned alike) at `date`, with a fresh id.
inline DictationRecord dictationRecord(Date date, const std::string& text = "text") {
  DictationRecord record;
  record.id = Uuid::random();
  record.date = date;
  record.rawText = text;
  record.cleanedText = text;
  return record;
}

}  // namespace tovik::testing
