/*
 * Converts the settings record to and from its JSON document and words the hints that name the
 * dictation key. Reading starts from a full set of defaults and overlays the keys that are
 * present, so a missing key keeps its default. The small readers differ in strictness: enum and
 * Boolean values of a wrong type throw, while languages, retention and the microphone fall back.
 * Defaults and reading both derive the single language from the language list.
 */
#include "app/model/AppSettings.h"

#include "app/model/Localization.h"
#include "core/support/JsonCoding.h"

namespace tovik::app {
namespace {

template <typename Enum>
void readEnum(const nlohmann::json& document, const char* key, Enum& field) {
  auto it = document.find(key);
  // A null counts as absent and keeps the field's present value; other values go through the
  // enum's own conversion, which may throw.
  if (it == document.end() || it->is_null()) return;
  field = it->get<Enum>();
}

void readBool(const nlohmann::json& document, const char* key, bool& field) {
  if (std::optional<bool> value = JsonCoding::optionalBool(document, key)) field = *value;
}

std::optional<std::vector<std::string>> stringArray(const nlohmann::json& document, const char* key) {
  auto it = document.find(key);
  if (it == document.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> values;
  for (const auto& element : *it) {
    // One element that is no string voids the whole list: ["ru", 5] gives no value, while [] gives
    // an empty list, so fromStored can tell the two apart.
    if (!element.is_string()) return std::nullopt;
    values.push_back(element.get<std::string>());
  }
  return values;
}

std::optional<std::string> string(const nlohmann::json& document, const char* key) {
  auto it = document.find(key);
  if (it == document.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A known historyRetention wins. Otherwise the Boolean historyEnabled decides, so an unknown
// retention text next to "historyEnabled": true gives twoDays. The fallback stands when neither is
// usable.
HistoryRetention readRetention(const nlohmann::json& document, HistoryRetention fallback) {
  if (std::optional<std::string> raw = string(document, "historyRetention")) {
    if (std::optional<HistoryRetention> retention = historyRetention(*raw)) return *retention;
  }
  auto legacy = document.find("historyEnabled");
  if (legacy != document.end() && legacy->is_boolean()) {
    return legacy->get<bool>() ? HistoryRetention::twoDays : HistoryRetention::off;
  }
  return fallback;
}

MicrophoneSetting readMicrophone(const nlohmann::json& document) {
  auto it = document.find("microphone");
  if (it == document.end() || it->is_null()) return MicrophoneSetting::mac();
  try {
    // Only a DecodingError turns into the default microphone; another exception type would pass
    // through to fromJson's caller.
    return readMicrophoneSetting(*it);
  } catch (const DecodingError&) {
    return MicrophoneSetting::mac();
  }
}

// One sentence with the key name as its argument: "Нажмите %@, чтобы начать говорить".
std::string hint(std::string_view key, HotkeyChoice choice) { return tr(key, keyName(HotkeyChoices::inUse(choice))); }

}  // namespace

AppSettings::AppSettings() : AppSettings(defaults(DictationLanguages::systemPreferredLanguages())) {}

AppSettings AppSettings::defaults(const std::vector<std::string>& preferredLanguages) {
  // Must start from the Unfilled constructor: a plain AppSettings here would call the default
  // constructor, which calls this function, without end.
  AppSettings settings{Unfilled{}};
  settings.languages = DictationLanguages::defaultSet(preferredLanguages);
  settings.language = DictationLanguages::legacyValue(settings.languages);
  return settings;
}

// ordered_json keeps insertion order, so the order of these assignments is the stored order.
// cleanupEnabled goes under "llmCleanupEnabled", and fromJson must read the same key.
nlohmann::ordered_json AppSettings::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["hotkey"] = rawValue(hotkey);
  json["mode"] = rawValue(mode);
  json["language"] = code(language);
  nlohmann::ordered_json codes = nlohmann::ordered_json::array();
  for (DictationLanguage each : languages) codes.push_back(code(each));
  json["languages"] = std::move(codes);
  json["restoreClipboard"] = restoreClipboard;
  json["soundsEnabled"] = soundsEnabled;
  json["historyRetention"] = rawValue(historyRetention);
  json["launchAtLogin"] = launchAtLogin;
  json["theme"] = rawValue(theme);
  json["unloadModelWhenIdle"] = unloadModelWhenIdle;
  json["shareUsageStatistics"] = shareUsageStatistics;
  json["pasteLastShortcutEnabled"] = pasteLastShortcutEnabled;
  json["suggestCorrections"] = suggestCorrections;
  nlohmann::ordered_json microphoneJson;
  to_json(microphoneJson, microphone);
  json["microphone"] = std::move(microphoneJson);
  json["llmCleanupEnabled"] = cleanupEnabled;
  return json;
}

AppSettings AppSettings::fromJson(const nlohmann::json& document, const std::vector<std::string>& preferredLanguages) {
  // find on a JSON array or number just reports nothing found, so without this check such a
  // document would silently read as defaults.
  JsonCoding::requireObject(document, "AppSettings");
  AppSettings settings = defaults(preferredLanguages);
  readEnum(document, "hotkey", settings.hotkey);
  readEnum(document, "mode", settings.mode);
  settings.languages =
      DictationLanguages::fromStored(stringArray(document, "languages"), string(document, "language"), preferredLanguages);
  // The stored "language" serves only as input to fromStored; the field is recomputed so that it
  // agrees with the list.
  settings.language = DictationLanguages::legacyValue(settings.languages);
  readBool(document, "llmCleanupEnabled", settings.cleanupEnabled);
  readBool(document, "restoreClipboard", settings.restoreClipboard);
  readBool(document, "soundsEnabled", settings.soundsEnabled);
  settings.historyRetention = readRetention(document, settings.historyRetention);
  readBool(document, "launchAtLogin", settings.launchAtLogin);
  readEnum(document, "theme", settings.theme);
  // Idle unloading is a per-session choice: never restored.
  settings.unloadModelWhenIdle = false;
  readBool(document, "shareUsageStatistics", settings.shareUsageStatistics);
  readBool(document, "pasteLastShortcutEnabled", settings.pasteLastShortcutEnabled);
  readBool(document, "suggestCorrections", settings.suggestCorrections);
  settings.microphone = readMicrophone(document);
  return settings;
}

std::string AppSettings::hotkeyHint() const {
  // Only toggle asks for a press; other modes, both among them, ask to hold the key.
  return mode == ActivationMode::toggle ? hint("Нажмите %@, чтобы начать говорить", hotkey)
                                        : hint("Удерживайте %@ и говорите", hotkey);
}

std::string AppSettings::finishHint(bool locked) const {
  return locked ? hint("Нажмите %@, чтобы вставить", hotkey) : hint("Отпустите %@, чтобы вставить", hotkey);
}

std::string AppSettings::practiceHint() const {
  return mode == ActivationMode::toggle
             ? hint("Нажмите %@ и говорите. Нажмите ещё раз — текст появится в поле ниже.", hotkey)
             : hint("Удерживайте %@ и говорите. Отпустите — текст появится в поле ниже.", hotkey);
}

}  // namespace tovik::app
