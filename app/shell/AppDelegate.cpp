/*
 * Runs the start-up sequence and funnels the ways of quitting into one ordered shutdown. Start-up
 * reads the launch switches and calls the seams in turn, and a seam that takes the run over ends
 * it early. Quitting goes through terminate() or displayLost(), which share a flag so that the
 * shutdown runs once: first the backend stops, then the session is closed, then temporary files
 * are removed.
 */
#include "app/shell/AppDelegate.h"

#include <algorithm>
#include <system_error>

#include "app/backend/MockBackend.h"
#include "app/model/AppViewModel.h"
#include "app/model/RunProfile.h"
#include "core/async/Sleep.h"
#include "core/error/Error.h"

namespace tovik::app {
namespace {

// Calling an empty std::function throws, so ask and call test it first; an unset seam is then a
// "no" or a no-op.
bool ask(const std::function<bool()>& question) { return question && question(); }
void call(const std::function<void()>& action) {
  if (action) action();
}

// "all" stands for every scenario; otherwise the names between commas, empty ones dropped.
std::vector<std::string> scenarioList(const std::string& value) {
  if (value == "all") return {MockBackend::hudScenarioNames.begin(), MockBackend::hudScenarioNames.end()};
  std::vector<std::string> names;
  std::size_t from = 0;
  // For "a,,b" the passes start at 0, 2 and 3: "a" is taken, the empty piece is dropped, and "b"
  // runs to the end because a missing comma counts as the string's size. The next start, 5,
  // exceeds the size 4 and ends the loop.
  while (from <= value.size()) {
    const std::size_t comma = std::min(value.find(',', from), value.size());
    if (comma > from) names.push_back(value.substr(from, comma - from));
    from = comma + 1;
  }
  return names;
}

}  // namespace

AppDelegate::AppDelegate(Environment environment)
    : environment_(std::move(environment)), scope_(environment_.executor) {
  // The callback captures this, so the destructor clears it; the mock may outlive the delegate.
  if (environment_.mock) environment_.mock->requestTerminate = [this] { terminate(); };
}

AppDelegate::~AppDelegate() {
  if (environment_.mock) environment_.mock->requestTerminate = nullptr;
}

void AppDelegate::didFinishLaunching() {
  const std::vector<std::string>& arguments = environment_.arguments;
  const bool qaBuild = environment_.qaBuild;
  const LaunchOptions options = LaunchOptions::read(arguments, qaBuild);
  const DelegateSeams& seams = environment_.seams;

  if (options.appearance == "dark" || options.appearance == "light") {
    if (seams.applyAppearance) seams.applyAppearance(*options.appearance);
  }
  if (ask(seams.runSnapshotsIfRequested)) return;
  call(seams.makeHUD);
  // The HUD already exists here, but the updater, crash monitor, timer and windows are skipped
  // when a moved copy takes over.
  if (!environment_.isQARun && ask(seams.offerMove)) return;
  call(seams.startUpdater);
  if (!environment_.isQARun) call(seams.startCrashMonitor);

  // The larger value wins: 5 and 2 give a quit after 5 seconds, and two zeros start no timer.
  const double quitSeconds = std::max(LaunchArguments::number(LaunchSwitchNames::quitAfterSeconds, arguments, qaBuild),
                                      environment_.smokeTestSeconds);
  if (quitSeconds > 0) quitTimer_ = scope_.spawn(quitAfter(quitSeconds));

  const std::optional<std::string> scenarios = LaunchArguments::value(LaunchSwitchNames::hudScenario, arguments, qaBuild);
  // The scenario switch takes precedence over the demo loop, even when there is no mock to play
  // it.
  if (scenarios) {
    if (environment_.mock) environment_.mock->runHUDScenarios(scenarioList(*scenarios));
  } else if (options.demoHUD && environment_.mock) {
    environment_.mock->startDemoLoop();
  }

  if (options.showSettings) environment_.windows.showSettings(std::nullopt);
  if (options.showOnboarding || !environment_.model.hasCompletedOnboarding.get()) environment_.windows.showOnboarding();
}

void AppDelegate::reopen() {
  if (terminating_) return;
  if (!ask(environment_.windows.hasVisibleWindows)) environment_.windows.showSettings(std::nullopt);
}

Task<void> AppDelegate::quitAfter(double seconds) {
  try {
    co_await sleep(environment_.clock, seconds);
  } catch (const CancellationError&) {
    // A cancelled timer quits all the same.
  }
  terminate();
}

void AppDelegate::terminate() {
  if (terminating_) return;
  // Set before any shutdown step, so a quit requested from within one of them returns at once.
  terminating_ = true;
  shouldTerminate();
  willTerminate();
  call(environment_.seams.quitEventLoop);
}

void AppDelegate::displayLost() {
  if (terminating_) return;
  terminating_ = true;
  writeLog(environment_.log, TovikLog::Level::info, "Display connection lost: quitting");
  shouldTerminate();
  willTerminate();
}

void AppDelegate::shouldTerminate() {
  // The backend stops before anything else, in QA runs and uninstalls too; only the session's end
  // and the log line below are conditional.
  environment_.backend.willTerminate();
  if (environment_.isQARun || ask(environment_.seams.uninstallInProgress)) return;
  call(environment_.seams.endSession);
  writeLog(environment_.log, TovikLog::Level::info, "Quit");
}

void AppDelegate::willTerminate() {
  if (ask(environment_.seams.uninstallInProgress)) call(environment_.seams.uninstallCleanup);
  call(environment_.seams.removeReportFiles);
  if (environment_.qaScratch) {
    std::error_code ignored;
    // The error code overload keeps a failed removal from throwing, so the remaining clean-up
    // still runs.
    std::filesystem::remove_all(*environment_.qaScratch, ignored);
  }
  call(environment_.removeQADefaults);
}

}  // namespace tovik::app
