/*
 * Runs InsightsStore against a real temporary folder and compares what it holds in memory with
 * what it leaves in days.json. Each case opens a store through the fixture, feeds it dictations or
 * a whole list of days, then looks at days(), at the keys on disk, or at a second store opened on
 * the same folder. The cases follow a record from its UTC instant to a Berlin day, through sorting
 * and the size limit, to damaged or unreadable files and to reset with its ownership check. Stores
 * meet only through the file, so the order of writing and opening matters.
 */
#include "core/insights/InsightsStore.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "core/time/DayKey.h"
#include "core/support/JSONFile.h"
#include "tests/support/Dates.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempFolder.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::TempFolder;

using tovik::testing::at;

// The members are built in declaration order, and the clock takes the executor, so the executor
// must stay above it.
class InsightsStoreTest : public ::testing::Test {
 protected:
  ManualExecutor executor;
  VirtualClock clock{executor};
  TempFolder temp;
  DayCalendar berlin{"Europe/Berlin", "de_DE"};
  fs::path product() const { return temp / "Tovik"; }
  fs::path folder() const { return product() / "Insights"; }
  // Builds a new store on the same folder at every call, so a second store shows what reached the
  // disk, not what the first still holds in memory.
  InsightsStore open() { return InsightsStore(folder(), berlin, clock, product()); }
  // Parses the file without the store's help and keeps the array's order, so comparisons check the
  // order on disk too. Every entry needs a date, since operator[] on a const Json has no fallback
  // for a missing key.
  std::vector<std::string> keysInFile() const {
    std::vector<std::string> keys;
    for (const Json& day : Json::parse(testing::readText(folder() / "days.json"))) keys.push_back(day["date"]);
    return keys;
  }
  // Steps by calendar days rather than by 24 hours, so a clock change neither repeats nor skips a
  // key. A first key that cannot be read makes value() throw.
  std::vector<InsightsDay> consecutiveDays(const char* first, int count) const {
    std::vector<InsightsDay> days;
    Date date = DayKey::date(first, berlin).value();
    for (int i = 0; i < count; ++i) {
      InsightsDay day(DayKey::string(berlin.addingDays(date, i).value(), berlin));
      day.dictations = 1;
      days.push_back(day);
    }
    return days;
  }
};

TEST_F(InsightsStoreTest, TheFirstDictationCreatesTheFolderAndOneRecord) {
  InsightsStore store = open();
  // Opening a store must leave the disk alone; the folder appears with the first dictation.
  EXPECT_FALSE(fs::exists(folder()));
  // No language is passed, so "ru" below has to come from the Cyrillic text itself. The false flag
  // lands in hold, not in handsFree.
  store.recordDictation("Привет, как дела", std::nullopt, 4.5, false, at("2024-03-06T11:20:00Z"));

  ASSERT_EQ(store.days().size(), 1u);
  const InsightsDay& day = store.days()[0];
  EXPECT_EQ(day.date, "2024-03-06");
  EXPECT_EQ(day.dictations, 1);
  EXPECT_EQ(day.words, 3);
  EXPECT_DOUBLE_EQ(day.speechSeconds, 4.5);
  EXPECT_EQ(day.hold, 1);
  EXPECT_EQ(day.handsFree, 0);
  EXPECT_EQ(day.languages, (std::map<std::string, std::int64_t>{{"ru", 1}}));
  std::vector<std::int64_t> hours(24, 0);
  hours[12] = 1;  // 12:20 on Berlin's clock
  EXPECT_EQ(day.hours, hours);
  EXPECT_EQ(keysInFile(), std::vector<std::string>{"2024-03-06"});
}

TEST_F(InsightsStoreTest, DaysStaySortedAndAreReadBackEqual) {
  {
    // This store ends with the scope, so the comparison after it rests on the file alone.
    InsightsStore store = open();
    store.recordDictation("one", "en", 1, true, at("2024-03-06T08:00:00Z"));
    store.recordDictation("two words", "de", 2, false, at("2024-03-06T22:59:00Z"));  // 23:59 in Berlin
    store.recordDictation("next", std::nullopt, 1, false, at("2024-03-06T23:01:00Z"));  // already the 7th
    store.recordDictation("back", std::nullopt, 1, false, at("2024-03-04T10:00:00Z"));  // the clock was set back
    // Without a language this Latin text counts as English, which brings "en" to 2 for the 6th
    // together with "one".
    store.recordDictation("again", std::nullopt, 1, false, at("2024-03-06T10:00:00Z"));

    ASSERT_EQ(store.days().size(), 3u);
    EXPECT_EQ(store.days()[0].date, "2024-03-04");
    EXPECT_EQ(store.days()[1].date, "2024-03-06");
    EXPECT_EQ(store.days()[1].dictations, 3);
    EXPECT_EQ(store.days()[1].languages, (std::map<std::string, std::int64_t>{{"en", 2}, {"de", 1}}));
    EXPECT_EQ(store.days()[1].handsFree, 1);
    EXPECT_EQ(store.days()[2].date, "2024-03-07");
    EXPECT_EQ(keysInFile(), (std::vector<std::string>{"2024-03-04", "2024-03-06", "2024-03-07"}));
  }
  InsightsStore first = open();
  InsightsStore second = open();
  EXPECT_EQ(second.days(), first.days());
  EXPECT_EQ(first.days().size(), 3u);
  // The 6th and 7th are neighbours and the 5th has no record, so the streak stops at 2 and leaves
  // out the 4th.
  EXPECT_EQ(first.summary(at("2024-03-07T12:00:00Z")).currentStreak, 2);
}

