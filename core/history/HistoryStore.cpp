/*
 * Keeps the dictation list in memory and mirrors it to a JSON file. Changes go to the observable
 * list first and then to disk, through save, which writes even an empty list, or persist, which
 * removes the file when the list is empty. Both call prepareWrite beforehand, since it can merge
 * in records from a file that became readable late. Loading, adding, merging and retention changes
 * share one rule, pruned, for what may stay.
 */
#include "core/history/HistoryStore.h"

#include <algorithm>

#include "core/support/JSONFile.h"
#include "core/support/JsonCoding.h"
#include "core/support/Utf8.h"

namespace tovik {

// These strings are the JSON form of the setting and what historyRetention matches against, so
// renaming one makes values stored earlier fail to decode.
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
  // Searches allCases, so an enumerator missing from that array could be written but not read
  // back.
  for (HistoryRetention retention : HistoryRetentions::allCases) {
    if (rawValue(retention) == text) return retention;
  }
  return std::nullopt;
}

std::optional<std::chrono::seconds> maxAge(HistoryRetention retention) {
  switch (retention) {
    // Absent means "keep nothing" here, not "no age limit": pruned returns an empty list for it.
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
  // A value that is not a string and a string that names no retention are reported as different
  // kinds of error.
  if (!json.is_string()) throw DecodingError(DecodingError::Kind::typeMismatch, "historyRetention");
  std::optional<HistoryRetention> decoded = historyRetention(json.get_ref<const std::string&>());
  if (!decoded) throw DecodingError(DecodingError::Kind::dataCorrupted, "historyRetention");
  retention = *decoded;
}

namespace {

// Text that is not UTF-8 cannot be written as JSON; kept as it came, one such record would
// make every later write of the history fail for as long as it stays in the list.
DictationRecord withValidText(DictationRecord record) {
  // Valid text is left untouched; the repair is applied to the two texts and, where present, the
  // three optional fields.
  auto repair = [](std::string& text) {
    if (!Utf8::isValid(text)) text = Utf8::repair(text);
  };
  auto repairOptional = [&](std::optional<std::string>& text) {
    if (text) repair(*text);
  };
  repair(record.rawText);
  repair(record.cleanedText);
  repairOptional(record.targetAppBundleID);
  repairOptional(record.cleaningPath);
  repairOptional(record.detectedLanguage);
  return record;
}

}  // namespace

// fileURL_ is declared before document_, so it is already built when document_ is constructed from
// it; the order of the fields in the class matters.
HistoryStore::HistoryStore(Path directory, int limit, HistoryRetention retention, const Clock& clock,
                           JSONFile::Log log)
    : clock_(clock),
      limit_(std::max(limit, 0)),
      fileURL_(std::move(directory) / fileName),
      document_(fileURL_, clock, std::move(log)) {
  // Set before loading, because a persist() below can reach mergeFound, which prunes by
  // retention().
  retention_.set(retention);

  Records loaded;
  if (std::optional<nlohmann::json> document = document_.load()) {
    loaded = document_.decodeElements<DictationRecord>(*document);
  }
  std::size_t loadedCount = loaded.size();
  records_.set(pruned(loaded, retention, limit_, clock_.wallNow()));
  // Rewrites only when the bounds dropped something, so an ordinary start leaves the file alone.
  if (records().size() < loadedCount) persist();
}

void HistoryStore::mergeFound(const nlohmann::json& document) {
  Records merged = records();
  for (DictationRecord& record : document_.decodeElements<DictationRecord>(document)) {
    // An id already in memory keeps this run's version, and the file's copy is skipped.
    bool known = std::any_of(merged.begin(), merged.end(), [&](const DictationRecord& r) { return r.id == record.id; });
    if (!known) merged.push_back(std::move(record));
  }
  // File records sit at the back, so the limit cuts them first: with a limit of 3, two records of
  // this run and four recent ones from the file, one from the file survives.
  records_.set(pruned(merged, retention(), limit_, clock_.wallNow()));
}

JSONFile::SaveFailure HistoryStore::prepareWrite() {
  return document_.prepareWrite([this](const nlohmann::json& found) { mergeFound(found); });
}

JSONFile::SaveFailure HistoryStore::setRetention(HistoryRetention retention) {
  if (!retention_.set(retention)) return std::nullopt;
  if (retention != HistoryRetention::off) {
    // prune's result says whether a save was tried. If nothing was removed, an older failure is
    // not reported as if this call had caused it.
    return prune(clock_.wallNow()) ? saveFailure() : std::nullopt;
  }
  // symlink_status does not follow links, so a link whose target is gone still counts as a file to
  // clear, even with an empty list.
  if (!records().empty() || std::filesystem::exists(std::filesystem::symlink_status(fileURL_))) return clear();
  return std::nullopt;
}

JSONFile::SaveFailure HistoryStore::setEnabled(bool enabled) {
  if (enabled == isEnabled()) return std::nullopt;
  return setRetention(enabled ? HistoryRetentions::defaultValue : HistoryRetention::off);
}

JSONFile::SaveFailure HistoryStore::add(const DictationRecord& record, Date now) {
  if (retention() == HistoryRetention::off) return std::nullopt;
  Records next = records();
  // The newest goes to the front; pruned relies on that order when it applies the limit.
  next.insert(next.begin(), withValidText(record));
  // Observers hear of every insertion, even one that pruning undid at once.
  if (!records_.set(pruned(next, retention(), limit_, now))) records_.notify();
  return save();
}

JSONFile::SaveFailure HistoryStore::remove(const Uuid& id) {
  Records next = records();
  std::erase_if(next, [&](const DictationRecord& record) { return record.id == id; });
  // Observers hear of every removal, even of an id no record has.
  if (!records_.set(std::move(next))) records_.notify();
  return save();
}

JSONFile::SaveFailure HistoryStore::clear() {
  // The list is emptied even if deleting the file then fails; the caller learns of that from the
  // returned failure.
  records_.set({});
  // The user asked for the history to go: an unreadable original, and the copies of earlier
  // ones that were moved aside, go with it.
  JSONFile::SaveFailure failure = document_.discard();
  removeSetAsideCopies();
  return failure;
}

void HistoryStore::removeSetAsideCopies() {
  // Beside the store's own name, and beside the document a link there leads to.
  std::vector<Path> documents = {fileURL_};
  // With history.json linked to a document elsewhere, copies may lie in either folder under either
  // name, so both are searched.
  if (std::optional<Path> target = JSONFile::linkTarget(fileURL_); target && *target != fileURL_) {
    documents.push_back(*target);
  }
  // Paths are collected first and removed afterwards, so the folders don't change while they are
  // being iterated.
  std::vector<Path> copies;
  for (const Path& document : documents) {
    const std::string prefix = document.filename().string() + ".corrupt-";
    std::error_code error;
    std::filesystem::directory_iterator it(document.parent_path(), error);
    // A folder that cannot be opened is skipped, and the other one is still searched.
    if (error) continue;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
      if (error) break;
      std::error_code statusError;
      // Only regular files with the prefix are taken; a directory or a link of such a name stays.
      if (it->path().filename().string().starts_with(prefix) &&
          std::filesystem::is_regular_file(it->symlink_status(statusError))) {
        copies.push_back(it->path());
      }
    }
  }
  std::error_code error;
  for (const Path& copy : copies) std::filesystem::remove(copy, error);
}

