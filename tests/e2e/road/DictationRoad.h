#pragma once

// The engine road assembled the way the program's backend assembles it: the dictation key
// through the hotkey monitor and the router into the dictation controller, with the real
// recorder on the sound server, the recogniser on an installed model, the cleaning pipeline
// over the vocabulary store, the inserter on the X clipboard and XTest, the frontmost
// application, the history and statistics stores and the log, all in the folders that the
// given XDG environment names, and the correction watch over AT-SPI that teaches the
// vocabulary store the user's fixes. The backend will take this wiring over; until then the
// end-to-end tests and the road benchmark use it.
//
// Lives on `main`, which the owner runs (with Qt's events: the pasteboard needs them). Engine
// time is `clock`. Constructing it starts the key watch and registers the paste-last shortcut;
// constructing it again on the same folders is a restart of the program.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/SettingValues.h"
#include "audio/AudioRecorder.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/async/SerialQueue.h"
#include "core/async/TaskScope.h"
#include "core/dictation/DictationController.h"
#include "core/history/HistoryStore.h"
#include "core/insights/InsightsStore.h"
#include "core/settings/DictationMode.h"
#include "core/support/TovikLog.h"
#include "core/support/TovikPaths.h"
#include "core/text/VocabularyStore.h"
#include "speech/MLXWhisperTranscriber.h"
#include "speech/ResourceBundle.h"
#include "system/correction/CorrectionWatcher.h"
#include "system/spelling/SpellingDictionary.h"
#include "system/hotkey/GlobalShortcut.h"
#include "system/hotkey/HotkeyMonitor.h"
#include "system/insertion/FrontmostApp.h"
#include "system/insertion/Pasteboard.h"
#include "system/insertion/TextInserter.h"

namespace tovik::x11 {
class X11HotKeys;
}
namespace tovik::atspi {
class AtspiFocusedTextReader;
}

namespace tovik::e2e {

class DictationRoad {
 public:
  struct Options {
    // The XDG folders everything is kept in (data: stores and models; state: the log).
    TovikPaths::Environment paths;
    std::string modelID = "mlx-community/whisper-large-v3-turbo-8bit";
    // The speech resources; none: the bundle beside the program.
    std::optional<speech::ResourceBundle> speechBundle;
    // The key of a new user.
    HotkeyTrigger trigger = app::hotkeyTrigger(app::HotkeyChoices::linuxDefault);
    DictationMode mode = DictationMode::both;
  };

  // The installed models' folder under `paths`.
  static std::filesystem::path modelsRoot(const TovikPaths::Environment& paths);

  // `selection`: the primary selection, for the terminals that paste it (none: typed to).
  DictationRoad(Options options, Executor& main, Clock& clock, Pasteboard& pasteboard, Pasteboard* selection = nullptr);
  DictationRoad(const DictationRoad&) = delete;
  DictationRoad& operator=(const DictationRoad&) = delete;
  ~DictationRoad();

  // Loads and warms the recogniser in the background, as the program does once it has started.
  void prepareTranscriber();
  // The interface's "recover the cancelled dictation".
  bool recoverCancelled();

  DictationController& controller() { return *controller_; }
  AudioRecorder& recorder() { return *recorder_; }
  speech::MLXWhisperTranscriber& transcriber() { return *transcriber_; }
  // The recogniser's own worker.
  SerialQueue& transcriberQueue() { return transcriberQueue_; }
  TextInserter& inserter() { return *inserter_; }
  HistoryStore& history() { return history_; }
  InsightsStore& insights() { return insights_; }
  VocabularyStore& vocabulary() { return vocabulary_; }
  TovikLog& log() { return log_; }
  HotkeyMonitor& hotkeys() { return *monitor_; }
  CorrectionWatcher& correctionWatcher() { return *watcher_; }
  bool pasteLastRegistered() const { return pasteLast_ && pasteLast_->isRegistered(); }

  // Every message the user was shown, oldest first: the controller's errors and notices and
  // the road's own notices.
  const std::vector<std::string>& notices() const { return notices_; }
  // The text of the last delivered dictation.
  const std::optional<std::string>& lastText() const { return lastText_; }

 private:
  // Construction, in order.
  void makeCorrectionWatch();
  void installControllerHooks();
  void startKeyWatch();

  void handle(HotkeyAction action);
  void didFinish(const DictationRecord& record);
  void watchForCorrection(const DictationRecord& record);
  void learnCorrection(const CorrectionCandidate& candidate);
  void captureFailed(const RecorderError& error);
  void pasteLastDictation();
  void prepareRecorderIfNeeded();
  void rebuildCleaner();
  void flash(std::string message);
  std::function<bool()> captureTarget();

  // The dictation whose delivery asked its focus check last, and its target.
  struct Delivering {
    int number = 0;
    std::optional<FrontmostApp> target;
  };

  Options options_;
  Executor& main_;
  Clock& clock_;
  Pasteboard& pasteboard_;
  TovikLog log_;
  HistoryStore history_;
  InsightsStore insights_;
  VocabularyStore vocabulary_;
  SerialQueue transcriberQueue_{"app.tovik.transcriber"};
  std::shared_ptr<AudioRecorder> recorder_;
  std::shared_ptr<speech::MLXWhisperTranscriber> transcriber_;
  std::shared_ptr<TextInserter> inserter_;
  SerialQueue spellingLoader_{"app.tovik.spelling"};
  std::shared_ptr<SpellingDictionary> spelling_;
  std::unique_ptr<atspi::AtspiFocusedTextReader> reader_;
  std::unique_ptr<CorrectionWatcher> watcher_;
  std::unique_ptr<DictationController> controller_;
  std::function<KeyModifiers()> modifiers_;
  std::unique_ptr<HotkeyMonitor> monitor_;
  std::unique_ptr<x11::X11HotKeys> hotKeys_;
  std::unique_ptr<GlobalShortcut> pasteLast_;
  Subscription vocabularyChanges_;
  std::optional<FrontmostApp> targetApp_;
  int dictationsStarted_ = 0;
  std::optional<Delivering> delivering_;
  bool recorderPrepared_ = false;
  std::optional<std::string> lastText_;
  std::vector<std::string> notices_;
  TaskScope scope_{main_};
};

}  // namespace tovik::e2e
