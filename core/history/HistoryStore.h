#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/async/Clock.h"
#include "core/async/Observable.h"
#include "core/contracts/DictationRecord.h"
#include "core/support/StoredDocument.h"

namespace tovik {

// How long dictations stay in the history. `off` keeps none at all (it is not "unlimited").
enum class HistoryRetention { off, oneDay, twoDays, sevenDays, thirtyDays };

namespace HistoryRetentions {
inline constexpr std::array<HistoryRetention, 5> allCases = {HistoryRetention::off, HistoryRetention::oneDay,
                                                             HistoryRetention::twoDays, HistoryRetention::sevenDays,
                                                             HistoryRetention::thirtyDays};
inline constexpr HistoryRetention defaultValue = HistoryRetention::twoDays;
}  // namespace HistoryRetentions

std::string_view rawValue(HistoryRetention retention);
std::optional<HistoryRetention> historyRetention(std::string_view rawValue);
// Absent for `off`.
std::optional<std::chrono::seconds> maxAge(HistoryRetention retention);
void to_json(nlohmann::json& json, HistoryRetention retention);
void from_json(const nlohmann::json& json, HistoryRetention& retention);

// The user's recent dictations, newest first, in "history.json" of a folder its owner picks.
// Bounded by age (the retention) and then by count (the limit). Lives on the main executor;
// file work is synchronous. A save that cannot happen leaves the list in memory as changed and
// the previous file in place; it is logged once and returned to the caller (the next save
// that can happen stores everything).
//
// The file is read element by element: a record that cannot be read is left out and the
// others kept. A file with such a record, or one that is not a JSON array at all, is moved
// aside before the store first writes or deletes "history.json", so nothing unreadable is
// ever silently destroyed. A file that cannot be read at all stays in place and is not
// replaced: the store works in memory and, once the file reads, merges its records behind the
// ones this run added before it writes (JSONFile::StoredDocument).
class HistoryStore {
 public:
  using Path = std::filesystem::path;
  using Records = std::vector<DictationRecord>;

  static constexpr const char* fileName = "history.json";

  // Loads, prunes with the clock's current time and, when pruning removed records, rewrites
  // (or deletes) the file. A negative limit counts as 0. `log` gets the one line about a file
  // that cannot be read.
  HistoryStore(Path directory, int limit, HistoryRetention retention, const Clock& clock,
               JSONFile::Log log = JSONFile::errorLog());
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  const Records& records() const { return records_.get(); }
  [[nodiscard]] Subscription observeRecords(std::function<void(const Records&)> observer) {
    return records_.subscribe(std::move(observer));
  }

  HistoryRetention retention() const { return retention_.get(); }
  // Assigning the current value does nothing. Any other value prunes at once; `off` clears
  // the history and deletes its file.
  JSONFile::SaveFailure setRetention(HistoryRetention retention);
  [[nodiscard]] Subscription observeRetention(std::function<void(const HistoryRetention&)> observer) {
    return retention_.subscribe(std::move(observer));
  }

  int limit() const { return limit_; }
  const Path& fileURL() const { return fileURL_; }

  bool isEnabled() const { return retention() != HistoryRetention::off; }
  // true while off turns the default retention on; false turns it off.
  JSONFile::SaveFailure setEnabled(bool enabled);

  // Records a delivered dictation (nothing at all while the retention is off) and writes the
  // file, also when pruning left it empty. Bytes of its texts that are not UTF-8 are stored
  // as U+FFFD, since JSON cannot hold them.
  JSONFile::SaveFailure add(const DictationRecord& record, Date now);
  // Removes every record with the id and writes the file, also when nothing matched.
  JSONFile::SaveFailure remove(const Uuid& id);
  // Empties the history and deletes the file, with any unreadable copies set aside earlier.
  JSONFile::SaveFailure clear();
  // Applies both bounds; true when it removed something (the file is then rewritten, or
  // deleted when nothing is left; saveFailure() tells whether that happened).
  bool prune(Date now);

  // The failure of the last save; absent once one has happened.
  const JSONFile::SaveFailure& saveFailure() const { return document_.lastFailure(); }

  // The pruning rule: nothing while off; else the records strictly newer than now minus the
  // retention's age, then the first `limit` of them. Age comes before count.
  static Records pruned(const Records& records, HistoryRetention retention, int limit, Date now);

 private:
  JSONFile::SaveFailure persist();
  JSONFile::SaveFailure save();
  void removeSetAsideCopies();
  // Puts the records of a file read late behind this run's.
  void mergeFound(const nlohmann::json& document);
  JSONFile::SaveFailure prepareWrite();

  const Clock& clock_;
  const int limit_;
  const Path fileURL_;
  Observable<Records> records_;
  Observable<HistoryRetention> retention_{HistoryRetentions::defaultValue};
  JSONFile::StoredDocument document_;
};

}  // namespace tovik
