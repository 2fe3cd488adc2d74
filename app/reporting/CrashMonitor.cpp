/*
 * Runs the launch-time crash check. start opens a new session, which also yields the verdict on
 * the previous one; after an abnormal end the reports are queued and a delayed task shows the
 * prompt. Both prompt buttons lead back here and take the prompt down, the report button then
 * opening the problem report.
 */
#include "app/reporting/CrashMonitor.h"

#include <utility>

#include "core/async/Sleep.h"
#include "core/error/Error.h"

namespace tovik::app {

// Members are built in declaration order, so the tracker and scope read the environment already
// moved into the member, not the emptied parameter.
CrashMonitor::CrashMonitor(Environment environment)
    : environment_(std::move(environment)),
      tracker_(environment_.sessionFile, environment_.clock),
      scope_(environment_.executor) {}

CrashMonitor::~CrashMonitor() = default;

std::string CrashMonitor::launchLine(const SystemInfo& system, const nlohmann::json& informationKeys) {
  std::optional<std::string> model = system.sysctlString("hw.model");
  if (!model || model->empty()) model = "unknown";
  return "Launch: Tovik " + SystemInfo::appVersion(informationKeys) + " (" + SystemInfo::appBuild(informationKeys) +
         "), " + system.systemVersion() + ", " + *model;
}

void CrashMonitor::start(std::function<void(ProblemReportOrigin)> openReport) {
  openReport_ = std::move(openReport);
  const std::vector<std::filesystem::path>& directories = environment_.crashDirectories;
  // The tracker picks the start date for the search and calls back with it; the lambda adds the
  // folders, program name and limit.
  const SessionTracker::Verdict verdict =
      tracker_.beginSession(environment_.clock.wallNow(), [&directories](std::optional<Date> since) {
        return CrashReportScanner::find(directories, "Tovik", since, reportLimit);
      });
  log(launchLine(environment_.system));
  if (verdict.previousSessionCrashed) {
    log("Previous session ended unexpectedly (" + std::to_string(verdict.newReports.size()) +
        " new crash report(s))");
    if (environment_.queueCrashReports) environment_.queueCrashReports(verdict.newReports);
    scope_.spawn(promptLater());
  }
  if (environment_.installTerminationBridge) environment_.installTerminationBridge();
}

Task<void> CrashMonitor::promptLater() {
  co_await sleep(environment_.clock, promptDelaySeconds);
  showPrompt();
}

void CrashMonitor::showPrompt() {
  // An unset showPrompt leaves the monitor logging and queueing without any window.
  if (prompt_ || !environment_.showPrompt) return;
  prompt_ = environment_.showPrompt(PromptActions{
      .onReport = [this] { report(); },
      .onDismiss = [this] { dismissPrompt(); },
  });
}

void CrashMonitor::report() {
  dismissPrompt();
  if (openReport_) openReport_(ProblemReportOrigin::crash);
}

void CrashMonitor::dismissPrompt() {
  if (!prompt_) return;
  // Cleared first, so that a new prompt could show while this one fades.
  std::unique_ptr<Prompt> fading = std::move(prompt_);
  // Dropping the handle without this call would remove the prompt at once instead of fading it.
  fading->fadeOut();
}

void CrashMonitor::log(const std::string& message) const {
  writeLog(environment_.log, TovikLog::Level::info, message);
}

}  // namespace tovik::app