TEST_F(InsightsStoreTest, BadSpeechLengthsAddNothing) {
  InsightsStore store = open();
  // Only the length is dropped, the dictation still counts. A NaN let into the sum would turn
  // every later sum into NaN, and an infinity would never leave it.
  for (double length : {-3.0, std::nan(""), static_cast<double>(INFINITY)}) {
    store.recordDictation("word", std::nullopt, length, false, at("2024-03-06T11:00:00Z"));
  }
  EXPECT_EQ(store.days()[0].dictations, 3);
  EXPECT_EQ(store.days()[0].speechSeconds, 0);
  EXPECT_EQ(open().days(), store.days());
}

TEST_F(InsightsStoreTest, TheOldestDaysGoBeyondTheLimit) {
  InsightsStore store = open();
  std::vector<InsightsDay> days = consecutiveDays("2014-01-01", static_cast<int>(InsightsStore::maxDays));
  const std::string oldest = days.front().date;
  const std::string newest = days.back().date;
  store.replaceAll(days);

  // Thirty-six hours past the newest key's date is a later day in any case, so a record is added
  // and the oldest one falls out: days[1] moves to the front.
  store.recordDictation("later", std::nullopt, 1, false, DayKey::date(newest, berlin).value() + std::chrono::hours(36));
  EXPECT_EQ(store.days().size(), InsightsStore::maxDays);
  EXPECT_EQ(store.days().front().date, days[1].date);

  // The file is rewritten even though the records end as they were: stand a stale copy in
  // its place to see that.
  testing::writeText(folder() / "days.json", "[]");
  store.recordDictation("older", std::nullopt, 1, false, at("2000-01-01T12:00:00Z"));
  EXPECT_EQ(store.days().size(), InsightsStore::maxDays);
  EXPECT_EQ(store.days().front().date, days[1].date) << "a new day older than all others drops itself";
  EXPECT_EQ(keysInFile().size(), InsightsStore::maxDays);
  EXPECT_NE(oldest, store.days().front().date);

  // replaceAll does not trim: maxDays + 5 days and one repeated key give maxDays + 6, and opening
  // the file again keeps them all.
  std::vector<InsightsDay> many = consecutiveDays("2010-01-01", static_cast<int>(InsightsStore::maxDays) + 5);
  many.push_back(many.back());  // a repeated key stays too
  store.replaceAll(many);
  EXPECT_EQ(store.days().size(), InsightsStore::maxDays + 6);
  EXPECT_EQ(open().days().size(), InsightsStore::maxDays + 6);
}