bool HistoryStore::prune(Date now) {
  Records next = pruned(records(), retention(), limit_, now);
  // Comparing sizes is enough, because pruned drops records but never adds, changes or reorders
  // them.
  if (next.size() == records().size()) return false;
  records_.set(std::move(next));
  persist();
  return true;
}

HistoryStore::Records HistoryStore::pruned(const Records& records, HistoryRetention retention, int limit, Date now) {
  std::optional<std::chrono::seconds> age = maxAge(retention);
  if (!age) return {};
  // Under oneDay, a record exactly 86400 s old has date == cutoff and is dropped, since the test
  // below is strict.
  const Date cutoff = now - *age;
  Records kept;
  const std::size_t bound = static_cast<std::size_t>(std::max(limit, 0));
  for (const DictationRecord& record : records) {
    // Counts kept records, so an expired one takes no place: with a limit of 2 under oneDay, ages
    // of 1 h, 3 days and 5 h keep the first and the third. A limit of 0 stops at once.
    if (kept.size() == bound) break;
    if (record.date > cutoff) kept.push_back(record);
  }
  return kept;
}

JSONFile::SaveFailure HistoryStore::persist() {
  // Has to come before the empty check, since the merge can change records(). When it refuses, the
  // file is neither written nor removed.
  if (JSONFile::SaveFailure refused = prepareWrite()) return refused;
  // A file read late may have brought records back.
  if (records().empty()) return document_.remove();
  return document_.write(records());
}

JSONFile::SaveFailure HistoryStore::save() {
  // Here too records() is read only after the merge, so records found late are part of what is
  // written.
  if (JSONFile::SaveFailure refused = prepareWrite()) return refused;
  // Linux file systems have no backup-exclusion flag; the file lives in the data folder,
  // which backup tools treat like any other user data.
  return document_.write(records());
}

}  // namespace tovik
