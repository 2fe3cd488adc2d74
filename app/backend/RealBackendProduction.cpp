/*
 * Builds the backend's dependency record from the real desktop: sound server capture, X11 keys and
 * clipboard, AT-SPI, D-Bus and Hunspell. makeProductionDependencies first prepares what several
 * fields share, then returns one aggregate in which some fields are finished objects and others
 * are factories the backend calls later. Several of those factories hold the main executor or the
 * clock by reference, so both must outlive the record and what it makes. The permissions and the
 * spelling dictionary are shared by the whole process, so a second call reuses them.
 */
#include "app/backend/RealBackendProduction.h"

#include <memory>
#include <mutex>

#include "audio/CaptureEngine.h"
#include "audio/CaptureRecording.h"
#include "audio/MicrophoneChoice.h"
#include "platform/atspi/AtspiFocusedTextReader.h"
#include "platform/dbus/BusSignalWatch.h"
#include "platform/desktop/DesktopEntries.h"
#include "platform/net/CurlHttpClient.h"
#include "platform/permissions/DesktopPermissionProbes.h"
#include "platform/pulse/AudioDeviceObserver.h"
#include "platform/pulse/AudioInputDevices.h"
#include "platform/pulse/PulseCaptureHardware.h"
#include "platform/sound/CanberraCuePlayer.h"
#include "platform/spelling/HunspellChecker.h"
#include "platform/x11/X11ActiveWindowWatch.h"
#include "platform/x11/X11FrontmostApp.h"
#include "platform/x11/X11HotKeys.h"
#include "platform/x11/X11HotkeyEnvironment.h"
#include "platform/x11/X11TextInsertion.h"
#include "speech/GPUWorkGate.h"
#include "system/permissions/Permissions.h"
#include "system/spelling/SpellingDictionary.h"

namespace tovik::app {
namespace {

// Looks up the shared log for each line, so the objects given this function as their log callback
// need no log of their own.
void info(std::string line) { TovikLog::shared().info(line); }

// Statics are destroyed in reverse order of construction, so the probes, declared first, outlive
// the permissions built on them.
Permissions& desktopPermissions() {
  static DesktopPermissionProbes probes;
  static Permissions permissions(probes, info);
  return permissions;
}

// A dictionary that is already installed wins: the lambda then returns early and nothing is built.
// call_once makes simultaneous first callers wait until the choice is settled.
std::shared_ptr<SpellingDictionary> sharedSpelling() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    if (SpellingDictionary::shared()) return;
    // Static, so the queue still exists after the lambda returns, while the checker it is handed
    // to lives on in the shared dictionary.
    static SerialQueue loader("app.tovik.spelling");
    SpellingDictionary::installShared(std::make_shared<SpellingDictionary>(
        std::make_shared<spelling::HunspellChecker>(spelling::HunspellChecker::systemFolder, loader, info)));
  });
  return SpellingDictionary::shared();
}

// Sleep and wake from logind, the lock from the screen saver: each watch lives as long as
// the observation.
Observation observeDesktop(Executor& main, SystemEventHandlers handlers) {
  struct Watches {
    std::unique_ptr<dbus::BusSignalWatch> sleep;
    std::unique_ptr<dbus::BusSignalWatch> lock;
  };
  auto watches = std::make_shared<Watches>();
  watches->sleep = dbus::BusSignalWatch::open(
      dbus::systemBusAddress(), dbus::BusSignalWatch::prepareForSleep(), main,
      [willSleep = handlers.willSleep, didWake = handlers.didWake](bool sleeping) {
        // One signal carries both edges: true just before the machine sleeps, false after it has
        // woken. An unset handler is skipped.
        if (sleeping && willSleep) willSleep();
        if (!sleeping && didWake) didWake();
      });
  watches->lock = dbus::BusSignalWatch::open(dbus::sessionBusAddress(), dbus::BusSignalWatch::screenSaverActiveChanged(),
                                             main, std::move(handlers.screenLockChanged));
  // The conversion to shared_ptr<void> keeps the deleter of Watches, so releasing the last copy
  // still destroys both bus watches.
  return watches;
}

}  // namespace

std::string modelHubEndpoint() { return TOVIK_MODEL_HUB_URL; }

