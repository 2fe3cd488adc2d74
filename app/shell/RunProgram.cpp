#include "app/shell/RunProgram.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/backend/RealBackend.h"
#include "app/backend/RealBackendProduction.h"
#include "app/model/RunProfile.h"
#include "app/periphery/AppMover.h"
#include "app/periphery/Uninstaller.h"
#include "app/periphery/XdgLoginItem.h"
#include "app/reporting/CrashMonitor.h"
#include "app/reporting/ProblemReportSession.h"
#include "app/shell/AppContainer.h"
#include "core/async/TaskScope.h"
#include <xcb/xcb.h>
#include <QApplication>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include "app/hud/HUDPanelController.h"
#include "app/hud/MenuBarPanel.h"
#include "app/reportviews/CrashPromptWindow.h"
#include "app/reportviews/ProblemReportView.h"
#include "app/settings/SettingsTab.h"
#include "app/shell/DisplayLossQuit.h"
#include "app/shell/MainExecutor.h"
#include "app/shell/ProgramContents.h"
#include "app/shell/ProgramDesktop.h"
#include "app/shell/ShellSeams.h"
#include "app/shell/SignalPipe.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/Tray.h"
#include "app/shell/WindowsController.h"
#include "app/snapshots/DebugSnapshots.h"
#include "app/ui/Appearance.h"
#include "app/ui/AppearancePortal.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/ProgramIcon.h"
#include "app/viewbase/ViewModelBridge.h"
#include "core/support/TovikLog.h"
#include "core/support/TovikPaths.h"
#include "core/telemetry/SystemInfo.h"
#include "platform/archive/LibzipPacker.h"
#include "platform/clipboard/QtPasteboard.h"
#include "platform/crash/CrashHandler.h"
#include "platform/desktop/DesktopHandOver.h"
#include "platform/sysinfo/LinuxSystemInfo.h"
#include "platform/x11/DisplayCheck.h"
#include "platform/x11/X11Connection.h"
#include "speech/tensor/ThreadWaiting.h"

