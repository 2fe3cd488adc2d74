#pragma once

// The real backend on virtual time, with its real controller, key monitor (on a fake tap),
// correction watcher (on a scripted reader), inserter (on a fake clipboard and key poster)
// and stores (in a temporary folder), the controller's doubles for the recorder and the
// recogniser, fakes for every other desktop piece, attached to a real application state.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/backend/RealBackend.h"
#include "app/model/AppViewModel.h"
#include "app/model/TelemetryService.h"
#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "core/insights/InsightsService.h"
#include "core/text/RuleCleaner.h"
#include "system/permissions/Permissions.h"
#include "system/spelling/SpellingDictionary.h"
#include "tests/core/dictation/doubles/Doubles.h"
#include "tests/support/MemoryDefaults.h"
#include "tests/support/TempFolder.h"
#include "tests/system/hotkey/FakeKeyboard.h"
#include "tests/system/insertion/FakePasteboard.h"

namespace tovik::app::testing {

using tovik::testing::FakePasteboard;
using tovik::testing::ScriptedTranscriber;
using tovik::testing::Step;

// The recorder: a take as long as the virtual time since start, every sample at `level`.
class FakeRecorder final : public BackendRecorder {
 public:
  explicit FakeRecorder(Clock& clock) : clock_(clock) {}

  float level = 0.1f;
  int starts = 0, prepares = 0, teardowns = 0;
  bool failPrepare = false;
  std::vector<std::optional<std::uint32_t>> selected;

  void start() override {
    ++starts;
    recording_ = true;
    startedAt_ = clock_.continuous();
  }
  AudioBuffer stop() override {
    recording_ = false;
    return tovik::testing::steadyTake(clock_.continuous() - startedAt_, level);
  }
  void cancel() override { recording_ = false; }
  std::int64_t capturedSampleCount() const override {
    return recording_ ? static_cast<std::int64_t>((clock_.continuous() - startedAt_) * AudioBuffer::sampleRate) : 0;
  }
  AudioBuffer snapshot() override { return tovik::testing::steadyTake(clock_.continuous() - startedAt_, level); }
  void prepare() override {
    ++prepares;
    if (failPrepare) throw RecorderError::noInputDevice();
  }
  bool isRecording() const override { return recording_; }
  std::string captureSummary() const override { return "direct 1, fallback 0, last direct"; }
  // A device in `unusable` cannot be selected.
  std::set<std::uint32_t> unusable;
  void selectInputDevice(std::optional<std::uint32_t> device) override {
    selected.push_back(device);
    if (device && unusable.contains(*device)) throw RecorderError::noInputDevice();
  }
  void teardownEngine() override { ++teardowns; }

 private:
  Clock& clock_;
  bool recording_ = false;
  double startedAt_ = 0;
};

// The paste target takes the text at once, while `takes` holds.
// The target pastes from the clipboard, or from the primary selection with Shift+Insert.
// Typing fails while `typingFails` says so, and stops at byte `stopsAt` while that is set, with
// the error `stop` makes of the rest (the target not answering, or typing unable to go on).
class FakePoster final : public KeyEventPosting {
 public:
  using Stop = KeyEventPostingError (*)(std::string unsent);
  FakePoster(FakePasteboard& board, FakePasteboard& selection, std::vector<std::string>& pasted, const bool& takes,
             const bool& typingFails, const std::optional<std::size_t>& stopsAt, const Stop& stop)
      : board_(board),
        selection_(selection),
        pasted_(pasted),
        takes_(takes),
        typingFails_(typingFails),
        stopsAt_(stopsAt),
        stop_(stop) {}
  void postPasteShortcut(PasteShortcut shortcut) override {
    if (!takes_) return;
    FakePasteboard& from = shortcut == PasteShortcut::shiftInsert ? selection_ : board_;
    pasted_.push_back(from.items.empty() ? "" : from.items[0].entries[0].second.str());
    from.fetch();
  }
  Task<void> typeText(std::string text, double) override {
    if (typingFails_) throw KeyEventPostingError::eventCreationFailed();
    if (stopsAt_ && *stopsAt_ < text.size()) {
      pasted_.push_back(text.substr(0, *stopsAt_));
      throw stop_(text.substr(*stopsAt_));
    }
    pasted_.push_back(std::move(text));
    co_return;
  }

