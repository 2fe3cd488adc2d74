// A program that does at launch what Tovik does for crashes: arms the crash handler, starts the
// crash monitor (with the usage statistics on, when asked) and bridges SIGTERM to a quit that
// ends the session and logs "Quit". Paths come from HOME and the XDG variables the test sets.
//
//   tovik_crash_monitor_host abort|wait [statistics]
//
// Prints "started" once the monitor has started, "prompt" when it shows its prompt; "abort"
// then aborts, "wait" runs until a signal.
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/model/TelemetryService.h"
#include "app/reporting/CrashMonitor.h"
#include "app/shell/MainExecutor.h"
#include "app/shell/SignalPipe.h"
#include "core/support/TovikLog.h"
#include "platform/crash/CrashHandler.h"
#include "platform/sysinfo/LinuxSystemInfo.h"

namespace {

using namespace tovik;

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

class PrintedPrompt final : public app::CrashMonitor::Prompt {
 public:
  PrintedPrompt() { say("prompt"); }
  void fadeOut() override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  const bool statistics = argc > 2 && std::string(argv[2]) == "statistics";
  const LinuxSystemInfo system;
  CrashHandler::arm(TovikPaths::diagnosticReports(),
                    CrashHandler::Facts{"Tovik", SystemInfo::appVersion(), SystemInfo::appBuild(), system.systemVersion()});

  QCoreApplication application(argc, argv);
  app::MainExecutor main;
  app::TelemetryService telemetry(
      TovikPaths::applicationSupport() / "Telemetry", false,
      app::TelemetryService::Environment{main.executor(), Clock::system(), TelemetryPoster(nullptr),
                                         DayCalendar::current(), BuildInfo::informationKeys(), {}});
  if (statistics) telemetry.setEnabled(true);

  std::unique_ptr<app::SignalPipe> bridge;
  std::unique_ptr<app::CrashMonitor> monitor;
  bool quitting = false;
  auto quit = [&] {
    if (quitting) return;
    quitting = true;
    monitor->tracker().endSession();
    TovikLog::shared().info("Quit");
    QCoreApplication::quit();
  };
  monitor = std::make_unique<app::CrashMonitor>(app::CrashMonitor::Environment{
      .executor = main.executor(),
      .clock = Clock::system(),
      .system = system,
      .queueCrashReports = [&telemetry](const std::vector<CrashReportFile>& reports) { telemetry.queueCrashReports(reports); },
      .showPrompt = [](app::CrashMonitor::PromptActions) { return std::make_unique<PrintedPrompt>(); },
      .installTerminationBridge =
          [&] {
            if (!bridge) bridge = std::make_unique<app::SignalPipe>([&](int) { quit(); });
          },
  });
  monitor->start({});
  say("started");
  if (mode == "abort") std::abort();
  return QCoreApplication::exec();
}
