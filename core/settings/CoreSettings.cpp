/*
 * Translates settings to and from JSON and keeps the current settings in step with one record in
 * Defaults. Decoding fills gaps with default values, while a member of the wrong type rejects the
 * record. The store loads at construction; each change then passes through store, which updates
 * the settings in memory before writing. As long as refresh has not succeeded, recordKnown_ stays
 * false and just the changed members are written; adoptStoredRecord retries before each change and
 * loads the record once it can be seen.
 */
#include "core/settings/CoreSettings.h"

#include <array>
#include <limits>
#include <utility>

#include "core/support/JsonCoding.h"

namespace tovik::core {
namespace {

using Json = nlohmann::json;

// The positions are the case numbers in from_json's switch, and the names must match those to_json
// writes.
constexpr std::array<const char*, 4> caseNames = {"fn", "rightOption", "rightCommand", "custom"};

// Parsed non-negative numbers are stored as unsigned, but a Json built from a signed integer stays
// signed, so both forms are accepted. Negative numbers, fractions, other types and values above
// `maximum` end as typeMismatch: 70000 fails for a maximum of 65535.
std::uint64_t requireUnsigned(const Json& object, const std::string& key, std::uint64_t maximum) {
  auto it = object.find(key);
  if (it == object.end()) throw DecodingError(DecodingError::Kind::keyNotFound, key);
  if (it->is_null()) throw DecodingError(DecodingError::Kind::valueNotFound, key);
  if (it->is_number_unsigned()) {
    std::uint64_t value = it->get<std::uint64_t>();
    if (value <= maximum) return value;
  } else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    std::uint64_t value = static_cast<std::uint64_t>(it->get<std::int64_t>());
    if (value <= maximum) return value;
  }
  throw DecodingError(DecodingError::Kind::typeMismatch, key);
}

// The value under `key` when present and not null.
const Json* present(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

bool readBool(const Json& object, const char* key, bool fallback) {
  return JsonCoding::optionalBool(object, key).value_or(fallback);
}

}  // namespace

std::size_t HotkeyChoice::hash() const {
  std::size_t seed = static_cast<std::size_t>(kind_);
  // The key code and modifiers count for a custom choice alone; the other kinds hash to their kind
  // number.
  if (kind_ == Kind::custom) {
    seed = seed * 1000003u ^ std::hash<std::uint16_t>{}(keyCode_);
    seed = seed * 1000003u ^ std::hash<std::uint64_t>{}(modifiers_);
  }
  return seed;
}

// Writes an object with one member named after the case, such as {"fn": {}} or {"custom":
// {"keyCode": 49, "modifiers": 0}}; from_json relies on this shape.
void to_json(Json& json, const HotkeyChoice& choice) {
  json = Json::object();
  switch (choice.kind()) {
    case HotkeyChoice::Kind::fn: json["fn"] = Json::object(); break;
    case HotkeyChoice::Kind::rightOption: json["rightOption"] = Json::object(); break;
    case HotkeyChoice::Kind::rightCommand: json["rightCommand"] = Json::object(); break;
    case HotkeyChoice::Kind::custom:
      json["custom"] = Json{{"keyCode", choice.keyCode()}, {"modifiers", choice.modifiers()}};
      break;
  }
}

void from_json(const Json& json, HotkeyChoice& choice) {
  const Json& object = JsonCoding::requireObject(json, "hotkey");
  int matched = -1;
  int count = 0;
  for (int i = 0; i < static_cast<int>(caseNames.size()); ++i) {
    if (object.contains(caseNames[i])) {
      matched = i;
      ++count;
    }
  }
  // Both {} and {"fn": {}, "custom": {}} are rejected. Unknown names are not counted, so they may
  // stand beside a valid case.
  if (count != 1) {
    throw DecodingError(DecodingError::Kind::typeMismatch, "hotkey", "Invalid number of keys found, expected one.");
  }
  // Every case holds an object, the plain ones too: {"fn": null} or {"fn": 1} is no choice.
  const char* name = caseNames[static_cast<std::size_t>(matched)];
  const Json& value = JsonCoding::requireObject(object.at(name), name);
  switch (matched) {
    case 0: choice = HotkeyChoice::fn(); return;
    case 1: choice = HotkeyChoice::rightOption(); return;
    case 2: choice = HotkeyChoice::rightCommand(); return;
    default: {
      // The range is checked before the cast, which would otherwise turn 65536 into key code 0.
      auto keyCode = static_cast<std::uint16_t>(requireUnsigned(value, "keyCode", std::numeric_limits<std::uint16_t>::max()));
      std::uint64_t modifiers = requireUnsigned(value, "modifiers", std::numeric_limits<std::uint64_t>::max());
      choice = HotkeyChoice::custom(keyCode, modifiers);
      return;
    }
  }
}

// The member names must match those from_json reads; changedMembers also uses them to tell which
// settings differ.
void to_json(Json& json, const Settings& settings) {
  json = Json{{"hotkey", settings.hotkey},
              {"mode", settings.mode},
              {"language", settings.language},
              {"asrModelID", settings.asrModelID},
              {"llmModelID", settings.llmModelID},
              {"llmCleanupEnabled", settings.llmCleanupEnabled},
              {"restoreClipboard", settings.restoreClipboard},
              {"playSounds", settings.playSounds},
              {"historyEnabled", settings.historyEnabled},
              {"launchAtLogin", settings.launchAtLogin}};
}

void from_json(const Json& json, Settings& settings) {
  const Json& object = JsonCoding::requireObject(json, "Settings");
  // Starts from the default values, so a missing member keeps its default, and an exception midway
  // leaves `settings` untouched.
  Settings read;
  if (const Json* hotkey = present(object, "hotkey")) read.hotkey = hotkey->get<HotkeyChoice>();
  if (const Json* mode = present(object, "mode")) read.mode = mode->get<DictationMode>();
  if (const Json* language = present(object, "language")) read.language = language->get<DictationLanguage>();
  read.asrModelID = JsonCoding::optionalString(object, "asrModelID").value_or(read.asrModelID);
  read.llmModelID = JsonCoding::optionalString(object, "llmModelID").value_or(read.llmModelID);
  read.llmCleanupEnabled = readBool(object, "llmCleanupEnabled", read.llmCleanupEnabled);
  read.restoreClipboard = readBool(object, "restoreClipboard", read.restoreClipboard);
  read.playSounds = readBool(object, "playSounds", read.playSounds);
  read.historyEnabled = readBool(object, "historyEnabled", read.historyEnabled);
  read.launchAtLogin = readBool(object, "launchAtLogin", read.launchAtLogin);
  settings = std::move(read);
}

namespace {

// The members of `after` that differ from `before`.
Json changedMembers(const Settings& before, const Settings& after) {
  const Json was = before;
  const Json now = after;
  Json changed = Json::object();
  for (const auto& [name, value] : now.items()) {
    // Compared member by member in JSON form: turning playSounds off yields {"playSounds": false}.
    // The hotkey is one member, so a new modifier brings the whole choice along.
    if (was.value(name, Json()) != value) changed[name] = value;
  }
  return changed;
}

}  // namespace

SettingsStore::SettingsStore(Defaults& defaults, std::string key, const Clock& clock)
    : defaults_(defaults), key_(std::move(key)), clock_(clock) {
  // Refreshed before loading, so that load reads the refreshed values; the result decides how
  // store writes later.
  recordKnown_ = defaults_.refresh();
  load();
}

// A record that cannot be decoded gives default settings and sets setAsideBeforeWrite_. Nothing is
// written here, so the unreadable record stays in place until the next store.
void SettingsStore::load() {
  Settings loaded;
  setAsideBeforeWrite_ = false;
  if (std::optional<Json> stored = defaults_.value(key_)) {
    try {
      loaded = stored->get<Settings>();
    } catch (const std::exception&) {
      loaded = Settings();
      // A fallback value is never stored, so there is nothing of the user's to keep.
      setAsideBeforeWrite_ = defaults_.contains(key_);
    }
  }
  settings_.set(std::move(loaded));
}

// Succeeds once at most, as recordKnown_ then stays true. Loading replaces the settings in memory,
// so a caller holding changes must merge them again.
bool SettingsStore::adoptStoredRecord() {
  if (recordKnown_ || !defaults_.refresh()) return false;
  recordKnown_ = true;
  load();
  return true;
}

// The new settings take effect in memory even when saving fails; the returned error is how the
// caller learns of it.
std::optional<Error> SettingsStore::store(Settings next, const Json& changed) {
  settings_.set(std::move(next));
  if (!recordKnown_) {
    // The stored record is unseen: only what this run changed may replace its members.
    defaults_.setMembers(key_, changed);
  } else {
    // Must come before the set below, which overwrites the unreadable value. The exchange clears
    // the flag, so later writes do not set anything aside.
    if (std::exchange(setAsideBeforeWrite_, false)) setAsideValue(defaults_, key_, clock_.wallNow());
    defaults_.set(key_, Json(settings_.get()));
  }
  return defaults_.saveFailure();
}

std::optional<Error> SettingsStore::setSettings(Settings settings) {
  // What the caller changed in the record it was shown.
  const Json changed = changedMembers(settings_.get(), settings);
  // The difference is taken above, before this call can replace settings_. If the caller turned
  // playSounds off and the record now loaded has historyEnabled off, the merged settings have both
  // off.
  if (adoptStoredRecord()) {
    try {
      settings = withMembers(Json(settings_.get()), changed).get<Settings>();
    } catch (const std::exception&) {
      // Members of one valid record always decode; keep the caller's record if not.
    }
  }
  return store(std::move(settings), changed);
}

// Adopts the record first, so `change` works on the stored values and needs no merge. It edits a
// copy: if it throws, store is not reached.
std::optional<Error> SettingsStore::update(const std::function<void(Settings&)>& change) {
  adoptStoredRecord();
  Settings copy = settings_.get();
  change(copy);
  const Json changed = changedMembers(settings_.get(), copy);
  return store(std::move(copy), changed);
}

std::optional<Error> SettingsStore::reset() {
  adoptStoredRecord();
  // Passes every member as changed, so a record not yet seen also gets all the defaults.
  return store(Settings(), Json(Settings()));
}

}  // namespace tovik::core
