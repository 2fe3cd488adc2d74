#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/backend/BackendRecorder.h"
#include "app/backend/LoginItem.h"
#include "app/backend/SystemEvents.h"
#include "app/model/AppLog.h"
#include "audio/AudioInputDevice.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/async/SerialQueue.h"
#include "core/support/TovikPaths.h"
#include "speech/MLXWhisperTranscriber.h"
#include "speech/RecognitionRuntime.h"
#include "speech/models/MLXWhisperModelManager.h"
#include "system/correction/FocusedText.h"
#include "system/hotkey/GlobalShortcut.h"
#include "system/hotkey/HotkeyMonitor.h"
#include "system/insertion/TextInserter.h"
#include "system/sound/SoundCues.h"

namespace tovik {
class Defaults;
class InsightsService;
class Permissions;
class SpellingDictionary;
}  // namespace tovik

namespace tovik::app {

class TelemetryService;

// Everything the real backend is built from that is not its own to decide: where it runs, the
// folders, the services the composition root shares with the rest of the program, and the
// desktop's side of each engine piece. The backend builds the pieces itself, in its own order
// and with its own constants (a recorder of 300 s, the inserter's paste delays, a history of
// 200 records, …) through the factories here, so a test hands it doubles and still sees what
// it asked for. `makeProductionDependencies` (RealBackendProduction.h) fills it for the program.
//
// Every reference and pointer must outlive the backend.
struct RealBackendDependencies {
  // --- Where it runs.
  Executor& main;  // the main executor: the backend, its engine and every hook live there
  Clock& clock;    // every timer, sleep and date of the backend and its engine
  // The folders: the vocabulary and the history in TovikPaths::applicationSupport(paths).
  TovikPaths::Environment paths;
  AppLog log = {};  // the backend's and the controller's lines; unset: the shared file log
  std::int32_t processID = static_cast<std::int32_t>(::getpid());  // this program, among the applications

  // --- Services of the program, made by the composition root.
  TelemetryService& telemetry;
  InsightsService& insights;
  Permissions& permissions;
  // The watcher's known-word test; the settings give it the speech languages.
  std::shared_ptr<SpellingDictionary> spelling;
  bool qaRun = false;  // a QA run never touches the login item
  // The program's login entry; null: the desktop offers none (nothing is registered).
  std::shared_ptr<LoginItem> loginItem;
  // The program's defaults domain: the memory of models prepared on this machine.
  Defaults& defaults;

  // --- Speech recognition.
  MLXWhisperModelManager modelManager;  // where models live, the hub, the catalogue
  std::shared_ptr<SerialQueue> transcriberQueue;  // the recogniser's own worker
  std::shared_ptr<speech::RecognitionRuntimeLoader> recognitionLoader;
  // Makes a recogniser for the options the backend chose; unset: MLXWhisperTranscriber over
  // the manager, the loader and the queue above.
  std::function<std::shared_ptr<Transcriber>(const speech::MLXWhisperTranscriber::Options&)> makeTranscriber;
  // Installs a catalogue model, reporting progress from any thread; unset: the manager's
  // download from its hub.
  std::function<Task<std::filesystem::path>(std::string id, MLXWhisperModelManager::Progress progress)> downloadModel;
  // Stops model work at quit, waiting at most the given seconds; false when work still runs.
  // Unset: speech::MLXShutdown::finishGPUWork.
  std::function<bool(double timeoutSeconds)> finishModelWork;

  // --- The desktop's side of the engine.
  std::function<std::shared_ptr<BackendRecorder>(const AudioRecorder::Configuration&)> makeRecorder;
  // The inserter's clipboard, key poster and target reader; the clipboard also takes the text
  // of a dictation that could not be delivered.
  TextInserter::Collaborators insertion;
  std::function<std::unique_ptr<SoundCues>(bool enabled, float volume)> makeSoundCues;
  // The desktop's global hot keys; null (no X server): there is no paste-last shortcut.
  std::shared_ptr<HotKeyService> hotKeys;
  // Made when the settings first create the dictation-key monitor.
  std::function<HotkeyMonitor::Environment()> hotkeyEnvironment;
  // The keyboard's modifiers now (pasting the last dictation waits for their release).
  std::function<KeyModifiers()> modifiers;
  // Asks the window manager to bring that process's window to the front; false when it has
  // none (it quit). Unset: nothing is activated.
  std::function<bool(std::int32_t processID)> activateApplication;
  // The correction watch's reader of another application's focused field.
  std::function<std::shared_ptr<FocusedTextReading>(std::size_t maxUnits, double messagingTimeout)>
      makeFocusedTextReader;
  // Where the correction watch compares the field's readings with the dictation, off the main
  // executor; null: the shared text worker.
  Executor* correctionWorker = nullptr;
  // The microphones now, the default first; whether a laptop lid is closed; a watch calling
  // back on the main executor whenever the list or the default changes.
  std::function<std::vector<AudioInputDevice>()> listMicrophones;
  std::function<bool()> isLidClosed;
  std::function<Observation(std::function<void()> onChange)> observeMicrophones;
  // Where the debounced listing and the lid probe run, off the main executor; null: the main
  // executor.
  std::shared_ptr<Executor> deviceQueue;
  // Sleep, wake and the screen lock; another application coming to the front.
  std::function<Observation(SystemEventHandlers handlers)> observeSystem;
  std::function<Observation(std::function<void(const FrontmostApp&)> onActivated)> observeActivation;
  // The name the history shows for an application, from its window class; none when the
  // desktop names no application for it.
  std::function<std::optional<std::string>(const std::string& windowClass)> applicationName;
};

}  // namespace tovik::app
