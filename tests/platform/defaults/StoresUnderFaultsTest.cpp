// The stores' documents under conditions a user's machine can produce: no free descriptors, no
// read permission, odd files at a document's name, an oversized document. Every store must start
// at once, lose none of the bytes on disk, and hold the old data plus what the run added once
// the condition has cleared.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "core/history/HistoryStore.h"
#include "core/error/Error.h"
#include "core/time/DayKey.h"
#include "core/insights/InsightsStore.h"
#include "core/support/JSONFile.h"
#include "core/telemetry/TelemetryStore.h"
#include "core/text/VocabularyStore.h"
#include "platform/defaults/FileDefaults.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempFolder.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using Items = std::vector<std::string>;

Items sorted(Items items) {
  std::sort(items.begin(), items.end());
  return items;
}

// One store, opened on a folder, that can take the n-th addition and describe what it holds.
class OpenStore {
 public:
  virtual ~OpenStore() = default;
  virtual void add(int n) = 0;
  virtual Items contents() const = 0;
};

struct StoreKind {
  const char* name;
  const char* fileName;
  std::function<std::string(const Clock&)> oldDocument;
  std::function<std::unique_ptr<OpenStore>(const fs::path& folder, const Clock&, JSONFile::Log)> open;
  // What the store holds after additions 1 to 3, with or without the old document.
  std::function<Items(const Clock&, bool withOld)> expected;
};

DictationRecord record(const std::string& text, Date date) {
  DictationRecord record;
  record.id = Uuid::random();
  record.date = date;
  record.rawText = text;
  record.cleanedText = text;
  return record;
}

class History final : public OpenStore {
 public:
  History(const fs::path& folder, const Clock& clock, JSONFile::Log log)
      : clock_(clock), store_(folder, 200, HistoryRetention::thirtyDays, clock, std::move(log)) {}
  void add(int n) override { store_.add(record("added-" + std::to_string(n), clock_.wallNow()), clock_.wallNow()); }
  Items contents() const override {
    Items items;
    for (const DictationRecord& r : store_.records()) items.push_back(r.cleanedText);
    return sorted(items);
  }

 private:
  const Clock& clock_;
  HistoryStore store_;
};

const DayCalendar& utc() {
  static const DayCalendar calendar("UTC", "en_US");
  return calendar;
}

class Insights final : public OpenStore {
 public:
  Insights(const fs::path& folder, const Clock& clock, JSONFile::Log log)
      : clock_(clock), store_(folder, utc(), clock, folder.parent_path(), std::move(log)) {}
  // The third addition falls on the next day.
  void add(int n) override { store_.recordDictation("word", "en", 1.0, false, clock_.wallNow() + (n == 3 ? 24h : 0h)); }
  Items contents() const override {
    Items items;
    for (const InsightsDay& day : store_.days()) items.push_back(day.date + "=" + std::to_string(day.dictations));
    return items;
  }

 private:
  const Clock& clock_;
  InsightsStore store_;
};

class Defaults final : public OpenStore {
 public:
  Defaults(const fs::path& folder, const Clock& clock, JSONFile::Log log)
      : defaults_(folder / "defaults.json", clock, std::move(log)) {}
  void add(int n) override { defaults_.set("k" + std::to_string(n), n); }
  Items contents() const override {
    Items items;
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
  void add(int n) override {
    store_.add({Uuid::random(), "added-" + std::to_string(n), {}});
    try {
      store_.save();
    } catch (const Error&) {
      // Refused while the file cannot be read; what the file ends up holding is checked.
    }
  }
  Items contents() const override {
    Items items;
    for (const VocabularyEntry& entry : store_.userVocabulary().entries) items.push_back(entry.canonical);
    if (!store_.includesDefaultGlossary()) items.push_back("glossary off");
    return sorted(items);
  }

 private:
  VocabularyStore store_;
};

const Uuid& oldInstallID() {
  static const Uuid id = Uuid::random();
  return id;
}

class Statistics final : public OpenStore {
 public:
  Statistics(const fs::path& folder, const Clock& clock, JSONFile::Log log)
      : clock_(clock), store_(folder, utc(), clock, std::move(log)) {}
  // The third addition falls on the next day.
  void add(int n) override { store_.recordDictation(1, 1.0, false, "en", 0.5, clock_.wallNow() + (n == 3 ? 24h : 0h)); }
  Items contents() const override {
    Items items;
    for (const DaySummary& day : store_.state().pendingDays) items.push_back(day.date + " closed=" + std::to_string(day.dictations));
    if (const auto& today = store_.state().today) items.push_back(today->date + " open=" + std::to_string(today->dictations));
    if (store_.state().installID == oldInstallID()) items.push_back("old install id");
    return items;
  }

