#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/model/AppLog.h"
#include "app/model/AppSettings.h"
#include "core/async/Clock.h"
#include "core/settings/Defaults.h"

namespace tovik::app {

// The user's settings as stored under "TovikSettings": `AppSettings::toJson()` as compact JSON
// text. Loading applies the one-time adjustments of older records; an undecodable record
// gives the defaults and is copied aside ("corrupt", setAsideValue) before the first write
// replaces it. So is any stored record this object never loaded or wrote ("replaced"): one the
// domain could not read at start and brought in later (a write of another key read the file).
// Used on the main executor by the application state.
class StoredAppSettings {
 public:
  static constexpr const char* launchAtLoginFlag = "TovikMigratedLaunchAtLoginOn";
  static constexpr const char* languagesFlag = "TovikMigratedLanguageToAuto";

  StoredAppSettings(Defaults& defaults, const Clock& clock, std::vector<std::string> preferredLanguages, AppLog log);

  // The settings to start with:
  //  - none stored, or undecodable: both flags set, the defaults returned, nothing written
  //    (an undecodable record waits, untouched, for the first persist() to set it aside);
  //  - a stored dictation key fn (which never reaches X) becomes the default key, logged;
  //  - without the launch-at-login flag: the flag set and launch at login switched on;
  //  - without the languages flag: the flag set and a Russian-only set widened as a legacy
  //    automatic choice would be;
  //  - a record changed by these, or whose document lacks "languages", is written back once.
  AppSettings load();

  // Writes the settings; a record that cannot be encoded is not written.
  void persist(const AppSettings& settings);

 private:
  bool flagSet(const char* key) const;
  // Copies a stored record that the write about to happen would replace unseen.
  void keepUnseenRecord();

  Defaults& defaults_;
  const Clock& clock_;
  const std::vector<std::string> preferredLanguages_;
  const AppLog log_;
  // The stored value as this object last loaded or wrote it; the one that did not decode.
  std::optional<nlohmann::json> known_;
  std::optional<nlohmann::json> undecodable_;
};

}  // namespace tovik::app
