#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/history/HistoryStore.h"
#include "system/hotkey/HotkeyDecider.h"

// The setting enumerations of the application's settings record, with their stored string
// values and display texts, and the microphone preference. Reading an unknown string fails.
namespace tovik::app {

// The application's own dictation-key choice (the core's HotkeyChoice is a different type).
// Right Control is this desktop's addition: see HotkeyChoices::linuxDefault.
enum class HotkeyChoice { fn, rightOption, rightCommand, rightControl };
enum class ActivationMode { hold, toggle, both };
enum class AppTheme { system, light, dark };

namespace HotkeyChoices {
// In the order the key picker offers them, the default first.
inline constexpr std::array<HotkeyChoice, 4> allCases = {HotkeyChoice::rightControl, HotkeyChoice::rightOption,
                                                         HotkeyChoice::rightCommand, HotkeyChoice::fn};
// The dictation key of a new user, and of a stored choice that cannot work here (fn never
// reaches X). Right Control: its lone press and release does nothing in any application
// (a lone Alt opens the menu bar, a lone Super the launcher) and no layout makes it AltGr.
inline constexpr HotkeyChoice linuxDefault = HotkeyChoice::rightControl;
// The key the desktop really watches for a choice, and the one the views name: fn stands for
// the default key, as a stored fn loads.
constexpr HotkeyChoice inUse(HotkeyChoice choice) { return choice == HotkeyChoice::fn ? linuxDefault : choice; }
}
namespace ActivationModes {
inline constexpr std::array<ActivationMode, 3> allCases = {ActivationMode::hold, ActivationMode::toggle,
                                                           ActivationMode::both};
}
namespace AppThemes {
inline constexpr std::array<AppTheme, 3> allCases = {AppTheme::system, AppTheme::light, AppTheme::dark};
}

std::string_view rawValue(HotkeyChoice choice);
std::string_view rawValue(ActivationMode mode);
std::string_view rawValue(AppTheme theme);
std::optional<HotkeyChoice> hotkeyChoice(std::string_view raw);
std::optional<ActivationMode> activationMode(std::string_view raw);
std::optional<AppTheme> appTheme(std::string_view raw);

// The key the dictation-key machinery watches for the choice (HotkeyChoices::inUse).
HotkeyTrigger hotkeyTrigger(HotkeyChoice choice);

// The label of the choice ("Правый Alt"), its form inside sentences ("правый Alt") and after
// "нажатия" ("правого Alt"); the forms in sentences join the words by a no-break space.
std::string title(HotkeyChoice choice);
std::string keyName(HotkeyChoice choice);
std::string keyNameAfterPressing(HotkeyChoice choice);
std::string detail(ActivationMode mode);
// The retention's identity and label ("twoDays", "2 дня").
std::string_view id(HistoryRetention retention);
std::string title(HistoryRetention retention);

// Throws DecodingError for another JSON type or an unknown string.
void to_json(nlohmann::json& json, HotkeyChoice choice);
void from_json(const nlohmann::json& json, HotkeyChoice& choice);
void to_json(nlohmann::json& json, ActivationMode mode);
void from_json(const nlohmann::json& json, ActivationMode& mode);
void to_json(nlohmann::json& json, AppTheme theme);
void from_json(const nlohmann::json& json, AppTheme& theme);

// The input-device preference: a chosen device (by unique id, with the name shown for it),
// the machine's own microphone, or the system's default input.
struct MicrophoneSetting {
  enum class Mode { device, mac, system };
  Mode mode = Mode::mac;
  std::string uid;   // device only
  std::string name;  // device only

  static MicrophoneSetting device(std::string uid, std::string name) { return {Mode::device, std::move(uid), std::move(name)}; }
  static MicrophoneSetting mac() { return {}; }
  static MicrophoneSetting system() { return {Mode::system, {}, {}}; }

  bool operator==(const MicrophoneSetting&) const = default;
};

// {"mode": "mac"}, {"mode": "system"} or {"mode": "device", "uid": …, "name": …}, in that key
// order. Reading: no mode, an unknown mode or a device without a uid is mac; a "mode", "uid"
// or "name" that is not a string (or null) throws DecodingError.
void to_json(nlohmann::ordered_json& json, const MicrophoneSetting& setting);
MicrophoneSetting readMicrophoneSetting(const nlohmann::json& json);

}  // namespace tovik::app

template <>
struct std::hash<tovik::app::MicrophoneSetting> {
  std::size_t operator()(const tovik::app::MicrophoneSetting& setting) const noexcept;
};