 private:
  const Clock& clock_;
  TelemetryStore store_;
};

const std::vector<StoreKind>& storeKinds() {
  static const std::vector<StoreKind> kinds = {
      {"history", "history.json",
       [](const Clock& clock) {
         std::vector<DictationRecord> old = {record("old-1", clock.wallNow() - 1h), record("old-2", clock.wallNow() - 2h)};
         return Json(old).dump(2);
       },
       [](const fs::path& folder, const Clock& clock, JSONFile::Log log) -> std::unique_ptr<OpenStore> {
         return std::make_unique<History>(folder, clock, std::move(log));
       },
       [](const Clock&, bool withOld) {
         Items items = {"added-1", "added-2", "added-3"};
         if (withOld) items.insert(items.end(), {"old-1", "old-2"});
         return sorted(items);
       }},
      {"insights", "days.json",
       [](const Clock& clock) {
         InsightsDay day(DayKey::string(clock.wallNow(), utc()));
         day.dictations = 5;
         return Json(std::vector<InsightsDay>{day}).dump(2);
       },
       [](const fs::path& folder, const Clock& clock, JSONFile::Log log) -> std::unique_ptr<OpenStore> {
         return std::make_unique<Insights>(folder, clock, std::move(log));
       },
       [](const Clock& clock, bool withOld) {
         return Items{DayKey::string(clock.wallNow(), utc()) + (withOld ? "=7" : "=2"),
                      DayKey::string(clock.wallNow() + 24h, utc()) + "=1"};
       }},
      {"defaults", "defaults.json", [](const Clock&) { return std::string(R"({"Old": 1})"); },
       [](const fs::path& folder, const Clock& clock, JSONFile::Log log) -> std::unique_ptr<OpenStore> {
         return std::make_unique<Defaults>(folder, clock, std::move(log));
       },
       [](const Clock&, bool withOld) {
         Items items = {"k1", "k2", "k3"};
         if (withOld) items.insert(items.begin(), "Old");
         return items;
       }},
      {"vocabulary", "vocabulary.json",
       [](const Clock&) {
         const Vocabulary old{{{Uuid::random(), "old-1", {"олд"}}, {Uuid::random(), "old-2", {}}}};
         return VocabularyStore::encode({old, false}).dump(2);
       },
       [](const fs::path& folder, const Clock& clock, JSONFile::Log log) -> std::unique_ptr<OpenStore> {
         return std::make_unique<Vocabularies>(folder, clock, std::move(log));
       },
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
         old.today = DailyUsage(DayKey::string(clock.wallNow(), utc()));
         old.today->dictations = 5;
         return Json(old).dump(2);
       },
       [](const fs::path& folder, const Clock& clock, JSONFile::Log log) -> std::unique_ptr<OpenStore> {
         return std::make_unique<Statistics>(folder, clock, std::move(log));
       },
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

void putBack(const fs::path& file, const std::string& old) {
  fs::remove_all(file);
  testing::writeText(file, old);
}

// What the test holds while the store starts: nothing, no free descriptors, or file access as
// an unprivileged user.
enum class Hold { nothing, descriptors, permission };

struct Fault {
  const char* name;
  // Changes what lies at the document's name before the store starts.
  std::function<void(const fs::path& file, const std::string& old)> apply;
  // Held while the store starts (and, unless it ends with the first read, while it adds).
  Hold hold;
  bool endsAfterFirstRead;
  // Whether what lies at the name is still exactly what the fault left there.
  std::function<bool(const fs::path& file, const std::string& old)> untouched;
  // Clears the condition: the user's document is back in place.
  std::function<void(const fs::path& file, const std::string& old)> lift;
  // An oversized document is bad content: set aside, not merged.
  bool setsAside = false;
};

bool holds(const fs::path& file, const std::string& old) { return testing::readText(file) == old; }

const std::vector<Fault>& faults() {
  static const std::vector<Fault> list = {
      {"no free descriptors during the first read", [](const fs::path&, const std::string&) {},
       Hold::descriptors, true, holds,
       [](const fs::path&, const std::string&) {}},
      {"no read permission", [](const fs::path& file, const std::string&) { fs::permissions(file, fs::perms::none); },
       Hold::permission, false, holds,
       [](const fs::path& file, const std::string&) { fs::permissions(file, fs::perms(0600)); }},
      {"a FIFO", [](const fs::path& file, const std::string&) {
         fs::remove(file);
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
       },
       Hold::nothing, false, [](const fs::path& file, const std::string&) { return fs::is_fifo(fs::symlink_status(file)); },
       putBack},
      {"a folder", [](const fs::path& file, const std::string&) {
         fs::remove(file);
         testing::writeText(file / "inside", "x");
       },
       Hold::nothing, false,
       [](const fs::path& file, const std::string&) { return testing::readText(file / "inside") == "x"; }, putBack},
      {"a link to /dev/zero", [](const fs::path& file, const std::string&) {
         fs::remove(file);
         fs::create_symlink("/dev/zero", file);
       },
       Hold::nothing, false,
       [](const fs::path& file, const std::string&) {
         return fs::is_symlink(fs::symlink_status(file)) && fs::read_symlink(file) == "/dev/zero";
       },
       putBack},
      {"one byte over the size limit", [](const fs::path& file, const std::string& old) {
         testing::writeText(file, old + std::string(JSONFile::maxDocumentBytes + 1 - old.size(), ' '));
       },
       Hold::nothing, false, [](const fs::path&, const std::string&) { return true; },
       [](const fs::path&, const std::string&) {}, true},
  };
  return list;
}

TEST(StoresUnderFaultsTest, NoStoreHangsOrLosesTheUsersDataAndTheRunsAdditionsLandOnceTheFileReads) {
  // The sanitizer build checks dynamic types through a pipe the first time it meets a type,
  // which fails while no descriptor is free: every store type is met once beforehand.
  for (const StoreKind& kind : storeKinds()) {
    ManualExecutor executor;
    VirtualClock clock(executor);
    testing::TempFolder scratch;
    kind.open(scratch.path(), clock, [](const std::string&) {})->add(1);
  }
  Items notMade;  // rows whose condition this machine cannot produce
  for (const StoreKind& kind : storeKinds()) {
    for (const Fault& fault : faults()) {
      SCOPED_TRACE(std::string(kind.name) + ", " + fault.name);
      ManualExecutor executor;
      VirtualClock clock(executor);
      testing::TempFolder temp;
      const fs::path folder = temp / "Insights";
      const fs::path file = folder / kind.fileName;
      const std::string old = kind.oldDocument(clock);
      testing::writeText(file, old);
      fault.apply(file, old);
      // Never read an odd file here: a FIFO would block the test itself.
      const std::string original = fault.setsAside ? testing::readText(file) : old;

      Items logged;
      // Plain guards: while no descriptor is free, the sanitizer build cannot check a
      // polymorphic object it has not met before (a shared_ptr's control block).
      testing::NoFreeDescriptors exhausted(fault.hold == Hold::descriptors);
      testing::AsUnprivilegedUser unprivileged(fault.hold == Hold::permission);
      auto release = [&] {
        exhausted.release();
        unprivileged.release();
      };
      if (fault.hold == Hold::permission && !testing::accessIsDenied(file)) {
        release();
        notMade.push_back(std::string(kind.name) + ", " + fault.name);
        continue;
      }
      std::unique_ptr<OpenStore> store;
      {
        testing::HangGuard hang(30);
        store = kind.open(folder, clock, [&](const std::string& line) { logged.push_back(line); });
      }
      if (fault.endsAfterFirstRead) release();
      if (!fault.setsAside) {
        EXPECT_TRUE(store->contents().empty()) << "nothing of the file was read";
      }
      if (!fault.endsAfterFirstRead) {
        store->add(1);
        store->add(2);
        release();
      }
      if (!fault.setsAside) {
        EXPECT_TRUE(fault.untouched(file, old)) << "the file stays as it was while it cannot be read";
        EXPECT_TRUE(testing::filesStartingWith(folder, std::string(kind.fileName) + ".corrupt-").empty())
            << "a file that could not be read is not bad content";
        EXPECT_EQ(logged.size(), 1u) << "the condition is logged once";
      }

      fault.lift(file, old);
      if (fault.endsAfterFirstRead) {
        store->add(1);
        store->add(2);
      }
      store->add(3);
      EXPECT_EQ(store->contents(), kind.expected(clock, !fault.setsAside)) << "in memory after the merge";
      store.reset();

      std::unique_ptr<OpenStore> next = kind.open(folder, clock, [&](const std::string& line) { logged.push_back(line); });
      EXPECT_EQ(next->contents(), kind.expected(clock, !fault.setsAside)) << "at the next start";
      if (fault.setsAside) {
        auto aside = testing::filesStartingWith(folder, std::string(kind.fileName) + ".corrupt-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(testing::readText(aside[0]) == original) << "the oversized original is kept whole";
        EXPECT_EQ(testing::permissionsOf(aside[0]), 0600u);
        EXPECT_TRUE(logged.empty());
      }
    }
  }
  if (!notMade.empty()) {
    GTEST_SKIP() << "file permissions cannot be made to refuse a read here (neither as root nor as a user); "
                 << "not run: " << ::testing::PrintToString(notMade);
  }
}

}  // namespace
}  // namespace tovik