 private:
  FakePasteboard& board_;
  FakePasteboard& selection_;
  std::vector<std::string>& pasted_;
  const bool& takes_;
  const bool& typingFails_;
  const std::optional<std::size_t>& stopsAt_;
  const Stop& stop_;
};

// What has the focus when the text is delivered, as the inserter reads it.
class FakeTargetReader final : public InsertionTargetReading {
 public:
  InsertionTarget now = InsertionTarget::field();
  Task<InsertionTarget> read() override { co_return now; }
};

// Keeps the rule cleaner's worker (a thread of its own) busy until released or gone, so a
// step can come between the end of a recording and its delivery.
class TextWorkerHeld {
 public:
  TextWorkerHeld() {
    RuleCleaner::sharedWorker().post([opened = opened_.get_future().share()] { opened.wait(); });
  }
  TextWorkerHeld(const TextWorkerHeld&) = delete;
  TextWorkerHeld& operator=(const TextWorkerHeld&) = delete;
  ~TextWorkerHeld() { opened_.set_value(); }

 private:
  std::promise<void> opened_;
};

class FakeHotKeys final : public HotKeyService {
 public:
  bool taken = false;
  int registrations = 0, unregistrations = 0;
  bool registerHotKey(std::uint32_t, std::uint32_t, std::uint32_t) override {
    ++registrations;
    return !taken;
  }
  void unregisterHotKey(std::uint32_t) override { ++unregistrations; }
};

class FakeLoginItem final : public LoginItem {
 public:
  Status current = Status::notRegistered;
  std::vector<std::string> calls;
  Status status() override {
    calls.push_back("status");
    return current;
  }
  void registerItem() override {
    calls.push_back("register");
    current = Status::enabled;
  }
  void unregisterItem() override {
    calls.push_back("unregister");
    current = Status::notRegistered;
  }
};

struct FakeProbes final : PermissionProbes {
  bool sound = true, accessibility = true, keys = true, posting = true;
  bool soundServerAnswers() override { return sound; }
  bool accessibilityEnabled() override { return accessibility; }
  bool enableAccessibility() override { return accessibility = true; }
  bool keyEventsObservable() override { return keys; }
  bool keyEventsPostable() override { return posting; }
};

// Every word is spelled right in every language it has.
class KnowingChecker final : public SpellChecker {
 public:
  std::set<std::string> availableLanguages() const override { return {"ru_RU", "en_US", "de_DE", "fr_FR"}; }
  void prepare(const std::string&) override {}
  bool isCorrect(const std::string&, const std::string&) override { return true; }
};

// The target's field, as the correction watch reads it.
class FieldReader final : public FocusedTextReading {
 public:
  FocusedText shown = FocusedText::unavailable();
  int reads = 0;
  Task<FocusedText> read(std::int32_t) override {
    ++reads;
    co_return shown;
  }
};

// Posts to the test's main executor: the sound cues' queue.
class Forwarding final : public Executor {
 public:
  explicit Forwarding(Executor& to) : to_(to) {}
  void post(Job job) override { to_.post(std::move(job)); }
  bool isCurrent() const noexcept override { return to_.isCurrent(); }

 private:
  Executor& to_;
};

constexpr std::int32_t kOwnPid = 100;
constexpr std::int32_t kEditorPid = 4242;

// A catalogue entry of two small files, so a test installs a model in a moment.
inline MLXWhisperModelInfo smallEntry(const std::string& id) {
  return MLXWhisperModelInfo{id, id, 1000, "", "main",
                             {MLXWhisperModelFile("config.json", 2, ""), MLXWhisperModelFile("weights.safetensors", 4, "")}};
}

class BackendWorld {
 public:
  BackendWorld();
  ~BackendWorld();
  BackendWorld(const BackendWorld&) = delete;
  BackendWorld& operator=(const BackendWorld&) = delete;

  ManualExecutor executor;
  VirtualClock clock{executor};
  tovik::testing::TempFolder temp;
  std::vector<std::string> lines;  // "I <message>" / "E <message>"

