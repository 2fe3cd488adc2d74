/*
 * Checks how the queue state found in the file is combined with the state a run has gathered in
 * memory. The first tests call merged() directly with two hand-built states, the file's first and
 * the run's second. The later ones go through a store opened while a FIFO stands at the queue's
 * name: it counts in memory, and the first recording after a regular file has replaced the FIFO
 * brings the two together. That order of open, record, replace, record again is what those tests
 * depend on.
 */
#include "core/telemetry/TelemetryQueueMerge.h"

#include <sys/stat.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/core/telemetry/TelemetryStoreFixture.h"
#include "tests/support/FileFaults.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::at;
using testing::TelemetryStoreTest;
using TelemetryQueueMerge::merged;

// Taken from the store's own constants, so that the merge is tested under the bounds the store
// uses. The numbers below rely on them: 30 closed days, 3 crashes and 50 error codes a day.
const TelemetryQueueMerge::Limits limits{TelemetryStore::maxPendingDays, TelemetryStore::maxPendingCrashes,
                                         TelemetryStore::maxErrorCodesPerDay};

DaySummary closed(const std::string& date, std::int64_t dictations) {
  DaySummary day;
  day.date = date;
  day.dictations = dictations;
  return day;
}

DailyUsage openDay(const std::string& date, std::int64_t dictations) {
  DailyUsage day(date);
  day.dictations = dictations;
  return day;
}

CrashEntry crash(const std::string& name, const std::string& report) {
  return {name, at("2024-03-05T08:00:00Z"), report};
}

// Renders a day as date=dictations, so that two closed days of one date can still be told apart,
// as with "2024-03-05=3" and "2024-03-05=2".
std::vector<std::string> dates(const std::vector<DaySummary>& days) {
  std::vector<std::string> result;
  for (const DaySummary& day : days) result.push_back(day.date + "=" + std::to_string(day.dictations));
  return result;
}

TEST(TelemetryQueueMergeTest, TheSameOpenDayAddsUpWithinTheDaysLimits) {
  DailyUsage file = openDay("2024-03-06", 5);
  // One below the maximum: adding the run's 10 words would overflow, so the sum has to stop at
  // INT64_MAX.
  file.words = INT64_MAX - 1;
  file.speechSeconds = 1.5;
  file.hold = 4;
  file.handsFree = 1;
  file.cancels = 1;
  // These 49 codes and "shared" make 50, the day's limit. A code the file already has can still
  // grow, 2 + 1 = 3, but there is no room for another.
  for (int i = 0; i < 49; ++i) file.errors["code." + std::to_string(i)] = 1;
  file.errors["shared"] = 2;
  file.languageRU = 5;
  file.languageMore = std::map<std::string, std::int64_t>{{"de", 1}};
  // Leaves room for exactly one of the run's two samples.
  file.latenciesMs.assign(DailyUsage::maxLatencySamples - 1, 100);

  DailyUsage run = openDay("2024-03-06", 3);
  run.words = 10;
  run.speechSeconds = 2.25;
  run.hold = 1;
  run.handsFree = 2;
  run.cancels = 2;
  run.errors = {{"shared", 1}, {"new", 1}};
  run.languageEN = 2;
  run.languageOther = 1;
  run.languageMore = std::map<std::string, std::int64_t>{{"de", 1}, {"fr", 1}};
  run.latenciesMs = {200, 300};

  TelemetryState found;
  found.today = file;
  TelemetryState mine;
  mine.today = run;
  const TelemetryState result = merged(found, mine, false, limits);

  // Starting from the file's day means that whatever is not changed below, such as languageRU at 5
  // or the 49 single codes, must come through the merge untouched.
  DailyUsage expected = file;
  expected.dictations = 8;
  expected.words = INT64_MAX;  // saturates
  expected.speechSeconds = 3.75;
  expected.hold = 5;
  expected.handsFree = 3;
  expected.cancels = 3;
  expected.errors["shared"] = 3;  // "new" would be the 51st code of the day
  expected.languageEN = 2;
  expected.languageOther = 1;
  expected.languageMore = std::map<std::string, std::int64_t>{{"de", 2}, {"fr", 1}};
  expected.latenciesMs.push_back(200);  // the 2,000th sample; the next is not kept
  ASSERT_TRUE(result.today);
  EXPECT_EQ(*result.today, expected);
  EXPECT_TRUE(result.pendingDays.empty());
}

