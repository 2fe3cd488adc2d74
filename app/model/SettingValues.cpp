/*
 * Translates the setting values between three forms: the enum in memory, the string in the stored
 * JSON and the text on screen. The rawValue switches hold the stored spellings, and parsing
 * searches those same spellings, so writing and reading cannot drift apart. Screen texts that need
 * translating go through tr() and follow the interface language, while stored strings do not. The
 * enums are read strictly, whereas the microphone record falls back to the machine's own
 * microphone for a mode it does not know.
 */
#include "app/model/SettingValues.h"

#include <functional>

#include "app/model/Localization.h"
#include "core/support/JsonCoding.h"

namespace tovik::app {
namespace {

// Tries rawValue on each listed case, so a case left out of the array can be written but not read
// back. The match is exact: "Hold" gives nullopt.
template <typename Enum, std::size_t N>
std::optional<Enum> fromRaw(const std::array<Enum, N>& cases, std::string_view raw) {
  for (Enum value : cases) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

template <typename Enum, std::size_t N>
Enum decodeEnum(const nlohmann::json& json, const std::array<Enum, N>& cases, const char* what) {
  // The type is tested first because get_ref on a non-string would throw the JSON library's own
  // exception instead. The number 7 is thus a type mismatch, the string "x" corrupted data.
  if (!json.is_string()) throw DecodingError(DecodingError::Kind::typeMismatch, what);
  std::optional<Enum> value = fromRaw(cases, json.get_ref<const std::string&>());
  if (!value) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, what, "unknown value \"" + json.get<std::string>() + "\"");
  }
  return *value;
}

}  // namespace

// These strings are what the stored JSON holds; changing one makes values already written with it
// fail to decode.
std::string_view rawValue(HotkeyChoice choice) {
  switch (choice) {
    case HotkeyChoice::fn: return "fn";
    case HotkeyChoice::rightOption: return "rightOption";
    case HotkeyChoice::rightCommand: return "rightCommand";
    case HotkeyChoice::rightControl: return "rightControl";
  }
  return "fn";
}

std::string_view rawValue(ActivationMode mode) {
  switch (mode) {
    case ActivationMode::hold: return "hold";
    case ActivationMode::toggle: return "toggle";
    case ActivationMode::both: return "both";
  }
  return "both";
}

std::string_view rawValue(AppTheme theme) {
  switch (theme) {
    case AppTheme::system: return "system";
    case AppTheme::light: return "light";
    case AppTheme::dark: return "dark";
  }
  return "system";
}

std::optional<HotkeyChoice> hotkeyChoice(std::string_view raw) { return fromRaw(HotkeyChoices::allCases, raw); }
std::optional<ActivationMode> activationMode(std::string_view raw) { return fromRaw(ActivationModes::allCases, raw); }
std::optional<AppTheme> appTheme(std::string_view raw) { return fromRaw(AppThemes::allCases, raw); }

// inUse runs before the switch, so fn arrives as rightControl and its own case is not reached from
// here.
HotkeyTrigger hotkeyTrigger(HotkeyChoice choice) {
  switch (HotkeyChoices::inUse(choice)) {
    case HotkeyChoice::fn: return HotkeyTrigger::fn();
    case HotkeyChoice::rightOption: return HotkeyTrigger::rightOption();
    case HotkeyChoice::rightCommand: return HotkeyTrigger::rightCommand();
    case HotkeyChoice::rightControl: return HotkeyTrigger::rightControl();
  }
  return HotkeyTrigger::rightControl();
}

// Fn never reaches X; Option and Command are Alt and Super on a PC keyboard.
std::string title(HotkeyChoice choice) {
  switch (choice) {
    case HotkeyChoice::fn: return "fn";
    case HotkeyChoice::rightOption: return tr("Правый Alt");
    case HotkeyChoice::rightCommand: return tr("Правый Super");
    case HotkeyChoice::rightControl: return tr("Правый Ctrl");
  }
  return "fn";
}

namespace {

// A key's name is one word to the reader: it never breaks across lines.
std::string unbroken(std::string name) {
  // The search resumes at the replaced position; that ends because the no-break space is the UTF-8
  // bytes C2 A0, with no plain space among them.
  for (std::size_t at = name.find(' '); at != std::string::npos; at = name.find(' ', at)) name.replace(at, 1, "\u00A0");
  return name;
}

}  // namespace

