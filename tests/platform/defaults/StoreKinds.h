// Every store of the program behind one small interface, for the tables that put all of them
// under the same conditions: each can be opened on a folder, take the n-th change and describe
// what it holds.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/async/Clock.h"
#include "core/error/Error.h"
#include "core/history/HistoryStore.h"
#include "core/insights/InsightsStore.h"
#include "core/support/StoredDocument.h"
#include "core/telemetry/SessionTracker.h"
#include "core/telemetry/TelemetryStore.h"
#include "core/text/VocabularyStore.h"
#include "core/time/DayKey.h"
#include "platform/defaults/FileDefaults.h"
#include "tests/support/Records.h"

namespace tovik::stores {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using Items = std::vector<std::string>;

// Takes the list by value, so the caller's own stays as it was. Where the order of a store's items
// is not part of the check, both contents() and the expected list pass through here, and the two
// compare equal whatever order the store uses.
inline Items sorted(Items items) {
  std::sort(items.begin(), items.end());
  return items;
}

// Tests own a store through a unique_ptr to this base and destroy it before opening the same
// folder again, hence the virtual destructor.
class OpenStore {
 public:
  virtual ~OpenStore() = default;
  // The n-th change of the run; gives why it did not reach the file, if it did not.
  virtual JSONFile::SaveFailure add(int n) = 0;
  // Each wrapper flattens its state to strings, so one vector comparison serves all the stores.
  // The format must match the strings in that store's expected function exactly.
  virtual Items contents() const = 0;
};

// One row of the tables. A test writes oldDocument's text at fileName inside a folder, opens the
// store there, calls add(1) to add(3) and compares contents() with expected. The same clock goes
// to all the functions, because dates in the document and in the expected list are both worked out
// from its current time.
struct StoreKind {
  const char* name;
  const char* fileName;
  std::function<std::string(const Clock&)> oldDocument;
  std::function<std::unique_ptr<OpenStore>(const fs::path& folder, const Clock&, JSONFile::Log)> open;
  // What the store holds after changes 1 to 3, with or without the old document.
  std::function<Items(const Clock&, bool withOld)> expected;
};

inline DictationRecord record(const std::string& text, Date date) { return testing::dictationRecord(date, text); }

// The old records are one and two hours old, well inside the thirty days of retention, so they are
// still expected after the merge. The clock is kept by reference and must outlive the store.
class History final : public OpenStore {
 public:
  History(const fs::path& folder, const Clock& clock, JSONFile::Log log)
      : clock_(clock), store_(folder, 200, HistoryRetention::thirtyDays, clock, std::move(log)) {}
  JSONFile::SaveFailure add(int n) override {
    return store_.add(record("added-" + std::to_string(n), clock_.wallNow()), clock_.wallNow());
  }
  Items contents() const override {
    Items items;
    for (const DictationRecord& r : store_.records()) items.push_back(r.cleanedText);
    return sorted(items);
  }

 private:
  const Clock& clock_;
  HistoryStore store_;
};

// One calendar for the stores and for the expected day names; a different time zone on either side
// would shift the days. UTC has no daylight saving, so adding 24 hours lands on the next date. The
// static object keeps the returned reference valid.
inline const DayCalendar& utc() {
  static const DayCalendar calendar("UTC", "en_US");
  return calendar;
}

class Insights final : public OpenStore {
 public:
  Insights(const fs::path& folder, const Clock& clock, JSONFile::Log log)
      : clock_(clock), store_(folder, utc(), clock, folder.parent_path(), std::move(log)) {}
  // The third change falls on the next day.
  JSONFile::SaveFailure add(int n) override {
    // Changes 1 and 2 count for today and change 3 for tomorrow, so a run without an old document
    // ends as today=2, tomorrow=1.
    return store_.recordDictation("word", "en", 1.0, false, clock_.wallNow() + (n == 3 ? 24h : 0h));
  }
  Items contents() const override {
    Items items;
    // Not sorted, unlike the history: the order in which the store keeps its days is part of the
    // comparison.
    for (const InsightsDay& day : store_.days()) items.push_back(day.date + "=" + std::to_string(day.dictations));
    return items;
  }

 private:
  const Clock& clock_;
  InsightsStore store_;
};

class DefaultsDomain final : public OpenStore {
 public:
  DefaultsDomain(const fs::path& folder, const Clock& clock, JSONFile::Log log)
      : defaults_(folder / "defaults.json", clock, std::move(log)) {}
  JSONFile::SaveFailure add(int n) override {
    // Setting a value reports nothing here, so the outcome of the save is asked for right
    // afterwards, before another change can replace it.
    defaults_.set("k" + std::to_string(n), n);
    return defaults_.saveFailure();
  }
  Items contents() const override {
    Items items;
    // The keys alone are compared, in the order the domain gives them. The expected list puts
    // "Old" in front of "k1" because capitals come before small letters in byte order.
    for (const auto& [key, value] : defaults_.persistentDomain()) items.push_back(key);
    return items;
  }

