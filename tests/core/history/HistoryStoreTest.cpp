/*
 * Exercises HistoryStore against real files in a temporary folder, with a virtual clock supplying
 * the time. Tests either write history.json first and then construct a store on it, or change a
 * store and read the file back, so the list in memory and the file on disk are checked separately.
 * The pure pruning rule is tested first, because loading, adding, pruning and changing the
 * retention are all expected to follow it. Other tests cover damaged files, observers, and when
 * the file is emptied rather than deleted.
 */
#include "core/history/HistoryStore.h"

#include <gtest/gtest.h>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "core/support/JSONFile.h"
#include "core/support/JsonCoding.h"
#include "tests/support/Records.h"
#include "tests/support/TempFolder.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;
using Json = nlohmann::json;

DictationRecord recordAt(Date date, const std::string& text = "text") { return testing::dictationRecord(date, text); }

// The executor has to stay declared before the clock, since members are initialised in declaration
// order and the clock is built on the executor.
class HistoryStoreTest : public ::testing::Test {
 protected:
  ManualExecutor executor;
  VirtualClock clock{executor};
  TempFolder temp;
  Date now() const { return clock.wallNow(); }
  std::filesystem::path file() const { return temp / "history.json"; }
  // Reads the disk and not the store, so it shows what was really saved; it throws if the file is
  // absent or is not JSON.
  Json fileJson() const { return Json::parse(testing::readText(file())); }
  // Bypasses the store. A store sees these records only if it is constructed afterwards.
  void writeRecords(const std::vector<DictationRecord>& records) { JSONFile::write(records, file()); }
};

TEST(HistoryRetentionTest, RawValuesAndAges) {
  EXPECT_EQ(HistoryRetentions::defaultValue, HistoryRetention::twoDays);
  // Off has no maximum age at all, which is different from an age of zero.
  EXPECT_FALSE(maxAge(HistoryRetention::off));
  // 30 days × 86400 seconds = 2592000.
  EXPECT_EQ(maxAge(HistoryRetention::thirtyDays), std::chrono::seconds(2592000));
  for (HistoryRetention retention : HistoryRetentions::allCases) {
    EXPECT_EQ(Json(retention).get<HistoryRetention>(), retention);
  }
  // Unknown text gives an empty optional here, while the JSON route in the next check throws.
  EXPECT_FALSE(historyRetention("forever"));
  EXPECT_THROW(Json("forever").get<HistoryRetention>(), DecodingError);
}