TEST(TelemetryQueueMergeTest, AnOpenDayOfAnotherDateClosesAndClosedDaysKeepTheirOrderUpToTheLimit) {
  TelemetryState found;
  // The count equals the day of the month, so a swapped or lost day shows in the labels. These 29
  // days, the file's open day and the run's closed day make 31, one over the limit.
  for (int day = 1; day <= 29; ++day) {
    found.pendingDays.push_back(closed("2024-02-" + std::string(day < 10 ? "0" : "") + std::to_string(day), day));
  }
  found.today = openDay("2024-03-05", 3);
  TelemetryState mine;
  mine.pendingDays = {closed("2024-03-05", 2)};
  mine.today = openDay("2024-03-06", 1);

  const TelemetryState result = merged(found, mine, false, limits);
  std::vector<std::string> expected;
  // Day 1 sits at index 0, hence day - 1. Starting from 2 leaves out 2024-02-01, the day that has
  // to go; 28 days of February and the two of March make the 30 kept.
  for (int day = 2; day <= 29; ++day) expected.push_back(dates({found.pendingDays[static_cast<std::size_t>(day - 1)]})[0]);
  // The file's open day is closed before this run's days; a date both closed stays twice, as
  // the queue already allows (a day closed after the clock was set back).
  expected.insert(expected.end(), {"2024-03-05=3", "2024-03-05=2"});
  EXPECT_EQ(dates(result.pendingDays), expected) << "the oldest of 31 closed days goes";
  EXPECT_EQ(result.today, mine.today);

  mine.today.reset();
  const TelemetryState withoutOpenDay = merged(found, mine, false, limits);
  EXPECT_EQ(withoutOpenDay.today, found.today) << "the file's open day stays open when this run has none";
}

TEST(TelemetryQueueMergeTest, CrashesByNameTimesTheLaterAndTheInstallIdTheFilesUnlessThisRunChoseOne) {
  TelemetryState found;
  // By name there are four different crashes and room for three, so the oldest, "a.ips", goes.
  // Both sides have "b.ips", and the file's report "B" wins over the run's "B again".
  found.pendingCrashes = {crash("a.ips", "A"), crash("b.ips", "B")};
  found.lastSentAt = at("2024-03-05T10:00:00Z");
  found.lastAttemptAt = at("2024-03-05T09:00:00Z");
  TelemetryState mine;
  mine.pendingCrashes = {crash("b.ips", "B again"), crash("c.ips", "C"), crash("d.ips", "D")};
  mine.lastAttemptAt = at("2024-03-06T11:00:00Z");

  const TelemetryState result = merged(found, mine, false, limits);
  EXPECT_EQ(result.pendingCrashes, (std::vector<CrashEntry>{crash("b.ips", "B"), crash("c.ips", "C"), crash("d.ips", "D")}));
  EXPECT_EQ(result.lastSentAt, found.lastSentAt);
  EXPECT_EQ(result.lastAttemptAt, mine.lastAttemptAt);
  // The third argument of merged() alone decides whose id is kept: the file's with false, the
  // run's with true.
  EXPECT_EQ(result.installID, found.installID);
  EXPECT_EQ(merged(found, mine, true, limits).installID, mine.installID);
}