RealBackendDependencies makeProductionDependencies(ProductionInputs inputs) {
  Executor& main = inputs.main;
  Clock& clock = inputs.clock;
  x11::X11FrontmostApp::install();

  // makeTranscriber and downloadModel stay empty below, so recognition and downloads fall back to
  // this manager, with the folder, hub and client set here. It keeps a bare pointer to the clock.
  MLXWhisperModelManager manager;
  manager.rootDirectory = MLXWhisperModelManager::defaultRootDirectory();
  manager.endpoint = TOVIK_MODEL_HUB_URL;
  manager.http = std::make_shared<CurlHttpClient>();
  manager.clock = &clock;

  // Made once for two fields: hotkeyEnvironment hands out copies of it and modifiers is its
  // systemModifiers, so the key monitor and the paste-last wait read the keyboard the same way.
  const HotkeyMonitor::Environment keys = x11::makeX11HotkeyEnvironment(main, info);
  auto names = std::make_shared<desktop::DesktopEntries>();

  // Designators must follow the order in which the struct declares its fields, or this does not
  // compile. processID and correctionWorker are left out and keep their defaults: this process's
  // id, and null for the shared text worker.
  return RealBackendDependencies{
      .main = main,
      .clock = clock,
      .paths = TovikPaths::Environment::fromProcess(),
      .log = {},
      .telemetry = inputs.telemetry,
      .insights = inputs.insights,
      .permissions = desktopPermissions(),
      .spelling = sharedSpelling(),
      .qaRun = inputs.qaRun,
      .loginItem = inputs.loginItem,
      .defaults = inputs.defaults,
      .modelManager = manager,
      .transcriberQueue = std::make_shared<SerialQueue>("app.tovik.whisper"),
      .recognitionLoader =
          std::make_shared<speech::WhisperRuntimeLoader>(&speech::GPUWorkGate::shared(), &clock, inputs.speechBundle),
      .makeTranscriber = {},
      .downloadModel = {},
      .finishModelWork = {},
      .makeRecorder =
          [&main, &clock](const AudioRecorder::Configuration& configuration) -> std::shared_ptr<BackendRecorder> {
        // A new recorder with its own capture hardware on every call; the queues come from static
        // functions instead of being made here.
        return std::make_shared<LiveAudioRecorder>(std::make_unique<AudioRecorder>(
            configuration,
            AudioRecorder::Environment{std::make_shared<pulse::PulseCaptureHardware>(), main, CaptureEngine::captureQueue(),
                                       CaptureRecording::pumpQueue(), clock, TovikLog::shared()}));
      },
      .insertion = x11::textInserterCollaborators(clock, main, inputs.pasteboard, inputs.selection, info),
      .makeSoundCues = [folder = inputs.soundFolder](bool enabled,
                                                     float volume) { return sound::makeSystemSoundCues(enabled, volume, folder); },
      .hotKeys = x11::X11HotKeys::create(main),
      .hotkeyEnvironment = [keys] { return keys; },
      .modifiers = keys.systemModifiers,
      .activateApplication = [](std::int32_t processID) { return x11::X11FrontmostApp::activate(processID); },
      .makeFocusedTextReader = [](std::size_t maxUnits, double timeout) -> std::shared_ptr<FocusedTextReading> {
        return std::make_shared<atspi::AtspiFocusedTextReader>(atspi::AtspiFocusedTextReader::Options{
            .maxUnits = static_cast<std::int64_t>(maxUnits), .messagingTimeout = timeout});
      },
      .listMicrophones = [] { return pulse::AudioInputDevices::list(); },
      .isLidClosed = [] { return MicrophoneChoice::isLidClosed(); },
      .observeMicrophones = [&main](std::function<void()> onChange) -> Observation {
        return std::make_shared<pulse::AudioDeviceObserver>(std::move(onChange), main);
      },
      .deviceQueue = std::make_shared<SerialQueue>("app.tovik.devices"),
      .observeSystem = [&main](SystemEventHandlers handlers) { return observeDesktop(main, std::move(handlers)); },
      .observeActivation = [&main](std::function<void(const FrontmostApp&)> onActivated) -> Observation {
        return x11::X11ActiveWindowWatch::open(main, std::move(onActivated));
      },
      .applicationName = [names](const std::string& windowClass) { return names->applicationName(windowClass); },
  };
}

}  // namespace tovik::app