TEST(HistoryPruningTest, CutOffsAndLimits) {
  const Date now = VirtualClock::defaultWallStart();
  const auto day = 86400s;
  struct Case {
    const char* name;
    HistoryRetention retention;
    int limit;
    std::vector<Date> dates;  // newest first
    std::vector<std::size_t> kept;  // indexes into dates
  };
  // The "age before count" row fixes the order of the two rules. Age first removes index 1,
  // leaving 0, 2 and 3, and the limit of 2 then keeps 0 and 2. Applying the limit first would keep
  // 0 and 1, then lose 1 to its age, and end with a single record.
  const std::vector<Case> cases = {
      {"exactly at the cut-off goes", HistoryRetention::oneDay, 10, {now - day}, {}},
      {"a millisecond newer stays", HistoryRetention::oneDay, 10, {now - day + 1ms}, {0}},
      {"thirty days", HistoryRetention::thirtyDays, 10, {now - 29 * day, now - 30 * day, now - 31 * day}, {0}},
      {"off keeps nothing", HistoryRetention::off, 10, {now}, {}},
      {"limit keeps the newest", HistoryRetention::sevenDays, 2, {now, now - 1s, now - 2s}, {0, 1}},
      {"limit zero", HistoryRetention::sevenDays, 0, {now}, {}},
      {"age before count", HistoryRetention::oneDay, 2, {now, now - 2 * day, now - 1s, now - 2s}, {0, 2}},
      {"order is kept, never sorted", HistoryRetention::oneDay, 10, {now - 5s, now, now - 9s}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    std::vector<DictationRecord> records;
    for (Date date : c.dates) records.push_back(recordAt(date));
    std::vector<DictationRecord> expected;
    // Expected records are copied from the input, not built again, so the comparison does not
    // depend on how a fresh record fills its fields.
    for (std::size_t index : c.kept) expected.push_back(records[index]);
    EXPECT_EQ(HistoryStore::pruned(records, c.retention, c.limit, now), expected) << c.name;
  }
}

// Constructing a store must not even create its folder; the first add creates both folder and
// file.
TEST_F(HistoryStoreTest, NoFileMeansEmptyAndNothingWritten) {
  HistoryStore store(temp / "missing", 200, HistoryRetention::thirtyDays, clock);
  EXPECT_TRUE(store.records().empty());
  EXPECT_FALSE(std::filesystem::exists(temp / "missing"));

  DictationRecord record = recordAt(now());
  store.add(record, now());
  EXPECT_EQ(store.records(), std::vector<DictationRecord>{record});
  EXPECT_TRUE(std::filesystem::exists(temp / "missing" / "history.json"));
}

TEST_F(HistoryStoreTest, RoundTripKeepsEveryFieldAndTheOrder) {
  // Declared outside the block so that the list outlives the first store, which is gone before the
  // second one reads the file.
  std::vector<DictationRecord> added;
  {
    HistoryStore store(temp.path(), 200, HistoryRetention::thirtyDays, clock);
    DictationRecord full = recordAt(now() - 10s, "Привет, мир");
    full.targetAppBundleID = "org.kde.kate";
    full.audioDuration = 2.5;
    full.transcriptionDuration = 0.75;
    full.inserted = false;
    full.detectedLanguage = "ru";
    store.add(full, now());
    store.add(recordAt(now()), now());
    added = store.records();
  }
  HistoryStore reopened(temp.path(), 200, HistoryRetention::thirtyDays, clock);
  EXPECT_EQ(reopened.records(), added);
  // The record added first sits at index 1, because later additions go in front of it.
  EXPECT_EQ(reopened.records()[1].cleanedText, "Привет, мир");
}

TEST_F(HistoryStoreTest, OneBadRecordLosesOnlyThatRecordAndIsSetAsideBeforeTheNextWrite) {
  DictationRecord first = recordAt(now() - 1s);
  DictationRecord second = recordAt(now() - 2s);
  // The middle entry is valid JSON but its date is text that cannot be decoded, so the failure
  // stays inside one element of the array.
  Json document = {first, Json{{"id", Uuid::random().toString()}, {"date", "yesterday"}, {"rawText", "x"},
                               {"cleanedText", "x"}},
                   second};
  // The exact text is kept because the copy set aside must match it character for character,
  // including the record that could not be read.
  const std::string original = document.dump();
  testing::writeText(file(), original);

  HistoryStore store(temp.path(), 200, HistoryRetention::thirtyDays, clock);
  EXPECT_EQ(store.records(), (std::vector<DictationRecord>{first, second}));
  EXPECT_EQ(testing::readText(file()), original) << "loading alone writes nothing";

  store.add(recordAt(now()), now());
  auto aside = testing::filesStartingWith(temp.path(), "history.json.corrupt-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(testing::readText(aside[0]), original);
  // Three records: the two that were readable and the new one.
  EXPECT_EQ(fileJson().size(), 3u);

  store.add(recordAt(now()), now());
  EXPECT_EQ(testing::filesStartingWith(temp.path(), "history.json.corrupt-").size(), 1u)
      << "only the unreadable original is set aside";

  // Clearing the history removes what was set aside too: it holds dictations as well.
  testing::writeText(temp / "notes.txt", "other");
  store.clear();
  EXPECT_TRUE(testing::filesStartingWith(temp.path(), "history.json").empty());
  EXPECT_TRUE(std::filesystem::exists(temp / "notes.txt"));
}

TEST_F(HistoryStoreTest, AFileThatIsNotJsonGivesAnEmptyHistoryAndSurvivesUntilTheNextWrite) {
  testing::writeText(file(), "not json");
  HistoryStore store(temp.path(), 200, HistoryRetention::thirtyDays, clock);
  EXPECT_TRUE(store.records().empty());
  // Pruning an empty list removes nothing, so it reports false and must leave the unreadable file
  // alone.
  EXPECT_FALSE(store.prune(now()));
  EXPECT_EQ(testing::readText(file()), "not json");

  store.add(recordAt(now()), now());
  EXPECT_EQ(fileJson().size(), 1u);
  ASSERT_EQ(testing::filesStartingWith(temp.path(), "history.json.corrupt-").size(), 1u);
}

TEST_F(HistoryStoreTest, ConstructionPrunesAndRewrites) {
  std::vector<DictationRecord> records;
  // The records lie one second apart, the oldest 249 seconds back, so the thirty-day age removes
  // none of them. Only the limit acts, keeping indexes 0 to 199.
  for (int i = 0; i < 250; ++i) records.push_back(recordAt(now() - std::chrono::seconds(i)));
  writeRecords(records);
  HistoryStore store(temp.path(), 200, HistoryRetention::thirtyDays, clock);
  EXPECT_EQ(store.records(), std::vector<DictationRecord>(records.begin(), records.begin() + 200));
  EXPECT_EQ(fileJson().size(), 200u);
}

TEST_F(HistoryStoreTest, ConstructionWithRetentionOffDeletesTheFile) {
  writeRecords({recordAt(now())});
  HistoryStore store(temp.path(), 200, HistoryRetention::off, clock);
  EXPECT_TRUE(store.records().empty());
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(HistoryStoreTest, AddFollowsTheRetentionAndTheLimit) {
  // With retention off nothing reaches the disk, not even the folder. A limit of zero, tested
  // next, does write a file, holding an empty array.
  HistoryStore off(temp / "off", 200, HistoryRetention::off, clock);
  off.add(recordAt(now()), now());
  EXPECT_TRUE(off.records().empty());
  EXPECT_FALSE(std::filesystem::exists(temp / "off"));

  HistoryStore none(temp / "zero", 0, HistoryRetention::oneDay, clock);
  none.add(recordAt(now()), now());
  EXPECT_TRUE(none.records().empty());
  EXPECT_EQ(Json::parse(testing::readText(temp / "zero" / "history.json")), Json::array());

  HistoryStore store(temp.path(), 200, HistoryRetention::oneDay, clock);
  store.add(recordAt(now() - 2 * 86400s), now());
  EXPECT_TRUE(store.records().empty());
  EXPECT_EQ(fileJson(), Json::array()) << "the file is rewritten even when the record was too old";
}

TEST_F(HistoryStoreTest, TextThatIsNotUtf8DoesNotStopLaterWrites) {
  HistoryStore store(temp.path(), 200, HistoryRetention::oneDay, clock);
  // 0xC3 opens a two-byte UTF-8 sequence, but the text ends there. The nlohmann library by default
  // throws when it dumps such text, so a record kept as it is could block later saves; the store
  // is expected to put U+FFFD in its place.
  DictationRecord broken = recordAt(now(), "caf\xC3");
  store.add(broken, now());
  EXPECT_EQ(store.records()[0].cleanedText, "caf\uFFFD");
  store.add(recordAt(now(), "next"), now());
  HistoryStore reopened(temp.path(), 200, HistoryRetention::oneDay, clock);
  ASSERT_EQ(reopened.records().size(), 2u);
  EXPECT_EQ(reopened.records()[1].rawText, "caf\uFFFD");
}

TEST_F(HistoryStoreTest, RemoveAndClear) {
  HistoryStore store(temp.path(), 200, HistoryRetention::oneDay, clock);
  DictationRecord only = recordAt(now());
  store.add(only, now());

  int notified = 0;
  Subscription subscription = store.observeRecords([&](const auto&) { ++notified; });
  store.remove(Uuid::random());
  EXPECT_EQ(store.records().size(), 1u);
  // A count of 1 also shows that subscribing did not call the observer by itself.
  EXPECT_EQ(notified, 1) << "a removal is announced even when no record matched";
  store.remove(only.id);
  EXPECT_TRUE(store.records().empty());
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(fileJson(), Json::array()) << "remove never deletes the file";

  // Unlike remove, which leaves an empty array behind, clear takes the file away.
  store.add(recordAt(now()), now());
  store.clear();
  EXPECT_TRUE(store.records().empty());
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(HistoryStoreTest, PruneReportsWhetherItRemovedAnything) {
  HistoryStore store(temp.path(), 200, HistoryRetention::oneDay, clock);
  store.add(recordAt(now()), now());
  EXPECT_FALSE(store.prune(now()));
  EXPECT_TRUE(std::filesystem::exists(file()));

  // One full day puts the record exactly at the cut-off, and a record exactly that old is dropped.
  clock.advance(86400);
  EXPECT_TRUE(store.prune(clock.wallNow()));
  EXPECT_TRUE(store.records().empty());
  EXPECT_FALSE(std::filesystem::exists(file())) << "a history pruned to nothing deletes its file";
}

TEST_F(HistoryStoreTest, RetentionChanges) {
  HistoryStore store(temp.path(), 200, HistoryRetention::thirtyDays, clock);
  DictationRecord recent = recordAt(now() - 3600s);
  store.add(recordAt(now() - 2 * 86400s), now());
  store.add(recent, now());

  int notified = 0;
  Subscription subscription = store.observeRecords([&](const auto&) { ++notified; });
  // Setting the value already in force must not notify anyone.
  store.setRetention(HistoryRetention::thirtyDays);
  EXPECT_EQ(notified, 0);

  // The two-day-old record now exceeds the age, while the one from an hour ago stays.
  store.setRetention(HistoryRetention::oneDay);
  EXPECT_EQ(store.records(), std::vector<DictationRecord>{recent});
  EXPECT_EQ(fileJson().size(), 1u);

  store.setRetention(HistoryRetention::off);
  EXPECT_TRUE(store.records().empty());
  EXPECT_FALSE(std::filesystem::exists(file()));

  // Off with an empty list but a file on disk: the file goes.
  writeRecords({recordAt(now())});
  HistoryStore other(temp.path(), 200, HistoryRetention::thirtyDays, clock);
  other.clear();
  // Written behind the store's back after clear, so its list is empty while a file exists.
  // Switching off must delete the file without relying on there being records to remove.
  writeRecords({recordAt(now())});
  other.setRetention(HistoryRetention::off);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// Enabling a store that is already on keeps its retention. Switching off forgets the earlier
// value, so enabling again gives the default of two days and not the seven days set at the start.
TEST_F(HistoryStoreTest, IsEnabledMapsOntoTheRetention) {
  HistoryStore store(temp.path(), 200, HistoryRetention::sevenDays, clock);
  store.setEnabled(true);
  EXPECT_EQ(store.retention(), HistoryRetention::sevenDays);
  store.setEnabled(false);
  EXPECT_EQ(store.retention(), HistoryRetention::off);
  store.setEnabled(true);
  EXPECT_EQ(store.retention(), HistoryRetention::twoDays);
}

}  // namespace
}  // namespace tovik