namespace tovik::app {
namespace {

void armCrashReports() {
  const LinuxSystemInfo system;
  CrashHandler::arm(TovikPaths::diagnosticReports(),
                    CrashHandler::Facts{"Tovik", SystemInfo::appVersion(), SystemInfo::appBuild(), system.systemVersion()});
}

}  // namespace

int runProgram(int argc, char** argv, ProgramSeams seams) {
  // A start Qt cannot make ends in its abort, and after the crash handler is armed the next
  // start would offer a report of a crash that never happened.
  const x11::QtStartRequest request = x11::qtStartRequest(argc, argv, std::getenv("QT_QPA_PLATFORM"));
  if (const std::optional<std::string> problem = x11::startProblem(request, std::getenv("DISPLAY"))) {
    const std::string refusal = "Tovik needs an X11 desktop: " + *problem + ".";
    std::fprintf(stderr, "%s\n", refusal.c_str());
    TovikLog::shared().error("Launch: " + refusal);
    return 1;
  }
  speech::configureThreadWaiting(argv);
  armCrashReports();

  QApplication application(argc, argv);
  QApplication::setApplicationName("Tovik");
  QApplication::setDesktopFileName("tovik");
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(programIcon());
  // "-display" reaches Qt alone: the key watch, the key poster and the probes must open the
  // display the windows are on, not $DISPLAY.
  if (auto* x11 = application.nativeInterface<QNativeInterface::QX11Application>(); x11 && x11->display()) {
    x11::X11Connection::useDisplayOf(x11->display());
  }

  // A signal before the delegate exists quits as soon as it does.
  AppDelegate* delegate = nullptr;
  bool signalledEarly = false;
  SignalPipe signalPipe([&](int) {
    if (delegate) {
      delegate->terminate();
    } else {
      signalledEarly = true;
    }
  });

  QARun& run = QARun::shared();
  std::unique_ptr<SingleInstance> instance;
  if (!run.isActive()) {
    instance = std::make_unique<SingleInstance>();
    switch (instance->claim()) {
      case SingleInstance::Outcome::owner:
        instance->serve();
        break;
      case SingleInstance::Outcome::reopenedOther:
        TovikLog::shared().info("Launch: another instance is running; asked it to reopen");
        return 0;
      case SingleInstance::Outcome::refused:
        // A second key watch and a second writer of every store must never run.
        std::fprintf(stderr, "%s\n", instance->refusal().c_str());
        TovikLog::shared().error("Launch: " + instance->refusal());
        return 1;
    }
  }
  // Outside QA runs the crash monitor writes the launch line, with the system's facts.
  if (run.isActive()) TovikLog::shared().info("Launch: Tovik " + SystemInfo::appVersion());

  // The desktop's own pieces wherever the host gave none.
  if (!seams.loginItem) {
    std::shared_ptr<XdgLoginItem> loginItem = XdgLoginItem::forThisProgram();
    // Before anything asks whether it is on; a QA run leaves the user's files alone.
    if (!run.isActive()) {
      if (std::optional<std::string> moved = loginItem->moveOldEntry()) TovikLog::shared().info(*moved);
    }
    seams.loginItem = std::move(loginItem);
  }
  if (!seams.offerMove) seams.offerMove = [] { return AppMover::offerIfNeeded(); };
  if (!seams.uninstallInProgress) seams.uninstallInProgress = [] { return Uninstaller::inProgress(); };
  if (!seams.uninstallCleanup) seams.uninstallCleanup = [] { ProgramDesktop::uninstallCleanup(); };

  MainExecutor main;
  ui::MotionDriver motion(Clock::system(), main.executor());
  ui::MotionDriver::Installation motionInstalled(motion);
  // The "System" appearance and reduce motion follow the desktop's settings portal (none: light,
  // motion on), started before any window is made.
  ui::AppearancePortal appearancePortal(ui::AppearanceState::shared());
  appearancePortal.start();
  QtPasteboard clipboard(Clock::system());
  QtPasteboard selection(Clock::system(), QtPasteboard::Selection::primary);

  // The crash monitor, before every other service (it reads nothing until it starts). SIGTERM's
  // bridge to the quit is the signal pipe above, armed in every run.
  const LinuxSystemInfo systemInfo;
  // Declared before the container, the desktop's pieces (updater, uninstaller) outlive the
  // windows that use them.
  std::unique_ptr<ProgramDesktop> desktop;
  std::unique_ptr<AppContainer> container;
  CrashMonitor crashMonitor(CrashMonitor::Environment{
      .executor = main.executor(),
      .clock = Clock::system(),
      .system = systemInfo,
      .queueCrashReports =
          [&container](const std::vector<CrashReportFile>& reports) { container->telemetry().queueCrashReports(reports); },
      .showPrompt = &reportviews::CrashPromptWindow::show,
  });
  // The problem report's hand-over and archives, for every report window.
  DesktopHandOver handOver;
  const LibzipPacker packer;
  if (!seams.windowContents.problemReport) {
    seams.windowContents.problemReport = [&container, &handOver, &packer](ProblemReportOrigin origin) -> QWidget* {
      auto session = std::make_shared<ProblemReportSession>(
          container->sharedModel(), origin,
          ProblemReportSession::Environment{.handOver = handOver, .packer = packer, .clock = Clock::system()});
      return new reportviews::ProblemReportView(std::move(session), container->sharedModel()->settings.get().hotkey);
    };
  }

  // The settings window's view over the container's bridge, made when first shown.
  if (!seams.windowContents.settings) {
    const WindowContents own = programWindowContents(
        [&container]() -> ViewModelBridge& { return container->bridge(); }, main.executor(), Clock::system(), {},
        [&container, &desktop] {
          settings::AboutServices about;
          about.telemetry = &container->telemetry();
          about.isQARun = container->isQARun();
          about.modelHub = modelHubEndpoint();
          if (desktop) {
            about.updater = &desktop->updater();
            about.uninstall = [&desktop](TovikBackend& backend, bool isQARun) {
              if (desktop) desktop->uninstaller().run(backend, isQARun);
            };
          }
          return about;
        });
    seams.windowContents.settings = own.settings;
    seams.windowContents.selectSettingsTab = own.selectSettingsTab;
  }
  // The first-run flow over the same bridge.
  if (!seams.windowContents.onboarding) {
    seams.windowContents.onboarding =
        programWindowContents([&container]() -> ViewModelBridge& { return container->bridge(); }, main.executor(),
                              Clock::system())
            .onboarding;
  }
  if (!seams.makeHUD) {
    seams.makeHUD = [&main](AppContainer& made) -> std::shared_ptr<void> {
      return std::make_shared<hud::HUDPanelController>(
          made.sharedModel(), hud::HUDPanelController::Environment{.executor = main.executor(), .clock = Clock::system()});
    };
  }

  container = std::make_unique<AppContainer>(AppContainer::Inputs{
      .main = main.executor(),
      .clock = Clock::system(),
      .run = run,
      .pasteboard = clipboard,
      .selection = &selection,
      .modelCatalog = seams.modelCatalog,
      .loginItem = seams.loginItem,
      .windowContents = seams.windowContents,
      .startNewInstance =
          [&instance] {
            if (instance) instance->setRelaunching(true);
            const bool started = shell::startNewInstance(QCoreApplication::applicationFilePath());
            if (!started && instance) instance->setRelaunching(false);
            return started;
          },
      .quit = [&delegate] {
        if (delegate) delegate->terminate();
      },
  });

  desktop = std::make_unique<ProgramDesktop>(main.executor(), !container->isQARun(), LaunchArguments::process(), qaBuild,
                                             container->telemetry(), seams.loginItem);
  std::shared_ptr<void> hud;
  DelegateSeams delegateSeams{
      .applyAppearance =
          [](const std::string& appearance) {
            ui::AppearanceState::shared().setChoice(appearance == "dark" ? ui::AppearanceChoice::dark
                                                                         : ui::AppearanceChoice::light);
          },
      .runSnapshotsIfRequested = [&] { return seams.runSnapshots && seams.runSnapshots(*container); },
      // The HUD panel's controller is made here, once launching has finished.
      .makeHUD =
          [&] {
            if (seams.makeHUD) hud = seams.makeHUD(*container);
          },
      .offerMove = seams.offerMove,
      .startUpdater =
          [&] {
            if (seams.startUpdater) {
              seams.startUpdater(!container->isQARun());
            } else {
              desktop->startUpdater();
            }
          },
      .startCrashMonitor =
          [&crashMonitor, &container] {
            crashMonitor.start([&container](ProblemReportOrigin origin) {
              if (container) container->windows().showProblemReport(origin);
            });
          },
      .endSession = [&crashMonitor] { crashMonitor.tracker().endSession(); },
      .uninstallInProgress = seams.uninstallInProgress,
      .uninstallCleanup = seams.uninstallCleanup,
      .removeReportFiles = [] { ProblemReportSession::removeTemporaryFiles(); },
      .quitEventLoop = [] { QCoreApplication::quit(); },
  };
  WindowsController& windows = container->windows();
  AppDelegate appDelegate(AppDelegate::Environment{
      .executor = main.executor(),
      .clock = Clock::system(),
      .arguments = LaunchArguments::process(),
      .qaBuild = qaBuild,
      .backend = container->backend(),
      .model = container->model(),
      .mock = container->mock(),
      .windows = {.showSettings = [&windows](std::optional<std::string> tab) { windows.showSettings(std::move(tab)); },
                  .showOnboarding = [&windows] { windows.showOnboarding(); },
                  .hasVisibleWindows = [&windows] { return windows.hasVisibleWindows(); }},
      .isQARun = container->isQARun(),
      .smokeTestSeconds = run.smokeTestSeconds(),
      .qaScratch = container->qaScratch(),
      .removeQADefaults = [&run] { run.removeDefaults(); },
      .seams = std::move(delegateSeams),
  });
  delegate = &appDelegate;
  if (instance) instance->onReopen = [&appDelegate] { appDelegate.reopen(); };
  // Qt exits at once when its display connection breaks; the exit runs the quit first.
  auto* native = application.nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* const display = native ? native->connection() : nullptr;
  const DisplayLossQuit displayLoss([display] { return display && xcb_connection_has_error(display) != 0; },
                                    [&appDelegate] { appDelegate.displayLost(); });

  // The snapshot renderer's task belongs to this scope, which ends before the state it draws.
  TaskScope snapshotScope(main.executor());
  if (!seams.runSnapshots) {
    seams.runSnapshots = [&](AppContainer& made) {
      return snapshots::DebugSnapshots::runIfRequested(
          snapshots::ShotContext{made.model(), made.bridge(), main.executor(), Clock::system(),
                                 settings::SettingsSelection::shared(), {},
                                 snapshots::ShotServices{.telemetry = made.telemetry(),
                                                         .defaults = RunProfile::defaults(),
                                                         .updater = &desktop->updater(),
                                                         .modelHub = modelHubEndpoint()}},
          snapshotScope,
          {.arguments = LaunchArguments::process(),
           .qaBuild = qaBuild,
           .quit = [&appDelegate] { appDelegate.terminate(); },
           .reportFailure = {}});
    };
  }

  // The tray item with the menu-bar panel; the backend's paste from the menu closes the panel.
  Tray tray(container->sharedModel(), container->bridge(),
            Tray::Environment{.executor = main.executor(),
                              .clock = Clock::system(),
                              .modelHub = modelHubEndpoint(),
                              .updater = &desktop->updater()},
            Tray::Actions{.showSettings = [&windows](std::optional<std::string> tab) { windows.showSettings(std::move(tab)); },
                          .quit = [&appDelegate] { appDelegate.terminate(); }});
  if (auto* real = dynamic_cast<RealBackend*>(&container->backend())) real->closeMenuPanel = [] { hud::closeMenuBarPanel(); };

  QTimer::singleShot(0, &application, [&] {
    if (signalledEarly) {
      appDelegate.terminate();
      return;
    }
    appDelegate.didFinishLaunching();
  });
  const int status = QApplication::exec();
  delegate = nullptr;
  if (instance) instance->onReopen = nullptr;
  hud.reset();
  return status;
}

}  // namespace tovik::app