  tovik::testing::MemoryDefaults defaults;
  TelemetryService telemetry;
  InsightsService insights;
  FakeProbes probes;
  Permissions permissions{probes, [](std::string) {}};
  std::shared_ptr<SpellingDictionary> spelling = std::make_shared<SpellingDictionary>(std::make_shared<KnowingChecker>());
  std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
  std::shared_ptr<FakeHotKeys> hotKeys = std::make_shared<FakeHotKeys>();
  bool qaRun = false;
  MLXWhisperModelManager manager;

  // The pieces the backend asked for, in order, and what it asked for them.
  std::vector<AudioRecorder::Configuration> recorderConfigurations;
  std::vector<speech::MLXWhisperTranscriber::Options> transcriberOptions;
  std::vector<std::pair<std::size_t, double>> readerOptions;
  std::vector<std::pair<bool, float>> cueOptions;
  std::shared_ptr<FakeRecorder> recorder;
  std::vector<std::shared_ptr<ScriptedTranscriber>> transcribers;
  std::shared_ptr<FieldReader> reader;

  // The clipboard, the primary selection, the focused target and what the target received.
  FakePasteboard board{&clock};
  FakePasteboard selection{&clock};
  FakeTargetReader target;
  std::vector<std::string> pasted;
  bool targetTakesPaste = true;
  bool typingFails = false;
  std::optional<std::size_t> typingStopsAt;  // a byte of the text: the typing stops there
  FakePoster::Stop typingStop = &KeyEventPostingError::targetNotResponding;  // why
  bool recorderFailsPrepare = false;
  std::vector<SoundCues::Cue> cues;

  // The keyboard behind the fake tap.
  tovik::testing::FakeKeyboard keyboard;

  // The desktop. Activating a running process brings the editor's window of it to the front.
  std::optional<FrontmostApp> front;
  std::set<std::int32_t> running{kEditorPid};
  std::vector<std::string> desktopCalls;  // "activate <pid>", and what tests add
  std::vector<AudioInputDevice> devices;
  bool lidClosed = false;
  int listings = 0;
  // Where the backend lists the devices off the main executor; the test runs it.
  std::shared_ptr<ManualExecutor> deviceQueue = std::make_shared<ManualExecutor>();
  std::function<void()> devicesChanged;  // the device observer's call
  SystemEventHandlers system;
  std::function<void(const FrontmostApp&)> activate;
  std::map<std::string, std::string> applicationNames;

  std::shared_ptr<RealBackend> backend;
  std::shared_ptr<AppViewModel> model;

  RealBackendDependencies dependencies();
  // Changes the dependencies before launch builds the backend.
  std::function<void(RealBackendDependencies&)> adjust;
  // Installs a catalogue model (its files at their sizes and the marker).
  void installModel(const std::string& id);
  // Builds the backend and the state that attaches it; `edit` changes the stored settings first.
  void launch(const std::function<void(AppSettings&)>& edit = {});
  // The recommended model installed, the editor in front, launched.
  void launchOverTheEditor();
  // Runs the device queue and the main executor until neither has work.
  void runDevices();
  // The engine's work until `done`: jobs, the text worker's hops, virtual time in 0.01 s steps.
  bool runUntil(const std::function<bool()>& done, double virtualSeconds = 30);

  // The dictation key (right Control), as the system and the tap see it.
  void key(bool pressed);
  // Holds the key for `seconds` and lets it go.
  void hold(double seconds);
  DictationController& controller() { return backend->controller(); }
  DictationState::Kind state() { return backend->controller().state().kind(); }
  // The lines logged since the last call.
  std::vector<std::string> takeLines() { return std::exchange(lines, {}); }
  bool logged(const std::string& line) const;
  // Some line logged holds `part`.
  bool loggedWith(const std::string& part) const;
  std::size_t count(const std::string& line) const;
};

// A world with the recommended model installed and an editor in front.
class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.installModel(ModelCatalog::defaultModelID);
    world.front = FrontmostApp{"Editor", "editor", kEditorPid};
  }

  BackendWorld world;
};

}  // namespace tovik::app::testing