// The store with a FIFO at the queue's name; the tests below replace it with a queue file.
class UnreadableQueueTest : public TelemetryStoreTest {
 protected:
  // Lines the store hands to its logger. The vector belongs to the fixture, so it outlives the
  // stores made in the test bodies, whose logger writes into it.
  std::vector<std::string> logged;
  TelemetryStore openOnAFifo() {
    fs::create_directories(folder());
    EXPECT_EQ(::mkfifo(queueFile().c_str(), 0600), 0);
    testing::HangGuard hang(30);
    // The store is built before the guard goes out of scope, so the guard covers the constructor.
    // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes here.
    return TelemetryStore(folder(), berlin, clock, [this](const std::string& line) { logged.push_back(line); });
  }
  // lstat looks at the name itself without opening it, so this check cannot block, and a link to a
  // FIFO would not count as one.
  bool fifoInPlace() const {
    struct stat info {};
    return ::lstat(queueFile().c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
  }
  // The FIFO is removed first, so that the queue is written as a regular file under a free name.
  void replaceFifo(const Json& queue) const {
    fs::remove(queueFile());
    writeQueue(queue);
  }
};

// The merge seen through the store: the file brings 4 dictations, the run one cancel from before
// the file became readable and one from after it, and the result holds all of them.
TEST_F(UnreadableQueueTest, CountsWaitInMemoryAndAnIdChosenMeanwhileReplacesTheFilesOnceItReads) {
  TelemetryStore store = openOnAFifo();
  store.recordCancel(at("2024-03-06T10:00:00Z"));
  store.regenerateInstallID();
  const Uuid chosen = store.state().installID;
  store.addCrash(crash("run.ips", "R"));
  EXPECT_TRUE(fifoInPlace());
  // Several changes were made while the queue could not be read, yet only one line was logged.
  EXPECT_EQ(logged.size(), 1u);

  TelemetryState file;
  file.today = openDay("2024-03-06", 4);
  file.pendingCrashes = {crash("file.ips", "F")};
  replaceFifo(file);
  store.recordCancel(at("2024-03-06T11:00:00Z"));
  const TelemetryState inFile = queueInFile().get<TelemetryState>();
  // The store takes over the merged state itself and does not only write it out; otherwise the
  // next save would lose the file's counts.
  EXPECT_EQ(inFile, store.state());
  EXPECT_EQ(inFile.installID, chosen);
  EXPECT_EQ(inFile.today->dictations, 4);
  EXPECT_EQ(inFile.today->cancels, 2);
  EXPECT_EQ(inFile.pendingCrashes, (std::vector<CrashEntry>{crash("file.ips", "F"), crash("run.ips", "R")}));
  EXPECT_EQ(logged.size(), 1u);
}

TEST_F(UnreadableQueueTest, ALateQueueThatDoesNotDecodeIsSetAsideAndTheRunsStateWritten) {
  TelemetryStore store = openOnAFifo();
  store.recordCancel(at("2024-03-06T10:00:00Z"));
  // Valid JSON with the required keys, but the id is no UUID, so parsing succeeds and decoding
  // fails.
  const Json bad{{"installID", "not an id"}, {"pendingDays", Json::array()}, {"pendingCrashes", Json::array()}};
  replaceFifo(bad);
  store.recordCancel(at("2024-03-06T11:00:00Z"));
  EXPECT_EQ(queueInFile().get<TelemetryState>(), store.state());
  // Both cancels count, the one made before the bad file appeared and the one that met it.
  EXPECT_EQ(store.state().today->cancels, 2);
  const auto copies = testing::filesStartingWith(folder(), "queue.json.corrupt-");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(Json::parse(testing::readText(copies[0])), bad);
}

TEST_F(UnreadableQueueTest, ResetLeavesAnOddFileAloneAndTheLastPayloadIsNeverReadFromOne) {
  TelemetryStore store = openOnAFifo();
  store.recordCancel(at("2024-03-06T10:00:00Z"));
  store.reset();
  EXPECT_TRUE(fifoInPlace()) << "only the store's own documents are deleted";
  EXPECT_TRUE(fs::exists(folder())) << "the folder is not empty";
  // The state in memory is cleared even though the FIFO stays in place.
  EXPECT_FALSE(store.state().today);

  ASSERT_EQ(::mkfifo(store.lastPayloadURL().c_str(), 0600), 0);
  {
    // Reading the last payload could block on a FIFO just as opening the queue could, so it is
    // guarded too.
    testing::HangGuard hang(30);
    EXPECT_FALSE(store.lastSentPayload());
  }
  store.reset();
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(store.lastPayloadURL())));
  fs::remove(store.lastPayloadURL());
  // /dev/zero never reports an end, so reading until the end of the file would not finish. The
  // link also shows that the check has to look at what the name leads to.
  fs::create_symlink("/dev/zero", store.lastPayloadURL());
  EXPECT_FALSE(store.lastSentPayload()) << "a device is not read to the end of memory";
}

}  // namespace
}  // namespace tovik
