/*
 * Covers the JSON form of the user settings and the store that keeps them. Decoding accepts
 * absent, null and unknown keys, yet one wrong value rejects the whole record. The store then
 * starts from defaults without writing, and sets the undecodable original aside under a stamped
 * key when it first writes. The store tests look straight into the in-memory defaults and count
 * writes and notifications, so the number of writes matters as much as the values.
 */
#include "core/settings/CoreSettings.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "core/support/JsonCoding.h"
#include "tests/support/MemoryDefaults.h"

namespace tovik::core {
namespace {

using Json = nlohmann::json;

TEST(DictationModeTest, RawValuesRoundTripAndOnlyTheThreeDecode) {
  for (DictationMode mode : DictationModes::allCases) {
    EXPECT_EQ(Json(mode).get<DictationMode>(), mode);
  }
  EXPECT_EQ(Json(DictationMode::holdToTalk), Json("holdToTalk"));
  // Names match by exact text, so a shortened or capitalised one yields nothing here, while the
  // same failure through Json is thrown.
  EXPECT_FALSE(dictationMode("hold"));
  EXPECT_FALSE(dictationMode("Toggle"));
  EXPECT_THROW(Json("hold").get<DictationMode>(), DecodingError);
}

TEST(CoreSettingsTest, DecodingFillsDefaultsAndRejectsWrongValues) {
  EXPECT_EQ(Json::object().get<Settings>(), Settings());

  Settings toggled;
  toggled.mode = DictationMode::toggle;
  // The extra parentheses stop the preprocessor from splitting the macro arguments at the comma
  // inside the braces.
  EXPECT_EQ((Json{{"mode", "toggle"}}).get<Settings>(), toggled);
  EXPECT_EQ((Json{{"mode", nullptr}, {"unknown", 5}}).get<Settings>(), Settings());

  // Unknown enum names, wrong types and a hotkey object without a case all throw; none is quietly
  // replaced by its default.
  for (Json bad : {Json{{"mode", "hold"}}, Json{{"language", "ja"}}, Json{{"playSounds", "yes"}},
                   Json{{"asrModelID", 3}}, Json{{"hotkey", Json::object()}}}) {
    EXPECT_THROW(bad.get<Settings>(), DecodingError) << bad.dump();
  }
}

TEST(CoreSettingsTest, HotkeyChoiceNeedsExactlyOneCase) {
  Json custom = {{"custom", {{"keyCode", 49}, {"modifiers", 1048576}}}};
  EXPECT_EQ(custom.get<HotkeyChoice>(), HotkeyChoice::custom(49, 1048576));
  // Unknown keys do not count towards the one case, so "other" is ignored.
  EXPECT_EQ((Json{{"rightOption", Json::object()}, {"other", 1}}).get<HotkeyChoice>(), HotkeyChoice::rightOption());

  // No known key and two known keys end in the same error.
  for (Json bad : {Json::object(), Json{{"fn", Json::object()}, {"rightOption", Json::object()}}}) {
    try {
      bad.get<HotkeyChoice>();
      ADD_FAILURE() << bad.dump();
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
      EXPECT_NE(error.description().find("Invalid number of keys found, expected one."), std::string::npos);
    }
  }
  EXPECT_THROW((Json{{"custom", {{"keyCode", 49}}}}).get<HotkeyChoice>(), DecodingError);
  // A plain case holds an empty object, nothing else.
  EXPECT_THROW((Json{{"fn", nullptr}}).get<HotkeyChoice>(), DecodingError);
  EXPECT_THROW((Json{{"rightCommand", 1}}).get<HotkeyChoice>(), DecodingError);
  // Key codes must fit 16 bits: 65535 passes in the round trip test, 70000 and -1 are rejected.
  EXPECT_THROW((Json{{"custom", {{"keyCode", 70000}, {"modifiers", 0}}}}).get<HotkeyChoice>(), DecodingError);
  EXPECT_THROW((Json{{"custom", {{"keyCode", -1}, {"modifiers", 0}}}}).get<HotkeyChoice>(), DecodingError);

  // Equality and hashing ignore the unused values of the plain cases.
  EXPECT_NE(HotkeyChoice::custom(1, 2), HotkeyChoice::custom(1, 3));
  // The repeated custom(1, 2) collapses, which needs equal hashes for equal values: three entries
  // give two elements.
  std::unordered_set<HotkeyChoice> set = {HotkeyChoice::fn(), HotkeyChoice::custom(1, 2), HotkeyChoice::custom(1, 2)};
  EXPECT_EQ(set.size(), 2u);
}

TEST(CoreSettingsTest, RecordRoundTripsWithAllTenKeys) {
  Settings settings;
  // Both numbers are the largest of their range. The modifiers fill 64 bits and must pass through
  // the text as an integer, because a double is exact only up to 53 bits.
  settings.hotkey = HotkeyChoice::custom(65535, 0xFFFFFFFFFFFFFFFFull);
  settings.mode = DictationMode::holdToTalk;
  settings.language = DictationLanguage::de;
  settings.asrModelID = "m";
  settings.llmCleanupEnabled = false;
  settings.launchAtLogin = true;
  Json json = settings;
  // Six fields are assigned but ten keys appear, so untouched fields are written too.
  EXPECT_EQ(json.size(), 10u);
  EXPECT_EQ(Json::parse(json.dump()).get<Settings>(), settings);
}

TEST(SettingsStoreTest, LoadsDefaultsForBadDataAndWritesEveryAssignment) {
  ManualExecutor executor;
  VirtualClock clock(executor);
  testing::MemoryDefaults defaults;
  defaults.stored["CoreSettings"] = Json{{"mode", "hold"}};
  SettingsStore store(defaults, "CoreSettings", clock);
  EXPECT_EQ(store.settings(), Settings());
  EXPECT_EQ(defaults.writes, 0) << "loading writes nothing";

  int notified = 0;
  Subscription subscription = store.observe([&](const Settings&) { ++notified; });
  store.setSettings(store.settings());
  // Nothing here advances the virtual clock, so the test can compute the same stamp that the store
  // puts in the key.
  const std::string copy = "CoreSettings.corrupt-" + IsoDate::fileStamp(clock.wallNow());
  EXPECT_EQ(defaults.stored[copy], (Json{{"mode", "hold"}})) << "the undecodable original is kept beside";
  EXPECT_EQ(defaults.writes, 2) << "the copy, then the record";
  EXPECT_EQ(notified, 0) << "an equal record is written but not announced";

  // The record really changes this time, which gives one more write and the first notification.
  store.update([](Settings& settings) { settings.playSounds = false; });
  EXPECT_EQ(defaults.writes, 3) << "the copy is made once";
  EXPECT_EQ(notified, 1);

  SettingsStore reloaded(defaults, "CoreSettings");
  EXPECT_FALSE(reloaded.settings().playSounds);

  store.reset();
  EXPECT_EQ(SettingsStore(defaults, "CoreSettings").settings(), Settings());
}

TEST(SettingsStoreTest, OnlyAStoredValueIsSetAsideAndEarlierCopiesStay) {
  ManualExecutor executor;
  VirtualClock clock(executor);
  const std::string copy = "CoreSettings.corrupt-" + IsoDate::fileStamp(clock.wallNow());

  testing::MemoryDefaults withFallback;
  withFallback.fallbacks["CoreSettings"] = Json{{"mode", "hold"}};
  SettingsStore fromFallback(withFallback, "CoreSettings", clock);
  // This writes the default record, the single stored entry expected next.
  fromFallback.reset();
  EXPECT_EQ(withFallback.stored.size(), 1u) << "a fallback is not the user's record: nothing to keep";

  testing::MemoryDefaults defaults;
  defaults.stored["CoreSettings"] = Json{{"hotkey", "fn"}};
  // The unchanged clock gives the same stamp, so the copy's name is already taken and the store
  // has to move on to the suffix -2 instead of overwriting.
  defaults.stored[copy] = Json("earlier copy");
  SettingsStore store(defaults, "CoreSettings", clock);
  store.reset();
  EXPECT_EQ(defaults.stored[copy], Json("earlier copy"));
  EXPECT_EQ(defaults.stored[copy + "-2"], (Json{{"hotkey", "fn"}}));
  EXPECT_EQ(defaults.stored["CoreSettings"], Json(Settings()));
}

}  // namespace
}  // namespace tovik::core