TEST_F(InsightsStoreTest, OneMalformedDayLosesOnlyThatDayAndIsSetAsideBeforeTheNextWrite) {
  // The second entry has text for a number and the third has no date, so both are dropped. The two
  // good ones are stored newest first and must come out sorted.
  const std::string original =
      R"([{"date":"2024-03-05","dictations":2},{"date":"2024-03-04","words":"many"},{"dictations":1},)"
      R"({"date":"2024-03-01","dictations":1}])";
  testing::writeText(folder() / "days.json", original);

  InsightsStore store = open();
  ASSERT_EQ(store.days().size(), 2u);
  EXPECT_EQ(store.days()[0].date, "2024-03-01");
  EXPECT_EQ(store.days()[1].date, "2024-03-05");
  // Reading alone leaves the damaged file as it was; it is set aside only when the next write
  // would replace it.
  EXPECT_EQ(testing::readText(folder() / "days.json"), original);

  store.recordDictation("word", std::nullopt, 1, false, at("2024-03-06T11:00:00Z"));
  auto aside = testing::filesStartingWith(folder(), "days.json.corrupt-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(testing::readText(aside[0]), original);
  EXPECT_EQ(keysInFile(), (std::vector<std::string>{"2024-03-01", "2024-03-05", "2024-03-06"}));
}

TEST_F(InsightsStoreTest, AFileThatIsNotAnArrayStartsEmptyAndIsKept) {
  // This is valid JSON and even looks like a day, but the top level must be an array, so nothing
  // is taken from it.
  testing::writeText(folder() / "days.json", R"({"date":"2024-03-05"})");
  InsightsStore store = open();
  EXPECT_TRUE(store.days().empty());
  store.recordDictation("word", std::nullopt, 1, false, at("2024-03-06T11:00:00Z"));
  EXPECT_EQ(keysInFile(), std::vector<std::string>{"2024-03-06"});
  EXPECT_EQ(testing::filesStartingWith(folder(), "days.json.corrupt-").size(), 1u);
}

TEST_F(InsightsStoreTest, ReplacingBeforeTheFileCouldBeReadReplacesItsDays) {
  open().replaceAll(consecutiveDays("2026-01-01", 3));
  // An optional lets the store be built inside the scope below and outlive it.
  std::optional<InsightsStore> store;
  {
    // With no descriptor left the existing file cannot be opened, so the store starts empty
    // without knowing the three January days. The guard ends before replaceAll, which needs a
    // descriptor to write.
    testing::NoFreeDescriptors exhausted;
    store.emplace(folder(), berlin, clock, product(), [](const std::string&) {});
  }
  EXPECT_TRUE(store->days().empty());
  store->replaceAll(consecutiveDays("2026-02-01", 2));
  EXPECT_EQ(keysInFile(), (std::vector<std::string>{"2026-02-01", "2026-02-02"})) << "replaced, not added to";
  EXPECT_EQ(open().days(), consecutiveDays("2026-02-01", 2));
}

TEST_F(InsightsStoreTest, ResetRemovesItsOwnFolderAndTheNextDictationRecreatesIt) {
  InsightsStore store = open();
  store.recordDictation("word", std::nullopt, 1, false, at("2024-03-06T11:00:00Z"));
  EXPECT_TRUE(store.ownsDirectory());
  // The store owns this folder, so reset removes it whole, but the product folder above it stays.
  store.reset();
  EXPECT_TRUE(store.days().empty());
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_TRUE(fs::exists(product()));

  store.recordDictation("word", std::nullopt, 1, false, at("2024-03-06T11:00:00Z"));
  EXPECT_EQ(keysInFile(), std::vector<std::string>{"2024-03-06"});
}

TEST_F(InsightsStoreTest, ResetNeverRemovesAFolderThatIsNotTheStoresOwn) {
  struct Case {
    fs::path directory;
    fs::path productFolder;
  };
  const std::vector<Case> cases = {
      {temp / "Documents", temp.path()},                          // not named like the store's folder
      {temp / "elsewhere" / "Insights", temp / "Tovik"},          // not inside the product folder
      {temp / "Tovik" / "Insights" / ".." / "Insights" / "..", temp / "Tovik"},  // the product folder itself
      {fs::path("/Insights"), fs::path("/")},                     // the root is no product folder
      {fs::path("relative/Insights"), fs::path("relative")},
  };
  for (const Case& c : cases) {
    // The path ending in ".." collapses to the Tovik folder, so keep.txt is planted where a
    // removal by that path would strike.
    fs::path directory = c.directory.lexically_normal();
    // rfind with position 0 is a prefix test. Only paths under the temporary folder are written to
    // and reset; "/Insights" and the relative path are checked for ownership alone.
    if (directory.is_absolute() && directory.string().rfind(temp.path().string(), 0) == 0) {
      testing::writeText(directory / "keep.txt", "keep");
    }
    InsightsStore store(c.directory, berlin, clock, c.productFolder);
    EXPECT_FALSE(store.ownsDirectory()) << c.directory;
    if (directory.is_absolute() && directory.string().rfind(temp.path().string(), 0) == 0) {
      store.recordDictation("word", std::nullopt, 1, false, at("2024-03-06T11:00:00Z"));
      // In a folder the store does not own, reset takes away days.json and leaves its neighbours.
      store.reset();
      EXPECT_TRUE(store.days().empty());
      EXPECT_FALSE(fs::exists(directory / "days.json")) << c.directory;
      EXPECT_TRUE(fs::exists(directory / "keep.txt")) << c.directory;
    }
  }

  // A link in the store's place is not followed.
  TempFolder outside;
  testing::writeText(outside / "keep.txt", "keep");
  // Creating the link fails if the name is taken, so whatever stands there goes first.
  fs::remove_all(folder());
  fs::create_directories(product());
  fs::create_directory_symlink(outside.path(), folder());
  InsightsStore linked = open();
  EXPECT_FALSE(linked.ownsDirectory());
  linked.reset();
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST(InsightsStoreLocationTest, DefaultDirectoryIsUnderTheDataFolder) {
  // The base comes from "/data"; the home path leaves no trace in the result.
  TovikPaths::Environment environment{"/home/u", "/data", std::nullopt};
  EXPECT_EQ(InsightsStore::defaultDirectory(environment), "/data/Tovik/Insights");
  // The machine's own zone and locale differ from run to run, so only the absence of an exception
  // is checked.
  EXPECT_NO_THROW(DayCalendar::current());
}

}  // namespace
}  // namespace tovik