// Translation comes before unbroken(), since the catalogue key is spelled with a plain space and
// would not be found otherwise.
std::string keyName(HotkeyChoice choice) {
  switch (choice) {
    case HotkeyChoice::fn: return "fn";
    case HotkeyChoice::rightOption: return unbroken(tr("правый Alt"));
    case HotkeyChoice::rightCommand: return unbroken(tr("правый Super"));
    case HotkeyChoice::rightControl: return unbroken(tr("правый Ctrl"));
  }
  return "fn";
}

std::string keyNameAfterPressing(HotkeyChoice choice) {
  switch (choice) {
    case HotkeyChoice::fn: return "fn";
    case HotkeyChoice::rightOption: return unbroken(tr("правого Alt"));
    case HotkeyChoice::rightCommand: return unbroken(tr("правого Super"));
    case HotkeyChoice::rightControl: return unbroken(tr("правого Ctrl"));
  }
  return "fn";
}

std::string detail(ActivationMode mode) {
  switch (mode) {
    case ActivationMode::hold: return tr("Говорите, пока держите клавишу. Отпустили — текст вставлен.");
    case ActivationMode::toggle: return tr("Нажмите один раз, чтобы начать, и ещё раз, чтобы закончить.");
    case ActivationMode::both: return tr("Удерживайте для короткой фразы или нажмите дважды, чтобы говорить без рук.");
  }
  return {};
}

std::string_view id(HistoryRetention retention) { return rawValue(retention); }

// The numbers are part of the fixed texts, with no integer argument, so no plural form is chosen.
std::string title(HistoryRetention retention) {
  switch (retention) {
    case HistoryRetention::off: return tr("Не хранить");
    case HistoryRetention::oneDay: return tr("1 день");
    case HistoryRetention::twoDays: return tr("2 дня");
    case HistoryRetention::sevenDays: return tr("7 дней");
    case HistoryRetention::thirtyDays: return tr("30 дней");
  }
  return {};
}

void to_json(nlohmann::json& json, HotkeyChoice choice) { json = rawValue(choice); }
// decodeEnum throws before the assignment, so a failed read leaves choice as it was.
void from_json(const nlohmann::json& json, HotkeyChoice& choice) { choice = decodeEnum(json, HotkeyChoices::allCases, "hotkey"); }
void to_json(nlohmann::json& json, ActivationMode mode) { json = rawValue(mode); }
void from_json(const nlohmann::json& json, ActivationMode& mode) { mode = decodeEnum(json, ActivationModes::allCases, "mode"); }
void to_json(nlohmann::json& json, AppTheme theme) { json = rawValue(theme); }
void from_json(const nlohmann::json& json, AppTheme& theme) { theme = decodeEnum(json, AppThemes::allCases, "theme"); }

void to_json(nlohmann::ordered_json& json, const MicrophoneSetting& setting) {
  // Starting from a fresh object drops whatever json held, and ordered_json keeps the order in
  // which the keys are added below.
  json = nlohmann::ordered_json::object();
  switch (setting.mode) {
    case MicrophoneSetting::Mode::mac: json["mode"] = "mac"; break;
    case MicrophoneSetting::Mode::system: json["mode"] = "system"; break;
    case MicrophoneSetting::Mode::device:
      json["mode"] = "device";
      json["uid"] = setting.uid;
      json["name"] = setting.name;
      break;
  }
}

MicrophoneSetting readMicrophoneSetting(const nlohmann::json& json) {
  JsonCoding::requireObject(json, "microphone");
  std::optional<std::string> mode = JsonCoding::optionalString(json, "mode");
  if (mode == "system") return MicrophoneSetting::system();
  // A missing mode is an empty optional, which equals neither string and ends up here along with
  // "mac" and unknown words.
  if (mode != "device") return MicrophoneSetting::mac();
  std::optional<std::string> uid = JsonCoding::optionalString(json, "uid");
  if (!uid || uid->empty()) return MicrophoneSetting::mac();
  return MicrophoneSetting::device(*uid, JsonCoding::optionalString(json, "name").value_or(""));
}

}  // namespace tovik::app

// Mixes in the same three fields that the defaulted == compares, so equal settings hash alike.
// Each step also folds in the shifted seed, so the order of uid and name matters.
std::size_t std::hash<tovik::app::MicrophoneSetting>::operator()(const tovik::app::MicrophoneSetting& setting) const noexcept {
  std::size_t seed = std::hash<int>{}(static_cast<int>(setting.mode));
  seed ^= std::hash<std::string>{}(setting.uid) + 0x9e3779b9 + (seed << 6) + (seed >> 2);
  seed ^= std::hash<std::string>{}(setting.name) + 0x9e3779b9 + (seed << 6) + (seed >> 2);
  return seed;
}
