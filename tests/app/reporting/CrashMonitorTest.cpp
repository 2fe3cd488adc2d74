/*
 * Drives the crash monitor through simulated launches on a virtual clock, with a temporary folder
 * and fake system facts, so three seconds of waiting take no real time. Launches in one test share
 * the folder and the clock, and the session file left by one is what the next one judges. The
 * monitor's effects land in the fixture: log messages in lines, reports handed over in queued,
 * prompt and bridge activity in events, and the prompt's buttons in actions, which tests call as a
 * user would. Since events is one ordered list, comparing it also checks the order of effects.
 */
#include "app/reporting/CrashMonitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/VirtualClock.h"
#include "tests/app/reporting/ReportFixture.h"
#include "tests/support/TempFolder.h"

namespace tovik::app::testing {
namespace {

using tovik::testing::readText;
using tovik::testing::writeText;

// A prompt that writes what happens to it into the test's events.
class FakePrompt final : public CrashMonitor::Prompt {
 public:
  explicit FakePrompt(std::vector<std::string>& events) : events_(events) {}
  // Recording the destruction lets tests tell a prompt that fades out and is then freed from one
  // that is freed at once.
  ~FakePrompt() override { events_.push_back("prompt freed"); }
  void fadeOut() override { events_.push_back("prompt fades out"); }

 private:
  std::vector<std::string>& events_;
};

class CrashMonitorTest : public ::testing::Test {
 protected:
  // One launch of the program: a monitor on the same folders and clock.
  std::unique_ptr<CrashMonitor> launch() {
    // Log lines and queued reports describe the latest launch only. The events are kept across
    // launches, so tests clear them before the part they check.
    lines.clear();
    queued.reset();
    return std::make_unique<CrashMonitor>(CrashMonitor::Environment{
        .executor = executor,
        .clock = clock,
        .system = system,
        .sessionFile = temp / "Tovik" / "session.json",
        .crashDirectories = {crashes, crashes / "Retired"},
        .queueCrashReports = [this](const std::vector<CrashReportFile>& reports) { queued = reports; },
        .showPrompt =
            [this](CrashMonitor::PromptActions given) -> std::unique_ptr<CrashMonitor::Prompt> {
          events.push_back("prompt shown");
          // Kept so that a test can press the buttons later. Each new prompt replaces the actions
          // of the one before.
          actions = std::move(given);
          return std::make_unique<FakePrompt>(events);
        },
        .installTerminationBridge = [this] { events.push_back("bridge"); },
        .log = [this](TovikLog::Level, const std::string& message) { lines.push_back(message); },
    });
  }
  void start(CrashMonitor& monitor) {
    monitor.start([this](ProblemReportOrigin origin) {
      events.push_back("open report " + std::string(ProblemReportOrigins::rawValue(origin)));
    });
  }
  // A crash report written `age` seconds ago.
  fs::path crashReport(const std::string& name, double age = 0) {
    const fs::path file = crashes / name;
    writeText(file, "{\"pid\": 4711}");
    // The age counts back from the virtual clock. Writing the file stamps it with real time, which
    // has no relation to that clock, so the modification time is set explicitly below.
    const auto when = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.wallNow().time_since_epoch()) -
                      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(age));
    // Splits nanoseconds into whole seconds and the rest: 1'500'000'000 becomes 1 s and
    // 500'000'000 ns. The two entries are the access and modification times.
    const timespec times[2] = {{when.count() / 1'000'000'000, when.count() % 1'000'000'000},
                               {when.count() / 1'000'000'000, when.count() % 1'000'000'000}};
    ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return file;
  }
  std::string launchLine() const {
    return "Launch: Tovik " + SystemInfo::appVersion() + " (" + SystemInfo::appBuild() +
           "), Debian GNU/Linux 12 (6.1.0-18-amd64), ThinkPad X1";
  }
  // A run that quit normally, some time ago.
  void quitRun() {
    // The session is ended before the monitor is destroyed, and the clock then moves on 60 s, so a
    // report aged 1 s at the next launch is newer than this run's start.
    auto run = launch();
    start(*run);
    run->tracker().endSession();
    clock.advance(60);
  }
  // A run that never ended its session (crashed or killed).
  void crashedRun() {
    // The monitor is destroyed here without endSession(). Its destructor must not mark the session
    // as ended, or the next launch would see no crash.
    auto run = launch();
    start(*run);
    clock.advance(60);
  }

