// The one place where the user's settings reach the running services, at attach and on every
// change, and where the vocabulary page's list is stored and reaches the cleaner.
#include "app/backend/RealBackend.h"

#include "app/backend/DictationVocabulary.h"
#include "system/spelling/SpellingDictionary.h"

namespace tovik::app {

HotkeyDecider::Configuration RealBackend::hotkeyConfiguration(const AppSettings& settings) {
  HotkeyDecider::Configuration configuration(hotkeyTrigger(settings.hotkey));
  configuration.doubleTapEnabled = settings.mode == ActivationMode::both;
  configuration.tapMaxDuration = 0.3;
  configuration.doubleTapWindow = 0.35;
  configuration.chordCancelWindow = 0.5;
  configuration.restartCooldown = 0.4;
  return configuration;
}

// In this order: the correction watch, the spelling languages, the microphone (only when it
// changed), the sounds, the clipboard restore, the history's retention, the cleaner, the
// paste-last shortcut, the key's configuration and start, the login item.
void RealBackend::applySettings(const AppSettings& settings) {
  if (!settings.suggestCorrections) correctionWatcher_->cancel();
  if (deps_.spelling) {
    std::vector<std::string> codes;
    for (const DictationLanguage language : settings.languages) codes.emplace_back(code(language));
    deps_.spelling->setLanguages(std::move(codes));
  }
  if (settings.microphone != microphoneSetting_) {
    microphoneSetting_ = settings.microphone;
    refreshMicrophones();
  }
  sounds_->setEnabled(settings.soundsEnabled);
  TextInserter::Options insertion = inserter_->options();
  insertion.restoreClipboard = settings.restoreClipboard;
  inserter_->setOptions(insertion);
  historyStore_.setRetention(settings.historyRetention);
  if (auto viewModel = model(); viewModel && viewModel->history.get().size() != historyStore_.records().size()) {
    publishHistory(*viewModel);
  }
  rebuildCleaner();
  applyPasteLastShortcut(settings);
  applyHotkeyConfiguration(settings);
  startHotkeyIfPossible();
  applyLaunchAtLogin(settings);
}

void RealBackend::applyPasteLastShortcut(const AppSettings& settings) {
  if (!pasteLastShortcut_) return;
  if (!settings.pasteLastShortcutEnabled) {
    pasteLastShortcut_->unregister();
    return;
  }
  if (pasteLastShortcut_->isRegistered()) return;
  if (!pasteLastShortcut_->registerShortcut()) log("Paste-last shortcut is taken by another app");
}

// A changed configuration first cancels any dictation (the key that started it may be gone);
// the first application makes the monitor.
void RealBackend::applyHotkeyConfiguration(const AppSettings& settings) {
  const HotkeyDecider::Configuration configuration = hotkeyConfiguration(settings);
  if (!hotkey_) {
    makeHotkeyMonitor(configuration);
    return;
  }
  if (hotkey_->configuration() == configuration) return;
  controller_->cancel(DictationCancelReason::settingsChanged);
  hotkey_->setConfiguration(configuration);
}

// Only once the onboarding is done, never in a QA run, and only for a value not handed over
// already; a failed attempt is not repeated until the setting changes or the next launch.
void RealBackend::applyLaunchAtLogin(const AppSettings& settings) {
  auto viewModel = model();
  if (!viewModel || !viewModel->hasCompletedOnboarding.get() || deps_.qaRun || !deps_.loginItem) return;
  if (appliedLaunchAtLogin_ == settings.launchAtLogin) return;
  appliedLaunchAtLogin_ = settings.launchAtLogin;
  try {
    const LoginItem::Status status = deps_.loginItem->status();
    if (settings.launchAtLogin && status != LoginItem::Status::enabled) {
      deps_.loginItem->registerItem();
    } else if (!settings.launchAtLogin && status == LoginItem::Status::enabled) {
      deps_.loginItem->unregisterItem();
    }
  } catch (...) {
    // Dropped, as the desktop's own setting would be: the switch shows the user's choice.
  }
}

// The page's rows become the user's entries; the store is saved and the cleaner rebuilt
// whether or not the save happened (the list in memory is the one in use).
void RealBackend::vocabularyDidChange(const std::vector<VocabularyRow>& rows) {
  vocabularyStore_.setUserVocabulary(vocabularyFromRows(rows));
  saveVocabulary(learningVocabulary_);
  rebuildCleaner();
}

}  // namespace tovik::app
