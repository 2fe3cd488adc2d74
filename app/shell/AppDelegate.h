#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/AppLog.h"
#include "app/model/TovikBackend.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/async/Task.h"
#include "core/async/TaskScope.h"

namespace tovik::app {

class AppViewModel;
class MockBackend;

// What the delegate reaches that other parts of the program own. Each is a function so that
// the composition root wires the real one and a test records the calls; an unset one does
// nothing (a question answers no).
struct DelegateSeams {
  // Forces the appearance: "dark" or "light".
  std::function<void(const std::string& appearance)> applyAppearance;
  // The snapshot renderer takes the run over when asked to; true: nothing else starts.
  std::function<bool()> runSnapshotsIfRequested;
  // Makes the HUD panel's controller (kept for the life of the process).
  std::function<void()> makeHUD;
  // Outside QA runs: offers to move the program; true when the moved copy is being started.
  std::function<bool()> offerMove;
  std::function<void()> startUpdater;
  // Outside QA runs: the crash monitor's start; its prompt opens the problem report.
  std::function<void()> startCrashMonitor;
  // Outside QA runs and uninstalls, at quit: the session ended cleanly.
  std::function<void()> endSession;
  std::function<bool()> uninstallInProgress;
  // After the engine has stopped, during an uninstall: the uninstaller's logs and preferences.
  std::function<void()> uninstallCleanup;
  // The problem report's temporary folder.
  std::function<void()> removeReportFiles;
  // Ends the event loop: the process exits once it returns.
  std::function<void()> quitEventLoop;
};

// The program's life after the composition root has built it: the start-up sequence once the
// event loop runs, reopening, and the ordered quit. Main executor only.
class AppDelegate {
 public:
  struct Windows {
    std::function<void(std::optional<std::string> tab)> showSettings;
    std::function<void()> showOnboarding;
    std::function<bool()> hasVisibleWindows;
  };

  struct Environment {
    Executor& executor;  // the main executor
    Clock& clock;
    std::vector<std::string> arguments;  // the launch switches, as this build honours them
    bool qaBuild;
    TovikBackend& backend;
    AppViewModel& model;
    MockBackend* mock = nullptr;  // the demo backend of a mock run
    Windows windows;
    bool isQARun = false;
    double smokeTestSeconds = 0;
    std::optional<std::filesystem::path> qaScratch;
    std::function<void()> removeQADefaults;
    DelegateSeams seams = {};
    AppLog log = {};
  };

  explicit AppDelegate(Environment environment);
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;
  ~AppDelegate();

  // Once the event loop runs.
  void didFinishLaunching();
  // The user started the program again while it runs.
  void reopen();
  // The one quit path (tray menu, signals, timers, scenarios, relaunch): the engine's shutdown,
  // the session's end, then the files' clean-up and the end of the event loop. A second call
  // while quitting changes nothing.
  void terminate();
  // The display went away and the process is already exiting: the same quit, except that
  // there is no event loop left to end. Nothing once a quit has begun.
  void displayLost();
  bool isTerminating() const { return terminating_; }

  // The quit timer's task (tests cancel it: a cancelled timer still quits).
  TaskHandle& quitTimer() { return quitTimer_; }

 private:
  void shouldTerminate();
  void willTerminate();
  Task<void> quitAfter(double seconds);

  Environment environment_;
  bool terminating_ = false;
  TaskHandle quitTimer_;
  // Last: its tasks use everything above.
  TaskScope scope_;
};

}  // namespace tovik::app
