#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/model/SettingValues.h"
#include "core/contracts/DictationLanguage.h"
#include "core/history/HistoryStore.h"

namespace tovik::app {

// The user's dictation and application settings, stored as one JSON document under
// "TovikSettings". The interface language and the onboarding flags live elsewhere.
struct AppSettings {
  static constexpr const char* defaultsKey = "TovikSettings";

  HotkeyChoice hotkey = HotkeyChoices::linuxDefault;
  ActivationMode mode = ActivationMode::both;
  std::vector<DictationLanguage> languages;
  DictationLanguage language = DictationLanguage::automatic;
  bool cleanupEnabled = true;
  bool restoreClipboard = true;
  bool soundsEnabled = true;
  HistoryRetention historyRetention = HistoryRetentions::defaultValue;
  bool launchAtLogin = true;
  AppTheme theme = AppTheme::system;
  bool unloadModelWhenIdle = false;
  bool shareUsageStatistics = false;
  bool pasteLastShortcutEnabled = true;
  bool suggestCorrections = true;
  MicrophoneSetting microphone;

  // The defaults, with the languages of the system's preferred languages now.
  AppSettings();
  // The defaults, with the languages of the given preferred language tags.
  static AppSettings defaults(const std::vector<std::string>& preferredLanguages);

  // All fifteen keys in the stored order.
  nlohmann::ordered_json toJson() const;
  // The tolerant reader: unknown keys and bad "languages", "language", "historyRetention",
  // "historyEnabled" or "microphone" values are absorbed; a non-object document, or a wrong
  // type or unknown value of "hotkey", "mode", "theme" or one of the seven Booleans, throws
  // DecodingError. "unloadModelWhenIdle" is never read back.
  static AppSettings fromJson(const nlohmann::json& document,
                              const std::vector<std::string>& preferredLanguages = DictationLanguages::systemPreferredLanguages());

  // The dictation key the desktop watches and the views name (HotkeyChoices::inUse).
  HotkeyChoice keyInUse() const { return HotkeyChoices::inUse(hotkey); }
  // "Удерживайте правый Ctrl и говорите" and the like, naming the key in use.
  std::string hotkeyHint() const;
  std::string finishHint(bool locked) const;
  std::string practiceHint() const;

  bool operator==(const AppSettings&) const = default;

 private:
  struct Unfilled {};
  explicit AppSettings(Unfilled) {}
};

}  // namespace tovik::app