  tovik::testing::TempFolder temp;
  fs::path crashes = temp / "DiagnosticReports";
  ManualExecutor executor;
  // Built on the executor, which must therefore be declared before it.
  VirtualClock clock{executor};
  FakeSystemInfo system;
  std::vector<std::string> lines;
  std::vector<std::string> events;
  std::optional<std::vector<CrashReportFile>> queued;
  CrashMonitor::PromptActions actions;
};

TEST_F(CrashMonitorTest, FirstLaunchLogsOnlyTheLaunchLineAndShowsNoPrompt) {
  crashReport("Tovik-2026-01-01-000000.ips", 3600);  // older than the first launch: never offered
  auto monitor = launch();
  start(*monitor);
  // Well past the three seconds after which a prompt would appear.
  clock.advance(10);
  EXPECT_EQ(lines, std::vector<std::string>{launchLine()});
  EXPECT_FALSE(queued.has_value());
  EXPECT_EQ(events, std::vector<std::string>{"bridge"});
  EXPECT_FALSE(monitor->isPromptShown());
  ASSERT_TRUE(monitor->tracker().load().has_value());
  // The session is marked as running from the start, so that a run which dies at any later point
  // leaves this mark behind.
  EXPECT_TRUE(monitor->tracker().load()->running);
}

TEST_F(CrashMonitorTest, ARunLeftRunningWithoutReportIsACrashWithZeroReportsAndOnePromptAtThreeSeconds) {
  crashedRun();
  auto monitor = launch();
  start(*monitor);
  EXPECT_EQ(lines, (std::vector<std::string>{launchLine(), "Previous session ended unexpectedly (0 new crash report(s))"}));
  // The queue function is called even when there are no reports; an empty list differs from no
  // call, which leaves queued without a value.
  ASSERT_TRUE(queued.has_value());
  EXPECT_TRUE(queued->empty());
  events.clear();
  // 2.9 s and then 0.1 s more bracket the three-second delay: no prompt just before it, one
  // exactly at it.
  clock.advance(2.9);
  EXPECT_FALSE(monitor->isPromptShown());
  clock.advance(0.1);
  EXPECT_TRUE(monitor->isPromptShown());
  clock.advance(60);
  EXPECT_EQ(events, std::vector<std::string>{"prompt shown"});
}

TEST_F(CrashMonitorTest, ANewReportAfterANormalQuitIsACrashAndIsOfferedOnlyOnce) {
  quitRun();
  // quitRun() left the clock 60 s after its launch, so this report dates from 59 s after it and
  // counts as new, although the session itself ended normally.
  const fs::path file = crashReport("Tovik-2026-01-02-000000.ips", 1);
  auto monitor = launch();
  start(*monitor);
  EXPECT_EQ(lines.at(1), "Previous session ended unexpectedly (1 new crash report(s))");
  ASSERT_TRUE(queued.has_value());
  ASSERT_EQ(queued->size(), 1u);
  EXPECT_EQ(queued->front().url, file);
  clock.advance(3);
  EXPECT_TRUE(monitor->isPromptShown());
  // A normal end leaves the old report as the only thing that could make the next launch see a
  // crash, so the checks below prove that it is not offered again.
  monitor->tracker().endSession();
  monitor.reset();

  clock.advance(60);
  auto next = launch();
  start(*next);
  EXPECT_EQ(lines, std::vector<std::string>{launchLine()});
  EXPECT_FALSE(queued.has_value());
  clock.advance(5);
  EXPECT_FALSE(next->isPromptShown());
}

TEST_F(CrashMonitorTest, ShowingThePromptTwiceShowsOneWindow) {
  auto monitor = launch();
  start(*monitor);
  // Drops the "bridge" entry that start() added.
  events.clear();
  monitor->showPrompt();
  monitor->showPrompt();
  EXPECT_EQ(events, std::vector<std::string>{"prompt shown"});
}

