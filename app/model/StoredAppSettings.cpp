/*
 * Loads the settings record from a defaults domain, bringing older records up to date on the way,
 * and writes it back after setting aside a record it has not read. load() remembers the stored
 * value as known_ or undecodable_, and persist() compares against these through keepUnseenRecord()
 * before overwriting. So load() has to come first: without it, a record already in the domain
 * counts as unread and is treated as a replaced one.
 */
#include "app/model/StoredAppSettings.h"

#include <optional>
#include <utility>

namespace tovik::app {

using Json = nlohmann::json;

StoredAppSettings::StoredAppSettings(Defaults& defaults, const Clock& clock, std::vector<std::string> preferredLanguages,
                                     AppLog log)
    : defaults_(defaults), clock_(clock), preferredLanguages_(std::move(preferredLanguages)), log_(std::move(log)) {}

bool StoredAppSettings::flagSet(const char* key) const { return defaults_.value(key) == Json(true); }

AppSettings StoredAppSettings::load() {
  const std::optional<Json> stored = defaults_.value(AppSettings::defaultsKey);
  std::optional<Json> document;
  std::optional<AppSettings> decoded;
  if (stored && stored->is_string()) {
    try {
      document = Json::parse(stored->get<std::string>());
      decoded = AppSettings::fromJson(*document, preferredLanguages_);
    } catch (const std::exception&) {
      decoded.reset();
    }
  }
  // A fallback value is never stored, so only a record of this domain is the user's to keep.
  const bool ours = stored.has_value() && defaults_.contains(AppSettings::defaultsKey);
  if (!decoded) {
    // Nothing is written over the bad record yet; remembering it lets the first persist() set it
    // aside as "corrupt". The flags are set because fresh defaults need no migration.
    if (ours) undecodable_ = stored;
    defaults_.set(launchAtLoginFlag, true);
    defaults_.set(languagesFlag, true);
    return AppSettings::defaults(preferredLanguages_);
  }
  // Has to precede persist() below, or the record just read would be set aside as "replaced".
  if (ours) known_ = stored;

  AppSettings settings = std::move(*decoded);
  bool rewrite = false;
  if (settings.hotkey == HotkeyChoice::fn) {
    // No run may wait on a key that cannot fire.
    settings.hotkey = AppSettings::defaults(preferredLanguages_).hotkey;
    writeLog(log_, TovikLog::Level::info,
             "Settings: the stored dictation key fn never reaches X; using " + std::string(rawValue(settings.hotkey)));
    rewrite = true;
  }
  if (!flagSet(launchAtLoginFlag)) {
    // The flag makes this a one-time change, so launch at login switched off later stays off.
    defaults_.set(launchAtLoginFlag, true);
    if (!settings.launchAtLogin) {
      settings.launchAtLogin = true;
      rewrite = true;
    }
  }
  if (!flagSet(languagesFlag)) {
    defaults_.set(languagesFlag, true);
    if (settings.languages == std::vector<DictationLanguage>{DictationLanguage::ru}) {
      settings.languages = DictationLanguages::migrate(DictationLanguage::automatic, preferredLanguages_);
      settings.language = DictationLanguages::legacyValue(settings.languages);
      rewrite = true;
    }
  }
  // The stored form carries the current keys from now on.
  if (!document->is_object() || document->empty() || !document->contains("languages")) rewrite = true;
  if (rewrite) persist(settings);
  return settings;
}

void StoredAppSettings::persist(const AppSettings& settings) {
  std::string text;
  try {
    text = settings.toJson().dump();
  } catch (const Json::exception&) {
    return;  // a text that is not UTF-8 (a device's name); the record in memory stays
  }
  // Serialising came first, so a failure above leaves the domain untouched. The copy must be made
  // before set() overwrites the record, and known_ is updated so that the next persist()
  // recognises this write as its own.
  keepUnseenRecord();
  known_ = Json(text);
  defaults_.set(AppSettings::defaultsKey, std::move(text));
}

void StoredAppSettings::keepUnseenRecord() {
  const char* key = AppSettings::defaultsKey;
  if (!defaults_.contains(key)) return;  // an unread domain keeps what it finds itself
  const std::optional<Json> stored = defaults_.value(key);
  // A value equal to known_ is one this object read or wrote; a different one, say from another
  // process, goes on to be copied.
  if (!stored || stored == known_) return;
  const bool undecodable = stored == undecodable_;
  if (std::optional<std::string> copy =
          setAsideValue(defaults_, key, clock_.wallNow(), undecodable ? "corrupt" : "replaced")) {
    writeLog(log_, TovikLog::Level::info,
             undecodable ? "Settings: the stored settings could not be read; they are kept as " + *copy
                         : "Settings: stored settings this run never read are kept as " + *copy);
  }
}

}  // namespace tovik::app