 private:
  FileDefaults defaults_;
};

class Vocabularies final : public OpenStore {
 public:
  Vocabularies(const fs::path& folder, const Clock& clock, JSONFile::Log log)
      : store_(folder, Vocabulary::empty(), clock, std::move(log)) {}
  JSONFile::SaveFailure add(int n) override {
    // The entry gets a fresh random id, so it cannot share one with an entry of the old document,
    // and the merge has to keep both.
    store_.add({Uuid::random(), "added-" + std::to_string(n), {}});
    try {
      // Adding and saving are separate steps in this store, and a failed save throws. The catch
      // turns that into the return value the other wrappers give, so the tables need no special
      // case.
      store_.save();
    } catch (const Error& error) {
      return error;
    }
    return std::nullopt;
  }
  Items contents() const override {
    Items items;
    for (const VocabularyEntry& entry : store_.userVocabulary().entries) items.push_back(entry.canonical);
    // The switch is reported as one more item, and only when it is off, so the same comparison
    // also shows whether the file's setting survived the merge.
    if (!store_.includesDefaultGlossary()) items.push_back("glossary off");
    return sorted(items);
  }

 private:
  VocabularyStore store_;
};

// Drawn once per process: oldDocument writes this id and Statistics::contents() looks for it. A
// new id at each call would never match.
inline const Uuid& oldInstallID() {
  static const Uuid id = Uuid::random();
  return id;
}

class Statistics final : public OpenStore {
 public:
  Statistics(const fs::path& folder, const Clock& clock, JSONFile::Log log)
      : clock_(clock), store_(folder, utc(), clock, std::move(log)) {}
  // The third change falls on the next day.
  JSONFile::SaveFailure add(int n) override {
    return store_.recordDictation(1, 1.0, false, "en", 0.5, clock_.wallNow() + (n == 3 ? 24h : 0h));
  }
  Items contents() const override {
    Items items;
    // Closed days come first, then the open day, then the mark for the install id; the expected
    // list is written in that order and neither side is sorted.
    for (const DaySummary& day : store_.state().pendingDays) items.push_back(day.date + " closed=" + std::to_string(day.dictations));
    if (const auto& today = store_.state().today) items.push_back(today->date + " open=" + std::to_string(today->dictations));
    if (store_.state().installID == oldInstallID()) items.push_back("old install id");
    return items;
  }

 private:
  const Clock& clock_;
  TelemetryStore store_;
};

// The n-th change is a launch n seconds from now. The tracker keeps no state between launches:
// what it holds is what its file holds.
class Session final : public OpenStore {
 public:
  Session(const fs::path& folder, const Clock& clock, JSONFile::Log log)
      : clock_(clock), tracker_(folder / SessionTracker::fileName, clock, std::move(log)) {}
  JSONFile::SaveFailure add(int n) override {
    tracker_.beginSession(clock_.wallNow() + std::chrono::seconds(n), nullptr);
    return tracker_.saveFailure();
  }
  Items contents() const override {
    // Reads the file afresh at each call, so a launch that was not saved does not show up. When
    // the read gives no state, the result is an empty list.
    std::optional<SessionTracker::State> state = JSONFile::read<SessionTracker::State>(tracker_.fileURL());
    if (!state) return {};
    Items items = state->offeredReports;
    // Measured from the clock's present time, so the text does not depend on the date of the run.
    // After launch 3 it says "running since +3 s"; the old document alone, begun an hour ago,
    // would say "ended, began +-3600 s".
    const auto since = std::chrono::duration_cast<std::chrono::seconds>(state->launchedAt - clock_.wallNow());
    items.push_back((state->running ? "running since +" : "ended, began +") + std::to_string(since.count()) + " s");
    return sorted(items);
  }