TEST_F(CrashMonitorTest, TheLaunchLineSaysUnknownWithoutAMachineModel) {
  // A missing model and an empty one must read the same.
  for (const std::optional<std::string>& model : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    system.facts.erase("hw.model");
    if (model) system.facts["hw.model"] = *model;
    const std::string line = CrashMonitor::launchLine(system);
    // The tail ", unknown" is nine characters long.
    EXPECT_EQ(line.substr(line.size() - 9), ", unknown") << line;
  }
  system.facts["hw.model"] = "ThinkPad X1";
  const nlohmann::json keys = {{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "77"}};
  EXPECT_EQ(CrashMonitor::launchLine(system, keys),
            "Launch: Tovik 1.4.2 (77), Debian GNU/Linux 12 (6.1.0-18-amd64), ThinkPad X1");
}

TEST_F(CrashMonitorTest, TheReportButtonClosesThePromptAndOpensACrashReport) {
  auto monitor = launch();
  start(*monitor);
  monitor->showPrompt();
  events.clear();
  // The report window opens last, after the old prompt has faded and been freed.
  actions.onReport();
  EXPECT_EQ(events, (std::vector<std::string>{"prompt fades out", "prompt freed", "open report crash"}));
  EXPECT_FALSE(monitor->isPromptShown());
  // A new prompt may show once the old one is on its way out.
  monitor->showPrompt();
  EXPECT_TRUE(monitor->isPromptShown());
  events.clear();
  // These are the second prompt's actions. Dismissing closes it in the same way but opens no
  // report.
  actions.onDismiss();
  EXPECT_EQ(events, (std::vector<std::string>{"prompt fades out", "prompt freed"}));
}

TEST_F(CrashMonitorTest, WithoutAReportFunctionTheReportButtonOnlyClosesThePrompt) {
  auto monitor = launch();
  // An empty function is allowed here, and the button must not try to call it.
  monitor->start({});
  monitor->showPrompt();
  events.clear();
  actions.onReport();
  EXPECT_EQ(events, (std::vector<std::string>{"prompt fades out", "prompt freed"}));
  EXPECT_FALSE(monitor->isPromptShown());
}

TEST_F(CrashMonitorTest, AnUndecodableSessionFileIsSetAsideAndTheLaunchStillLogged) {
  const fs::path file = temp / "Tovik" / "session.json";
  writeText(file, "{not json");
  auto monitor = launch();
  start(*monitor);
  EXPECT_EQ(lines, std::vector<std::string>{launchLine()});
  EXPECT_FALSE(queued.has_value());
  ASSERT_TRUE(monitor->tracker().load().has_value());
  EXPECT_TRUE(monitor->tracker().load()->running);
  int setAside = 0;
  for (const auto& entry : fs::directory_iterator(temp / "Tovik")) {
    // The broken content must survive under another name, as session.json itself has been written
    // anew by now.
    if (entry.path() != file && readText(entry.path()) == "{not json") ++setAside;
  }
  EXPECT_EQ(setAside, 1);
}

TEST_F(CrashMonitorTest, ADestroyedMonitorShowsNoPromptAndFreesAShownOne) {
  crashedRun();
  auto monitor = launch();
  start(*monitor);
  // Destroyed before the three seconds are up, while its prompt is still pending. The clock then
  // passes that moment, and nothing may run on the freed monitor.
  monitor.reset();
  events.clear();
  clock.advance(5);
  EXPECT_TRUE(events.empty());

  // This run itself follows a crash, so it shows and frees a prompt of its own during its 60 s;
  // those events are cleared below.
  crashedRun();
  monitor = launch();
  start(*monitor);
  clock.advance(3);
  events.clear();
  monitor.reset();
  // Destruction frees the prompt directly, without fading it out.
  EXPECT_EQ(events, std::vector<std::string>{"prompt freed"});
}

}  // namespace
}  // namespace tovik::app::testing
