/*
 * Checks how a launch decides whether the previous session crashed, using a small JSON file that
 * outlives each tracker. beginSession reads the earlier state, asks a supplied function for
 * reports since that launch, returns a verdict and writes a running state; endSession marks that
 * state as ended. A test plays several launches by making several trackers over the same file, so
 * the file is all they share. The evaluate table checks the decision alone, without any file. The
 * remaining tests cover damaged, missing and unreadable files and overlapping instances.
 */
#include "core/telemetry/SessionTracker.h"

#include <gtest/gtest.h>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "tests/support/Dates.h"
#include "tests/support/TempFolder.h"

namespace tovik {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;
using State = SessionTracker::State;

using tovik::testing::at;

// The path needs no real file, since the reports reach the tracker through a function and not from
// disk.
CrashReportFile crash(const std::string& name, const char* date) { return {fs::path("/reports") / name, at(date)}; }

class SessionTrackerTest : public ::testing::Test {
 protected:
  // Must stay above `clock`, which takes it by reference: members are constructed in the order of
  // their declaration.
  ManualExecutor executor;
  VirtualClock clock{executor};
  TempFolder temp;
  std::vector<std::string> logged;
  fs::path file() const { return temp / "session.json"; }
  // Each call stands for a new process. The log callback captures the fixture, so a tracker must
  // not outlive the test.
  SessionTracker tracker() {
    return SessionTracker(file(), clock, [this](const std::string& line) { logged.push_back(line); });
  }
  // The reports function of a launch: answers with `reports`, remembering what it was asked.
  SessionTracker::Reports answering(std::vector<CrashReportFile> reports) {
    return [this, reports](std::optional<Date> since) {
      asked.push_back(since);
      return reports;
    };
  }
  // One entry per request for reports. An entry of nullopt means that the tracker knew no earlier
  // launch.
  std::vector<std::optional<Date>> asked;
};

TEST(SessionTrackerEvaluateTest, Table) {
  const Date launch = at("2026-12-01T10:00:00Z");
  const std::vector<CrashReportFile> reports = {
      crash("Tovik-new.ips", "2026-12-01T10:00:01Z"),
      crash("Tovik-offered.ips", "2026-12-01T11:00:00Z"),
      crash("Tovik-same.ips", "2026-12-01T10:00:00Z"),
      crash("Tovik-old.ips", "2026-11-30T10:00:00Z"),
  };
  struct Row {
    const char* name;
    std::optional<State> previous;
    std::vector<CrashReportFile> reports;
    SessionTracker::Verdict expected;
  };
  // A State lists running, launch date and offered names; a Verdict lists the crash flag and the
  // new reports. In the fourth row Tovik-new is one second later than the launch and counts,
  // Tovik-offered is later but already offered, and Tovik-same has the very date of the launch.
  // That one report sets the crash flag although the session had ended normally. With no previous
  // state, even later reports are ignored.
  const Row rows[] = {
      {"first launch ignores old reports", std::nullopt, reports, {false, {}}},
      {"after a normal quit, nothing new", State{false, launch, {}}, {}, {false, {}}},
      {"a run that never ended", State{true, launch, {}}, {}, {true, {}}},
      {"only reports strictly later and not offered are new", State{false, launch, {"Tovik-offered.ips"}}, reports,
       {true, {reports[0]}}},
      {"a running session with new reports", State{true, launch, {}}, reports, {true, {reports[0], reports[1]}}},
  };
  for (const Row& row : rows) EXPECT_EQ(SessionTracker::evaluate(row.previous, row.reports), row.expected) << row.name;
}

TEST_F(SessionTrackerTest, FirstLaunchWritesARunningSessionAndQuitEndsIt) {
  // The milliseconds show that the date survives the file without being rounded, since it is
  // compared again after loading.
  const Date launch = at("2026-12-01T10:00:00.123Z");
  SessionTracker first = tracker();
  EXPECT_EQ(first.beginSession(launch, answering({crash("Tovik-old.ips", "2026-11-01T00:00:00Z")})),
            (SessionTracker::Verdict{false, {}}));
  EXPECT_EQ(asked, (std::vector<std::optional<Date>>{std::nullopt}));
  EXPECT_EQ(first.load(), (State{true, launch, {}}));
  // The comparison is exact, so key order, indentation and the final line break are fixed too.
  EXPECT_EQ(testing::readText(file()),
            "{\n  \"launchedAt\": \"2026-12-01T10:00:00.123Z\",\n  \"offeredReports\": [],\n  \"running\": true\n}\n");
  EXPECT_EQ(testing::permissionsOf(file()), 0600u);

  first.endSession();
  // Only the running flag changes. The launch date has to stay, because the next launch asks for
  // reports since that date.
  EXPECT_EQ(first.load(), (State{false, launch, {}}));

  // The next launch asks for reports since this one and finds the quit normal.
  SessionTracker second = tracker();
  EXPECT_EQ(second.beginSession(at("2026-12-02T10:00:00Z"), answering({})), (SessionTracker::Verdict{false, {}}));
  EXPECT_EQ(asked.back(), launch);
}

TEST_F(SessionTrackerTest, ACrashIsJudgedNewByOneLaunchOnly) {
  // This tracker is dropped without endSession, so the file still says running, just as after a
  // crash.
  tracker().beginSession(at("2026-12-01T10:00:00Z"), answering({}));
  const CrashReportFile report = crash("Tovik-1.ips", "2026-12-01T12:00:00Z");

  SessionTracker next = tracker();
  SessionTracker::Verdict verdict = next.beginSession(at("2026-12-01T13:00:00Z"), answering({report}));
  EXPECT_EQ(verdict, (SessionTracker::Verdict{true, {report}}));
  // The name is already stored when beginSession returns, so a later launch knows it even if this
  // one ends abruptly.
  EXPECT_EQ(next.load()->offeredReports, (std::vector<std::string>{"Tovik-1.ips"}));
  next.endSession();

  // Even if the scanner hands it over again (a later date on disk), it is not new.
  const CrashReportFile touched{report.url, at("2026-12-01T14:00:00Z")};
  EXPECT_EQ(tracker().beginSession(at("2026-12-01T13:30:00Z"), answering({touched})),
            (SessionTracker::Verdict{false, {}}));
}

TEST_F(SessionTrackerTest, KeepsTheLastFiftyOfferedNames) {
  State previous{false, at("2026-12-01T10:00:00Z"), {}};
  // 49 old names and 3 new ones make 52, two more than the file keeps.
  for (int i = 1; i <= 49; ++i) previous.offeredReports.push_back("Tovik-old" + std::to_string(i) + ".ips");
  JSONFile::write(previous, file());
  const std::vector<CrashReportFile> reports = {crash("Tovik-n3.ips", "2026-12-01T12:00:03Z"),
                                                crash("Tovik-n2.ips", "2026-12-01T12:00:02Z"),
                                                crash("Tovik-n1.ips", "2026-12-01T12:00:01Z")};
  SessionTracker launch = tracker();
  EXPECT_EQ(launch.beginSession(at("2026-12-02T10:00:00Z"), answering(reports)).newReports, reports);
  std::vector<std::string> offered = launch.load()->offeredReports;
  ASSERT_EQ(offered.size(), 50u);
  EXPECT_EQ(offered.front(), "Tovik-old3.ips") << "the two oldest names drop out";
  // Positions 0 to 46 hold old3 to old49, and the three new names follow in the order in which the
  // reports were supplied.
  EXPECT_EQ(offered[46], "Tovik-old49.ips");
  EXPECT_EQ((std::vector<std::string>(offered.end() - 3, offered.end())),
            (std::vector<std::string>{"Tovik-n3.ips", "Tovik-n2.ips", "Tovik-n1.ips"}));
}

TEST_F(SessionTrackerTest, AFileWithoutAllThreeKeysIsAFirstLaunchAndIsSetAside) {
  // offeredReports is absent. The whole file then counts as unusable, although the two keys it has
  // are well formed.
  testing::writeText(file(), R"({"running": true, "launchedAt": "2026-12-01T10:00:00Z"})");
  SessionTracker launch = tracker();
  EXPECT_FALSE(launch.load());
  EXPECT_EQ(launch.beginSession(at("2026-12-02T10:00:00Z"), answering({})), (SessionTracker::Verdict{false, {}}));
  // The launch date in the rejected file must not be used as the starting point for the search.
  EXPECT_EQ(asked.back(), std::nullopt);
  EXPECT_EQ(launch.load(), (State{true, at("2026-12-02T10:00:00Z"), {}}));
  // Both load and beginSession met the damaged file, yet exactly one copy may result.
  std::vector<fs::path> copies = testing::filesStartingWith(temp.path(), "session.json.corrupt-");
  ASSERT_EQ(copies.size(), 1u) << "the unreadable original is kept aside, not overwritten";
  EXPECT_EQ(testing::readText(copies[0]), R"({"running": true, "launchedAt": "2026-12-01T10:00:00Z"})");
}

TEST_F(SessionTrackerTest, EndingWithoutAFileOrWithoutABeginningWritesNothing) {
  tracker().endSession();
  EXPECT_TRUE(fs::is_empty(temp.path()));

  SessionTracker running = tracker();
  running.beginSession(at("2026-12-01T10:00:00Z"), answering({}));
  // The file vanishes during the session, and quitting must not bring it back.
  fs::remove(file());
  running.endSession();
  EXPECT_TRUE(fs::is_empty(temp.path())) << "no file is created at the end";

  running.beginSession(at("2026-12-01T11:00:00Z"), answering({}));
  tracker().endSession();  // a tracker that began no session
  EXPECT_TRUE(tracker().load()->running);
}

TEST_F(SessionTrackerTest, AnOldInstanceQuittingAfterARelaunchLeavesTheNewSessionRunning) {
  SessionTracker a = tracker();
  a.beginSession(at("2026-12-01T10:00:00Z"), answering({}));
  SessionTracker b = tracker();
  b.beginSession(at("2026-12-01T10:00:05Z"), answering({}));
  // A quits after B has rewritten the file. The state of B, launched at 10:00:05, must survive
  // with its running flag set, or a crash of B would look like a normal quit.
  a.endSession();
  EXPECT_EQ(tracker().load(), (State{true, at("2026-12-01T10:00:05Z"), {}})) << "B is still running";

  // So a crash of B is seen at the next launch.
  EXPECT_TRUE(tracker().beginSession(at("2026-12-01T11:00:00Z"), answering({})).previousSessionCrashed);
}

TEST_F(SessionTrackerTest, AnUnreadableFileIsNeitherReplacedNorCountedAsACrash) {
  // A directory in the file's place makes reading fail in a way that differs from damaged content:
  // it is logged once and left where it is, with no copy set aside.
  fs::create_directory(file());  // not a regular file
  SessionTracker launch = tracker();
  EXPECT_EQ(launch.beginSession(at("2026-12-01T10:00:00Z"), answering({})), (SessionTracker::Verdict{false, {}}));
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_EQ(logged.size(), 1u);
  launch.endSession();
  EXPECT_TRUE(fs::is_directory(file()));
}

}  // namespace
}  // namespace tovik