 private:
  const Clock& clock_;
  SessionTracker tracker_;
};

// Works for any wrapper whose constructor takes folder, clock and log in this order; a new store
// needs such a constructor to get a row in the table.
template <class Store>
std::unique_ptr<OpenStore> opening(const fs::path& folder, const Clock& clock, JSONFile::Log log) {
  return std::make_unique<Store>(folder, clock, std::move(log));
}

inline const std::vector<StoreKind>& storeKinds() {
  static const std::vector<StoreKind> kinds = {
      {"history", "history.json",
       [](const Clock& clock) {
         std::vector<DictationRecord> old = {record("old-1", clock.wallNow() - 1h), record("old-2", clock.wallNow() - 2h)};
         return Json(old).dump(2);
       },
       opening<History>,
       [](const Clock&, bool withOld) {
         Items items = {"added-1", "added-2", "added-3"};
         if (withOld) items.insert(items.end(), {"old-1", "old-2"});
         return sorted(items);
       }},
      {"insights", "days.json",
       [](const Clock& clock) {
         InsightsDay day(DayKey::string(clock.wallNow(), utc()));
         // Five here and two from changes 1 and 2 make the "=7" expected for today; a store that
         // overwrote the file instead of merging would show "=2".
         day.dictations = 5;
         return Json(std::vector<InsightsDay>{day}).dump(2);
       },
       opening<Insights>,
       [](const Clock& clock, bool withOld) {
         return Items{DayKey::string(clock.wallNow(), utc()) + (withOld ? "=7" : "=2"),
                      DayKey::string(clock.wallNow() + 24h, utc()) + "=1"};
       }},
      {"defaults", "defaults.json", [](const Clock&) { return std::string(R"({"Old": 1})"); },
       opening<DefaultsDomain>,
       [](const Clock&, bool withOld) {
         Items items = {"k1", "k2", "k3"};
         if (withOld) items.insert(items.begin(), "Old");
         return items;
       }},
      {"vocabulary", "vocabulary.json",
       [](const Clock&) {
         const Vocabulary old{{{Uuid::random(), "old-1", {"олд"}}, {Uuid::random(), "old-2", {}}}};
         // The false is the default glossary's switch, which the expected list reports as
         // "glossary off". A store started without this document is expected to have it on.
         return VocabularyStore::encode({old, false}).dump(2);
       },
       opening<Vocabularies>,
       [](const Clock&, bool withOld) {
         Items items = {"added-1", "added-2", "added-3"};
         // The run never touched the switch: the file's stays.
         if (withOld) items.insert(items.end(), {"glossary off", "old-1", "old-2"});
         return sorted(items);
       }},
      {"statistics queue", "queue.json",
       [](const Clock& clock) {
         TelemetryState old;
         old.installID = oldInstallID();
         DaySummary yesterday;
         yesterday.date = DayKey::string(clock.wallNow() - 24h, utc());
         yesterday.dictations = 4;
         old.pendingDays = {yesterday};
         // The open day is the clock's own, so the run goes on counting in it: 5 from the file and
         // 2 from the run close as 7 when change 3 opens the next day. Yesterday's 4 must stay
         // untouched.
         old.today = DailyUsage(DayKey::string(clock.wallNow(), utc()));
         old.today->dictations = 5;
         return Json(old).dump(2);
       },
       opening<Statistics>,
       [](const Clock& clock, bool withOld) {
         const std::string today = DayKey::string(clock.wallNow(), utc());
         const std::string tomorrow = DayKey::string(clock.wallNow() + 24h, utc());
         if (!withOld) return Items{today + " closed=2", tomorrow + " open=1"};
         // The open day both runs counted closes as one day.
         return Items{DayKey::string(clock.wallNow() - 24h, utc()) + " closed=4", today + " closed=7",
                      tomorrow + " open=1", "old install id"};
       }},
  };
  return kinds;
}

// The session file: no merge of its own (each launch writes a whole state) and nothing read
// before the first launch, so it stays out of the tables that check those.
inline const StoreKind& sessionKind() {
  static const StoreKind kind = {
      "session", "session.json",
      [](const Clock& clock) {
        SessionTracker::State old;
        old.running = false;
        old.launchedAt = clock.wallNow() - 1h;
        old.offeredReports = {"Tovik-old.ips"};
        return Json(old).dump(2);
      },
      opening<Session>,
      [](const Clock&, bool withOld) {
        // Each launch takes over the reports earlier launches offered.
        Items items = {"running since +3 s"};
        if (withOld) items.push_back("Tovik-old.ips");
        return sorted(items);
      }};
  return kind;
}

// The line a store logs when it has kept an unreadable document aside as `aside`.
inline std::string keptAsideLine(const fs::path& file, const fs::path& aside) {
  // The name set aside is resolved through links, while the document's name appears as it was
  // given. fs::canonical throws when the path does not exist, so call this only once the file has
  // been set aside.
  return "Store: " + file.string() + " held content that could not be read; it is kept as " +
         fs::canonical(aside).string();
}

// Returns a copy, so adding the session leaves the shared table of storeKinds() unchanged.
inline std::vector<StoreKind> everyStoreKind() {
  std::vector<StoreKind> kinds = storeKinds();
  kinds.push_back(sessionKind());
  return kinds;
}

}  // namespace tovik::stores
