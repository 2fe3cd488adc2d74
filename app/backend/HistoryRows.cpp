/*
 * Builds one row per stored record, leaving the raw text and the application's name unset where
 * there is nothing to add.
 */
#include "app/backend/HistoryRows.h"

namespace tovik::app {

std::vector<HistoryRow> historyRows(const HistoryStore::Records& records, const ApplicationNames& names) {
  std::vector<HistoryRow> rows;
  rows.reserve(records.size());
  for (const DictationRecord& record : records) {
    HistoryRow row;
    row.id = record.id;
    row.date = record.date;
    row.text = record.cleanedText;
    if (record.rawText != record.cleanedText) row.rawText = record.rawText;
    // Both are checked: a record may have no target, and calling an empty std::function throws.
    if (record.targetAppBundleID && names) row.appName = names(*record.targetAppBundleID);
    row.duration = record.audioDuration;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tovik::app
