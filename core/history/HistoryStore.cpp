#include "core/history/HistoryStore.h"

#include <algorithm>

#include "core/support/JSONFile.h"
#include "core/support/JsonCoding.h"

namespace tovik {

std::string_view rawValue(HistoryRetention retention) {
  switch (retention) {
    case HistoryRetention::off: return "off";
    case HistoryRetention::oneDay: return "oneDay";
    case HistoryRetention::twoDays: return "twoDays";
    case HistoryRetention::sevenDays: return "sevenDays";
    case HistoryRetention::thirtyDays: return "thirtyDays";
  }
  return "twoDays";
}

std::optional<HistoryRetention> historyRetention(std::string_view text) {
  for (HistoryRetention retention : HistoryRetentions::allCases) {
    if (rawValue(retention) == text) return retention;
  }
  return std::nullopt;
}

std::optional<std::chrono::seconds> maxAge(HistoryRetention retention) {
  switch (retention) {
    case HistoryRetention::off: return std::nullopt;
    case HistoryRetention::oneDay: return std::chrono::seconds(86400);
    case HistoryRetention::twoDays: return std::chrono::seconds(172800);
    case HistoryRetention::sevenDays: return std::chrono::seconds(604800);
    case HistoryRetention::thirtyDays: return std::chrono::seconds(2592000);
  }
  return std::nullopt;
}

void to_json(nlohmann::json& json, HistoryRetention retention) { json = std::string(rawValue(retention)); }

void from_json(const nlohmann::json& json, HistoryRetention& retention) {
  if (!json.is_string()) throw DecodingError(DecodingError::Kind::typeMismatch, "historyRetention");
  std::optional<HistoryRetention> decoded = historyRetention(json.get_ref<const std::string&>());
  if (!decoded) throw DecodingError(DecodingError::Kind::dataCorrupted, "historyRetention");
  retention = *decoded;
}

HistoryStore::HistoryStore(Path directory, int limit, HistoryRetention retention, const Clock& clock)
    : clock_(clock), limit_(std::max(limit, 0)), fileURL_(std::move(directory) / fileName) {
  retention_.set(retention);

  Records loaded;
  JSONFile::Document document = JSONFile::readDocument(fileURL_);
  if (document.status == JSONFile::ReadStatus::ok && document.value.is_array()) {
    for (const nlohmann::json& element : document.value) {
      try {
        loaded.push_back(element.get<DictationRecord>());
      } catch (const std::exception&) {
        setAsideBeforeWrite_ = true;
      }
    }
  } else if (document.status != JSONFile::ReadStatus::missing) {
    setAsideBeforeWrite_ = true;
  }

  std::size_t loadedCount = loaded.size();
  records_.set(pruned(loaded, retention, limit_, clock_.wallNow()));
  if (records().size() < loadedCount) persist();
}

void HistoryStore::setRetention(HistoryRetention retention) {
  if (!retention_.set(retention)) return;
  if (retention != HistoryRetention::off) {
    prune(clock_.wallNow());
  } else if (!records().empty() || std::filesystem::exists(std::filesystem::symlink_status(fileURL_))) {
    clear();
  }
}

void HistoryStore::setEnabled(bool enabled) {
  if (enabled == isEnabled()) return;
  setRetention(enabled ? HistoryRetentions::defaultValue : HistoryRetention::off);
}

void HistoryStore::add(const DictationRecord& record, Date now) {
  if (retention() == HistoryRetention::off) return;
  Records next = records();
  next.insert(next.begin(), record);
  records_.set(pruned(next, retention(), limit_, now));
  save();
}

void HistoryStore::remove(const Uuid& id) {
  Records next = records();
  std::erase_if(next, [&](const DictationRecord& record) { return record.id == id; });
  records_.set(std::move(next));
  save();
}

void HistoryStore::clear() {
  records_.set({});
  // The user asked for the history to go: an unreadable original goes with it.
  setAsideBeforeWrite_ = false;
  deleteFile();
}

bool HistoryStore::prune(Date now) {
  Records next = pruned(records(), retention(), limit_, now);
  if (next.size() == records().size()) return false;
  records_.set(std::move(next));
  persist();
  return true;
}

HistoryStore::Records HistoryStore::pruned(const Records& records, HistoryRetention retention, int limit, Date now) {
  std::optional<std::chrono::seconds> age = maxAge(retention);
  if (!age) return {};
  const Date cutoff = now - *age;
  Records kept;
  const std::size_t bound = static_cast<std::size_t>(std::max(limit, 0));
  for (const DictationRecord& record : records) {
    if (kept.size() == bound) break;
    if (record.date > cutoff) kept.push_back(record);
  }
  return kept;
}

void HistoryStore::persist() {
  if (records().empty()) {
    if (setAsideIfNeeded()) deleteFile();
  } else {
    save();
  }
}

void HistoryStore::save() {
  if (!setAsideIfNeeded()) return;
  try {
    JSONFile::write(records(), fileURL_);
  } catch (const std::exception&) {
    // The list stays as changed; the next successful write stores it.
  }
  // Linux file systems have no backup-exclusion flag; the file lives in the data folder,
  // which backup tools treat like any other user data.
}

void HistoryStore::deleteFile() {
  std::error_code ignored;
  std::filesystem::remove(fileURL_, ignored);
}

bool HistoryStore::setAsideIfNeeded() {
  if (!setAsideBeforeWrite_) return true;
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(fileURL_, error))) {
    setAsideBeforeWrite_ = false;
    return true;
  }
  if (!JSONFile::setAside(fileURL_, clock_.wallNow())) return false;
  setAsideBeforeWrite_ = false;
  return true;
}

}  // namespace tovik
