/*
 * Builds a real backend whose surroundings are all in the test's hands: files under a temporary
 * folder, virtual time, and fakes for the recorder, keyboard, clipboard and desktop. A test first
 * sets the world's fields, then launch builds the dependencies, makes the backend and attaches a
 * state to it. After that the test drives it with key presses and clock steps, while the factories
 * and callbacks record their use in the world's lists. Those callbacks capture the world itself,
 * so the backend has to be gone before the world is.
 */
#include "tests/app/backend/RealBackendFixture.h"

#include <algorithm>
#include <fstream>

#include "core/support/JSONFile.h"
#include "core/time/DayCalendar.h"

namespace tovik::app::testing {

BackendWorld::BackendWorld()
    : telemetry(temp / "Telemetry", false,
                TelemetryService::Environment{executor, clock, TelemetryPoster(nullptr), DayCalendar::current(),
                                              BuildInfo::informationKeys(), [](const std::string&) {}}),
      insights(temp / "Insights", clock) {
  manager.rootDirectory = temp / "models";
  manager.clock = &clock;
  // The two models get small file lists in place of the real catalogue's, and installModel writes
  // files from the same smallEntry, so the sizes on disk agree with the catalogue.
  manager.catalogOverride = {smallEntry(ModelCatalog::defaultModelID), smallEntry(ModelCatalog::legacyFP16ModelID)};
  // The reader is global, not part of this world, and captures `this`; the destructor has to
  // replace it.
  FrontmostApp::installReader([this] { return front; });
}

BackendWorld::~BackendWorld() {
  // State and backend go first, then the executor runs what they left queued while the other
  // members still exist. Only then is the global reader swapped for one that finds nothing in
  // front, as the old one would read a destroyed world.
  model.reset();
  backend.reset();
  executor.runUntilIdle();
  FrontmostApp::installReader([] { return std::optional<FrontmostApp>(); });
}

// Plain values such as hotKeys and qaRun are taken now, so a test sets them before launching. What
// a callback reads, such as lidClosed, devices or front, is looked up at each call and can be
// changed while the backend runs.
RealBackendDependencies BackendWorld::dependencies() {
  return RealBackendDependencies{
      .main = executor,
      .clock = clock,
      .paths = TovikPaths::Environment{.home = (temp / "home").string(),
                                       .xdgDataHome = (temp / "data").string(),
                                       .xdgStateHome = (temp / "state").string()},
      .log = [this](TovikLog::Level level, const std::string& message) {
        // Every level but error is written as "I ", so tests match lines as "E ..." or "I ...".
        lines.push_back((level == TovikLog::Level::error ? "E " : "I ") + message);
      },
      .processID = kOwnPid,
      .telemetry = telemetry,
      .insights = insights,
      .permissions = permissions,
      .spelling = spelling,
      .qaRun = qaRun,
      .loginItem = loginItem,
      .defaults = defaults,
      .modelManager = manager,
      .transcriberQueue = nullptr,
      .recognitionLoader = nullptr,
      .makeTranscriber =
          [this](const speech::MLXWhisperTranscriber::Options& options) -> std::shared_ptr<Transcriber> {
        // Options and recognisers are added together, so the same index in both lists means the
        // same recogniser. A replacement factory has to keep this up, as useModelFakes does.
        transcriberOptions.push_back(options);
        transcribers.push_back(std::make_shared<ScriptedTranscriber>(clock));
        return transcribers.back();
      },
      .downloadModel = {},
      .finishModelWork = {},
      .makeRecorder = [this](const AudioRecorder::Configuration& configuration) -> std::shared_ptr<BackendRecorder> {
        recorderConfigurations.push_back(configuration);
        recorder = std::make_shared<FakeRecorder>(clock);
        // Read once, when the recorder is made; setting the flag afterwards has no effect on it.
        recorder->failPrepare = recorderFailsPrepare;
        return recorder;
      },
      .insertion =
          TextInserter::Collaborators{
              .clock = &clock,
              .executor = &executor,
              .pasteboard = &board,
              .poster = [this]() -> std::unique_ptr<KeyEventPosting> {
                return std::make_unique<FakePoster>(board, selection, pasted, targetTakesPaste, typingFails,
                                                    typingStopsAt, typingStop);
              },
              .canPostEvents = [this] { return probes.posting; },
              .modifiers = [] { return KeyModifiers{}; },
              .target = &target,
              .selection = &selection,
          },
      .makeSoundCues = [this](bool enabled, float volume) {
        cueOptions.emplace_back(enabled, volume);
        // Cues are noted in the list and nothing is played; the volume given with each cue is
        // dropped.
        return std::make_unique<SoundCues>(
            enabled, volume, [this](SoundCues::Cue cue, float) { cues.push_back(cue); },
            std::make_shared<Forwarding>(executor));
      },
      .hotKeys = hotKeys,
      .hotkeyEnvironment =
          [this] { return keyboard.environment([this](std::string line) { lines.push_back("I " + line); }); },
      .modifiers = [this] { return keyboard.modifiers; },
      .activateApplication =
          [this](std::int32_t processID) {
            // Noted before the check, so a refused activation shows up too. A process not in
            // `running` gives false and leaves the front as it was; one that is there comes to the
            // front under the editor's name, whatever its number.
            desktopCalls.push_back("activate " + std::to_string(processID));
            if (!running.contains(processID)) return false;
            front = FrontmostApp{"Editor", "editor", processID};
            return true;
          },
      .makeFocusedTextReader = [this](std::size_t units, double timeout) -> std::shared_ptr<FocusedTextReading> {
        readerOptions.emplace_back(units, timeout);
        reader = std::make_shared<FieldReader>();
        return reader;
      },
      .correctionWorker = &executor,
      .listMicrophones =
          [this] {
            ++listings;
            return devices;
          },
      .isLidClosed = [this] { return lidClosed; },
      .observeMicrophones = [this](std::function<void()> onChange) -> Observation {
        // The callback is kept so that a test can fire the change itself. The returned pointer is
        // only a token: releasing it does not clear devicesChanged. The system and activation
        // observers below work the same way.
        devicesChanged = std::move(onChange);
        return std::make_shared<int>(0);
      },
      .deviceQueue = deviceQueue,
      .observeSystem = [this](SystemEventHandlers handlers) -> Observation {
        system = std::move(handlers);
        return std::make_shared<int>(0);
      },
      .observeActivation = [this](std::function<void(const FrontmostApp&)> onActivated) -> Observation {
        activate = std::move(onActivated);
        return std::make_shared<int>(0);
      },
      .applicationName = [this](const std::string& windowClass) -> std::optional<std::string> {
        const auto found = applicationNames.find(windowClass);
        if (found == applicationNames.end()) return std::nullopt;
        return found->second;
      },
  };
}

void BackendWorld::installModel(const std::string& id) {
  const auto folder = manager.directory(id);
  std::filesystem::create_directories(folder);
  for (const MLXWhisperModelFile& file : smallEntry(id).files) {
    // Each file is filled with 'x' up to exactly the size in the entry; the contents mean nothing,
    // so only a faked recogniser can use such a model.
    std::ofstream(folder / file.name, std::ios::binary) << std::string(static_cast<std::size_t>(file.size), 'x');
  }
  std::ofstream(folder / MLXWhisperModelManager::markerFileName) << "{}";
}

void BackendWorld::launchOverTheEditor() {
  installModel(ModelCatalog::defaultModelID);
  front = FrontmostApp{"Editor", "editor", kEditorPid};
  launch();
}

// With an edit, the changed defaults are stored before the backend exists, so both it and the
// state start from them. Without one nothing is stored, and they start from whatever the test left
// in `defaults`.
void BackendWorld::launch(const std::function<void(AppSettings&)>& edit) {
  if (edit) {
    AppSettings settings = AppSettings::defaults({"ru-RU", "en-US"});
    edit(settings);
    defaults.set(AppSettings::defaultsKey, settings.toJson().dump());
    // Both migrations are marked as done, so they do not run over the settings the test has just
    // chosen.
    defaults.set("TovikMigratedLaunchAtLoginOn", true);
    defaults.set("TovikMigratedLanguageToAuto", true);
  }
  RealBackendDependencies built = dependencies();
  // Runs last, after every default fake is in place, so it can replace any of them.
  if (adjust) adjust(built);
  backend = RealBackend::make(std::move(built));
  model = AppViewModel::make(
      AppViewModel::Environment{.executor = executor,
                                .clock = clock,
                                .defaults = defaults,
                                .telemetry = telemetry,
                                .preferredLanguages = {"ru-RU", "en-US"},
                                .log = [this](TovikLog::Level, const std::string& message) {
                                  // The level is ignored here: even an error logged by the state
                                  // itself appears with "I ".
                                  lines.push_back("I " + message);
                                }},
      backend);
  // Work queued by attaching is finished before launch returns, but the clock has not moved, so
  // anything with a duration is still pending.
  executor.runUntilIdle();
}

void BackendWorld::runDevices() {
  // Work on one queue may post to the other, so both are run until a pass finds nothing in either.
  // C++ does not fix which of the two calls goes first, and the loop does not depend on it.
  while (deviceQueue->runUntilIdle() + executor.runUntilIdle() > 0) {
  }
}

bool BackendWorld::runUntil(const std::function<bool()>& done, double virtualSeconds) {
  // The condition is checked before each step of 0.01, so one that already holds costs no virtual
  // time, and a recognition of one second takes about a hundred passes.
  for (double spent = 0; spent <= virtualSeconds; spent += 0.01) {
    runDevices();
    if (done()) return true;
    // The only hop off the main executor: the rule cleaner's worker.
    if (backend && state() == DictationState::Kind::cleaning) {
      // The cleaner works on a real thread, so this waits in real time and leaves the clock alone.
      // `continue` still passes through the loop's increment, so the budget shrinks and the loop
      // ends even if cleaning keeps coming back.
      executor.runUntil([this] { return state() != DictationState::Kind::cleaning; });
      continue;
    }
    clock.advance(0.01);
  }
  executor.runUntilIdle();
  // When the budget is used up the condition gets one last check, after the remaining work has
  // run.
  return done();
}

void BackendWorld::key(bool pressed) {
  // The keyboard's own state changes before the event is delivered, so a monitor that asks for the
  // keys held or the modifiers finds them in agreement with the event.
  if (pressed) {
    keyboard.down.insert(KeyCode::rightControl);
    keyboard.modifiers.insert(KeyModifiers::control);
  } else {
    keyboard.down.erase(KeyCode::rightControl);
    keyboard.modifiers.remove(KeyModifiers::control);
  }
  ++keyboard.systemCount;
  // Press and release are the same kind of event for the same key; only the modifiers differ,
  // control for a press and none for a release. The backend must have been launched, as its
  // monitor is used directly.
  backend->hotkeyMonitor()->tapDelivered(
      {KeyInput{KeyInput::Kind::flagsChanged, KeyCode::rightControl, pressed ? KeyModifiers::control : KeyModifiers{},
                false},
       false});
  executor.runUntilIdle();
}

// The clock moves only between press and release. Afterwards any step that takes time is still
// waiting, which lets a test change the world before it calls runUntil.
void BackendWorld::hold(double seconds) {
  key(true);
  clock.advance(seconds);
  key(false);
}

// The whole line has to match, with its "E " or "I " in front; loggedWith takes any part of a
// line.
bool BackendWorld::logged(const std::string& line) const { return count(line) > 0; }

bool BackendWorld::loggedWith(const std::string& part) const {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

std::size_t BackendWorld::count(const std::string& line) const {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

}  // namespace tovik::app::testing
