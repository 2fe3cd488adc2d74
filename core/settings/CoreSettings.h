#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/async/Clock.h"
#include "core/async/Observable.h"
#include "core/contracts/Contracts.h"
#include "core/settings/Defaults.h"
#include "core/settings/DictationMode.h"

// The core's own settings record and its store. The application keeps its settings in its own
// record with a different JSON form; these live in their own namespace so the two never mix.
namespace tovik::core {

// The dictation key: one of three modifier keys, or a key code with a modifier mask.
class HotkeyChoice {
 public:
  enum class Kind { fn, rightOption, rightCommand, custom };

  static HotkeyChoice fn() { return HotkeyChoice(Kind::fn, 0, 0); }
  static HotkeyChoice rightOption() { return HotkeyChoice(Kind::rightOption, 0, 0); }
  static HotkeyChoice rightCommand() { return HotkeyChoice(Kind::rightCommand, 0, 0); }
  static HotkeyChoice custom(std::uint16_t keyCode, std::uint64_t modifiers) {
    return HotkeyChoice(Kind::custom, keyCode, modifiers);
  }

  HotkeyChoice() = default;  // fn
  Kind kind() const { return kind_; }
  std::uint16_t keyCode() const { return keyCode_; }      // custom only
  std::uint64_t modifiers() const { return modifiers_; }  // custom only

  bool operator==(const HotkeyChoice& other) const {
    return kind_ == other.kind_ && (kind_ != Kind::custom || (keyCode_ == other.keyCode_ && modifiers_ == other.modifiers_));
  }
  std::size_t hash() const;

 private:
  HotkeyChoice(Kind kind, std::uint16_t keyCode, std::uint64_t modifiers)
      : kind_(kind), keyCode_(keyCode), modifiers_(modifiers) {}
  Kind kind_ = Kind::fn;
  std::uint16_t keyCode_ = 0;
  std::uint64_t modifiers_ = 0;
};

// JSON: an object with exactly one key, the case's name: {"fn": {}} or
// {"custom": {"keyCode": 49, "modifiers": 1048576}}.
void to_json(nlohmann::json& json, const HotkeyChoice& choice);
// Throws DecodingError (typeMismatch, "Invalid number of keys found, expected one.") unless
// exactly one case name is present; custom needs both values, each in its unsigned range.
void from_json(const nlohmann::json& json, HotkeyChoice& choice);

struct Settings {
  static constexpr const char* defaultASRModelID = "openai_whisper-large-v3_turbo";
  static constexpr const char* defaultLLMModelID = "mlx-community/Qwen3-1.7B-4bit";

  HotkeyChoice hotkey = HotkeyChoice::fn();
  DictationMode mode = DictationMode::both;
  DictationLanguage language = DictationLanguage::automatic;
  std::string asrModelID = defaultASRModelID;
  std::string llmModelID = defaultLLMModelID;
  bool llmCleanupEnabled = true;
  bool restoreClipboard = true;
  bool playSounds = true;
  bool historyEnabled = true;
  bool launchAtLogin = false;

  bool operator==(const Settings&) const = default;
};

// Writes all ten keys.
void to_json(nlohmann::json& json, const Settings& settings);
// Starts from the defaults; a missing or null key keeps its default, other keys are ignored.
// A value of the wrong type or an unknown enumeration value fails the whole record.
void from_json(const nlohmann::json& json, Settings& settings);

// Keeps one Settings record as JSON under a key of a defaults domain. Every assignment is
// written at once (also of an equal record); observers hear only of real changes. Lives on
// the main executor. A stored value that does not decode (a mode of a later version, a wrong
// type) is copied aside within the domain (setAsideValue) before the first write replaces it.
//
// A domain whose storage could not be read (Defaults::refresh) may hold a record the store has
// not seen: it starts from the defaults, and each change goes to the stored record as the
// members it changed (Defaults::setMembers), never as a whole record of defaults. Once the
// domain reads, the store takes the stored record (with those changes) and applies the next
// change to it.
class SettingsStore {
 public:
  // Loads the record under `key`; a missing or undecodable value gives the defaults. Writes
  // nothing.
  SettingsStore(Defaults& defaults, std::string key, const Clock& clock = Clock::system());

  const Settings& settings() const { return settings_.get(); }
  // Each gives why the record did not reach the domain's storage, absent when it did; the store
  // holds the record all the same.
  std::optional<Error> setSettings(Settings settings);
  // Changes the record in place; written like an assignment.
  std::optional<Error> update(const std::function<void(Settings&)>& change);
  // Assigns (and writes) a record of defaults.
  std::optional<Error> reset();

  [[nodiscard]] Subscription observe(std::function<void(const Settings&)> observer) {
    return settings_.subscribe(std::move(observer));
  }

  Defaults& defaults() const { return defaults_; }
  const std::string& key() const { return key_; }

 private:
  // Reads the record under the key into memory.
  void load();
  // The domain could not be read so far and now reads: takes its record. True when it did.
  bool adoptStoredRecord();
  // Holds `next` and writes it: whole once the stored record is known, else only `changed`.
  std::optional<Error> store(Settings next, const nlohmann::json& changed);

  Defaults& defaults_;
  const std::string key_;
  const Clock& clock_;
  Observable<Settings> settings_;
  bool setAsideBeforeWrite_ = false;
  // Whether the stored record (or its absence) is known.
  bool recordKnown_ = false;
};

}  // namespace tovik::core

template <>
struct std::hash<tovik::core::HotkeyChoice> {
  std::size_t operator()(const tovik::core::HotkeyChoice& choice) const noexcept { return choice.hash(); }
};
