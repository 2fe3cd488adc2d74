#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/model/AppLog.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/async/Task.h"
#include "core/async/TaskScope.h"
#include "core/reporting/ProblemReportOrigin.h"
#include "core/support/TovikPaths.h"
#include "core/telemetry/CrashReportFile.h"
#include "core/telemetry/SessionTracker.h"
#include "core/telemetry/SystemInfo.h"

namespace tovik::app {

// Once per launch: begins the session of the session tracker (was the previous run ended
// abnormally?), writes the launch line, and after an abnormal end hands the new crash reports
// to the usage statistics and, 3 s later, shows a prompt that offers a problem report. It also
// asks for the program's SIGTERM bridge, so that a terminated run ends its session like a quit.
//
// Plain C++ on the main executor; time comes from the injected clock. The prompt's window is a
// seam (the program's is a panel in the top-right corner, `CrashPromptWindow`).
class CrashMonitor {
 public:
  static constexpr double promptDelaySeconds = 3;
  static constexpr std::size_t reportLimit = 5;

  // A shown prompt. Dropping the handle of a prompt that is not fading out yet removes it.
  class Prompt {
   public:
    virtual ~Prompt() = default;
    // Fades the prompt out; it frees itself afterwards.
    virtual void fadeOut() = 0;
  };

  struct PromptActions {
    std::function<void()> onReport;
    std::function<void()> onDismiss;
  };

  struct Environment {
    Executor& executor;  // the main executor
    Clock& clock;
    const SystemInfo& system;
    std::filesystem::path sessionFile = TovikPaths::applicationSupport() / SessionTracker::fileName;
    std::vector<std::filesystem::path> crashDirectories = CrashReportScanner::defaultDirectories();
    // The usage statistics' intake of new crash reports (it keeps them only while switched on).
    std::function<void(const std::vector<CrashReportFile>& reports)> queueCrashReports = {};
    // Shows a prompt with its two actions.
    std::function<std::unique_ptr<Prompt>(PromptActions actions)> showPrompt = {};
    // Makes sure that SIGTERM takes the program's ordinary quit; installing twice does nothing.
    std::function<void()> installTerminationBridge = {};
    AppLog log = {};  // unset: the shared file log
  };

  // Reads and writes nothing yet.
  explicit CrashMonitor(Environment environment);
  CrashMonitor(const CrashMonitor&) = delete;
  CrashMonitor& operator=(const CrashMonitor&) = delete;
  ~CrashMonitor();

  // The launch steps; `openReport` opens the problem report (unset: the prompt's report button
  // only closes it).
  void start(std::function<void(ProblemReportOrigin)> openReport);
  // Shows the prompt; nothing while one is shown.
  void showPrompt();
  bool isPromptShown() const { return prompt_ != nullptr; }

  // The program ends the session through it at a normal quit.
  SessionTracker& tracker() { return tracker_; }

  // "Launch: Tovik <version> (<build>), <system>, <machine model or unknown>".
  static std::string launchLine(const SystemInfo& system,
                                const nlohmann::json& informationKeys = BuildInfo::informationKeys());

 private:
  void dismissPrompt();
  void report();
  Task<void> promptLater();
  void log(const std::string& message) const;

  Environment environment_;
  SessionTracker tracker_;
  std::unique_ptr<Prompt> prompt_;
  std::function<void(ProblemReportOrigin)> openReport_;
  // Last: its task uses everything above.
  TaskScope scope_;
};

}  // namespace tovik::app
