/*
 * Checks that settings survive the trip to JSON and back, how the reader treats incomplete or odd
 * documents, and which texts are shown for a chosen key. The reader tests build an expected value,
 * change the fields a document should affect and compare it with what was read. Preferred
 * languages are passed in as arguments, so the defaults do not depend on the machine running the
 * tests. Texts are expected in Russian until a LanguageGuard switches them to English.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/model/AppSettings.h"
#include "core/support/JsonCoding.h"
#include "tests/app/model/LanguageGuard.h"

namespace tovik::app {
namespace {

using Json = nlohmann::json;
using L = DictationLanguage;

// A locale name with its encoding; the defaults take German from it and put English beside it.
const std::vector<std::string> kGerman = {"de_DE.UTF-8"};

// A mode that is absent, null or unknown reads as mac, and so does a device without a usable uid,
// since it would name no microphone. A value of the wrong JSON type fails instead of falling back.
TEST(MicrophoneSetting, ReaderTable) {
  struct Case {
    const char* document;
    std::optional<MicrophoneSetting> expected;  // absent: the read fails
  };
  const Case cases[] = {
      {R"({"mode":"device","uid":"X"})", MicrophoneSetting::device("X", "")},
      {R"({"mode":"device","uid":"X","name":"Y"})", MicrophoneSetting::device("X", "Y")},
      {R"({"mode":"device","uid":""})", MicrophoneSetting::mac()},
      {R"({"mode":"device","uid":null,"name":"Y"})", MicrophoneSetting::mac()},
      {R"({"mode":"device"})", MicrophoneSetting::mac()},
      {R"({"mode":"system"})", MicrophoneSetting::system()},
      {R"({"mode":"mac"})", MicrophoneSetting::mac()},
      {R"({"mode":"bluetooth"})", MicrophoneSetting::mac()},
      {R"({"mode":null})", MicrophoneSetting::mac()},
      {R"({})", MicrophoneSetting::mac()},
      {R"({"mode":"device","uid":7})", std::nullopt},
      {R"({"mode":"device","uid":"X","name":false})", std::nullopt},
      {R"({"mode":1})", std::nullopt},
      {R"("mac")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const Json json = Json::parse(c.document);
    if (c.expected) {
      EXPECT_EQ(readMicrophoneSetting(json), *c.expected);
    } else {
      // This failure stays local to the microphone: AppSettings::fromJson absorbs it and keeps the
      // default, as its own table shows.
      EXPECT_THROW(readMicrophoneSetting(json), DecodingError);
    }
  }
}

TEST(MicrophoneSetting, WritesModeUidNameInThatOrderAndHashesByValue) {
  // The plain json type sorts its keys and would give mode, name, uid, so the order can only be
  // checked with ordered_json.
  nlohmann::ordered_json json;
  to_json(json, MicrophoneSetting::device("X", "Y"));
  EXPECT_EQ(json.dump(), R"({"mode":"device","uid":"X","name":"Y"})");
  // The same object still holds the device's uid and name, so writing must replace the content and
  // not merge into it.
  to_json(json, MicrophoneSetting::system());
  EXPECT_EQ(json.dump(), R"({"mode":"system"})");
  std::hash<MicrophoneSetting> hash;
  EXPECT_EQ(hash(MicrophoneSetting::device("X", "Y")), hash(MicrophoneSetting::device("X", "Y")));
  // The name takes part in equality even though the uid is the same.
  EXPECT_NE(MicrophoneSetting::device("X", "Y"), MicrophoneSetting::device("X", "Z"));
}

// German preferences give two languages, and with more than one the single language value is
// automatic. English preferences alone give one language, which is then named directly.
TEST(AppSettings, DefaultsFollowThePreferredLanguagesAndTakeTheRightControlKey) {
  AppSettings settings = AppSettings::defaults(kGerman);
  EXPECT_EQ(settings.hotkey, HotkeyChoice::rightControl);
  EXPECT_EQ(settings.hotkey, HotkeyChoices::linuxDefault);
  EXPECT_EQ(HotkeyChoices::allCases.front(), HotkeyChoices::linuxDefault) << "the picker offers the default first";
  EXPECT_EQ(hotkeyTrigger(settings.hotkey), HotkeyTrigger::rightControl());
  EXPECT_EQ(AppSettings::fromJson(Json::object(), kGerman).hotkey, HotkeyChoice::rightControl);
  EXPECT_EQ(settings.mode, ActivationMode::both);
  EXPECT_EQ(settings.languages, (std::vector<L>{L::en, L::de}));
  EXPECT_EQ(settings.language, L::automatic);
  EXPECT_EQ(AppSettings::defaults({"en_US"}).language, L::en);
  EXPECT_EQ(settings.historyRetention, HistoryRetention::twoDays);
  EXPECT_TRUE(settings.launchAtLogin);
  EXPECT_FALSE(settings.unloadModelWhenIdle);
  EXPECT_FALSE(settings.shareUsageStatistics);
  EXPECT_EQ(settings.microphone, MicrophoneSetting::mac());
}

TEST(AppSettings, ReaderTable) {
  // What an empty document reads as under German system languages: the legacy migration
  // gives Russian, English and German.
  AppSettings empty = AppSettings::defaults(kGerman);
  // Russian is what sets this apart from the defaults: a document without languages goes through
  // the migration, while AppSettings::defaults does not.
  empty.languages = {L::en, L::de, L::ru};
  empty.language = L::automatic;

  struct Case {
    const char* name;
    const char* document;
    std::function<void(AppSettings&)> change;  // absent: the read fails
  };
  // Null counts as absent. For hotkey, mode, theme and the tested Booleans, an unknown name or a
  // wrong type fails the whole read. The language, history and microphone keys are lenient: a
  // value that cannot be used falls back to the older key or to the default.
  const Case cases[] = {
      {"empty", R"({})", [](AppSettings&) {}},
      {"only hotkey", R"({"hotkey":"rightOption"})", [](AppSettings& s) { s.hotkey = HotkeyChoice::rightOption; }},
      {"fn stays valid", R"({"hotkey":"fn"})", [](AppSettings& s) { s.hotkey = HotkeyChoice::fn; }},
      {"null keeps defaults", R"({"hotkey":null,"mode":null,"soundsEnabled":null,"microphone":null})", [](AppSettings&) {}},
      {"unknown hotkey", R"({"hotkey":"leftOption"})", nullptr},
      {"unknown mode", R"({"mode":"push"})", nullptr},
      {"unknown theme", R"({"theme":"sepia"})", nullptr},
      {"Boolean of another type", R"({"restoreClipboard":"yes"})", nullptr},
      {"cleanup of another type", R"({"llmCleanupEnabled":1})", nullptr},
      {"hotkey of another type", R"({"hotkey":3})", nullptr},
      {"not an object", R"([])", nullptr},
      {"empty languages", R"({"languages":[]})",
       [](AppSettings& s) {
         // An empty list is not the same as a missing one: it gives English alone and does not
         // start the migration.
         s.languages = {L::en};
         s.language = L::en;
       }},
      {"unknown codes skipped", R"({"languages":["xx","ru"]})",
       [](AppSettings& s) {
         // Dropping "xx" leaves one language, so the language value becomes Russian and not
         // automatic.
         s.languages = {L::ru};
         s.language = L::ru;
       }},
      {"languages put in order without duplicates or auto", R"({"languages":["ru","auto","en","ru"]})",
       [](AppSettings& s) { s.languages = {L::en, L::ru}; }},
      {"languages with a non-string count as absent", R"({"languages":["ru",1],"language":"de"})",
       [](AppSettings& s) { s.languages = {L::de}; }},
      {"legacy German", R"({"language":"de"})", [](AppSettings& s) { s.languages = {L::de}; }},
      {"legacy auto", R"({"language":"auto"})", [](AppSettings&) {}},
      {"legacy of another type", R"({"language":5})", [](AppSettings&) {}},
      {"historyEnabled false", R"({"historyEnabled":false})",
       [](AppSettings& s) { s.historyRetention = HistoryRetention::off; }},
      {"unknown retention, historyEnabled true", R"({"historyRetention":"forever","historyEnabled":true})",
       [](AppSettings& s) { s.historyRetention = HistoryRetention::twoDays; }},
      {"retention wins over historyEnabled", R"({"historyRetention":"sevenDays","historyEnabled":false})",
       [](AppSettings& s) { s.historyRetention = HistoryRetention::sevenDays; }},
      {"historyEnabled of another type", R"({"historyEnabled":"no"})", [](AppSettings&) {}},
      {"unloadModelWhenIdle never read", R"({"unloadModelWhenIdle":true})", [](AppSettings&) {}},
      {"device with empty uid", R"({"microphone":{"mode":"device","uid":""}})", [](AppSettings&) {}},
      {"bad microphone absorbed", R"({"microphone":{"mode":"device","uid":4}})", [](AppSettings&) {}},
      {"device", R"({"microphone":{"mode":"device","uid":"usb-1","name":"Blue"}})",
       [](AppSettings& s) { s.microphone = MicrophoneSetting::device("usb-1", "Blue"); }},
      {"Booleans and theme", R"({"llmCleanupEnabled":false,"theme":"dark","suggestCorrections":false,"unknown":1})",
       [](AppSettings& s) {
         // The stored key is llmCleanupEnabled, while the field is cleanupEnabled. The document's
         // extra key "unknown" is ignored.
         s.cleanupEnabled = false;
         s.theme = AppTheme::dark;
         s.suggestCorrections = false;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json document = Json::parse(c.document);
    // An empty std::function converts to false, and calling it would throw, so failing rows must
    // leave the loop here.
    if (!c.change) {
      EXPECT_THROW(AppSettings::fromJson(document, kGerman), DecodingError);
      continue;
    }
    // Each row starts from a new copy, so one row's change cannot leak into the next. Comparing
    // whole settings also catches a document that disturbs a field it does not mention.
    AppSettings expected = empty;
    c.change(expected);
    EXPECT_EQ(AppSettings::fromJson(document, kGerman), expected);
  }
}

TEST(AppSettings, WritesAllKeysInTheStoredOrderAndReadsBack) {
  AppSettings settings = AppSettings::defaults(kGerman);
  // The values set here differ from the defaults, so a field lost in writing or reading would show
  // up in the comparison below.
  settings.hotkey = HotkeyChoice::rightCommand;
  settings.mode = ActivationMode::toggle;
  settings.languages = {L::en, L::fr, L::ru};
  settings.language = DictationLanguages::legacyValue(settings.languages);
  settings.cleanupEnabled = false;
  settings.historyRetention = HistoryRetention::thirtyDays;
  settings.theme = AppTheme::light;
  settings.unloadModelWhenIdle = true;
  settings.shareUsageStatistics = true;
  settings.microphone = MicrophoneSetting::device("X", "Y");

  const nlohmann::ordered_json written = settings.toJson();
  std::vector<std::string> keys;
  // ordered_json yields its items in the order they were inserted, so this list is the stored
  // order itself.
  for (const auto& item : written.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"hotkey", "mode", "language", "languages", "restoreClipboard",
                                            "soundsEnabled", "historyRetention", "launchAtLogin", "theme",
                                            "unloadModelWhenIdle", "shareUsageStatistics", "pasteLastShortcutEnabled",
                                            "suggestCorrections", "microphone", "llmCleanupEnabled"}));
  EXPECT_EQ(written["languages"].dump(), R"(["en","fr","ru"])");
  EXPECT_EQ(written["llmCleanupEnabled"], false);
  EXPECT_EQ(written["unloadModelWhenIdle"], true);

  // Parsing into the plain json type sorts the keys, so reading cannot rely on their written
  // order. Passing Portuguese instead of German shows that the stored languages win over the
  // preferred ones.
  AppSettings read = AppSettings::fromJson(Json::parse(written.dump()), {"pt"});
  AppSettings expected = settings;
  // This key is written but not read back, so true returns as the default false.
  expected.unloadModelWhenIdle = false;
  EXPECT_EQ(read, expected);

  // Russian before English comes back as English before Russian: the round trip restores the fixed
  // order. The empty preference list has no influence, because the document carries its own
  // languages.
  settings.languages = {L::ru, L::en};
  EXPECT_EQ(AppSettings::fromJson(Json::parse(settings.toJson().dump()), {}).languages, (std::vector<L>{L::en, L::ru}));
}

// The key decides the name and the mode decides the wording: the default mode, both, speaks of
// holding the key, and toggle speaks of pressing it. The settings object is changed step by step,
// so later expectations depend on the mode set earlier.
TEST(AppSettings, HintsNameTheLinuxKeys) {
  // A key's name is joined by a no-break space: it never breaks across lines.
  AppSettings settings = AppSettings::defaults(kGerman);
  EXPECT_EQ(settings.hotkeyHint(), "Удерживайте правый\u00A0Ctrl и говорите");
  // The argument picks between releasing and pressing, since the mode is the same for both lines.
  EXPECT_EQ(settings.finishHint(false), "Отпустите правый\u00A0Ctrl, чтобы вставить");
  EXPECT_EQ(settings.finishHint(true), "Нажмите правый\u00A0Ctrl, чтобы вставить");
  EXPECT_EQ(settings.practiceHint(), "Удерживайте правый\u00A0Ctrl и говорите. Отпустите — текст появится в поле ниже.");
  settings.hotkey = HotkeyChoice::rightOption;
  EXPECT_EQ(settings.hotkeyHint(), "Удерживайте правый\u00A0Alt и говорите");
  settings.hotkey = HotkeyChoice::rightCommand;
  settings.mode = ActivationMode::toggle;
  EXPECT_EQ(settings.hotkeyHint(), "Нажмите правый\u00A0Super, чтобы начать говорить");
  EXPECT_EQ(settings.practiceHint(), "Нажмите правый\u00A0Super и говорите. Нажмите ещё раз — текст появится в поле ниже.");
  // A key fn is the default key here, and the hints name the key in use.
  settings.hotkey = HotkeyChoice::fn;
  // The stored choice stays fn and only the key in use is replaced. The mode is still toggle from
  // above, hence the wording about pressing.
  EXPECT_EQ(settings.keyInUse(), HotkeyChoice::rightControl);
  EXPECT_EQ(settings.hotkeyHint(), "Нажмите правый\u00A0Ctrl, чтобы начать говорить");
  // Russian needs another case ending after "pressing", so the plain key name cannot be reused
  // there; the English form further down has no such change.
  EXPECT_EQ(keyNameAfterPressing(settings.keyInUse()), "правого\u00A0Ctrl");

  // Texts are composed when asked for, so the same settings object answers in English from here
  // on.
  testing::LanguageGuard english(UiLanguage::en);
  EXPECT_EQ(settings.hotkeyHint(), "Press right\u00A0Ctrl to start talking");
  EXPECT_EQ(keyNameAfterPressing(HotkeyChoice::rightCommand), "right\u00A0Super");
  settings.hotkey = HotkeyChoice::rightOption;
  // The mode is still toggle, yet the hint says to release: the argument alone decides.
  EXPECT_EQ(settings.finishHint(false), "Release right\u00A0Alt to insert");
}

// A title starts with a capital and stands alone, while a key name is lower case with a no-break
// space, ready to sit inside a sentence.
TEST(SettingValues, TextsAndStringValues) {
  EXPECT_EQ(title(HotkeyChoice::rightOption), "Правый Alt");
  EXPECT_EQ(title(HotkeyChoice::rightControl), "Правый Ctrl");
  EXPECT_EQ(rawValue(HotkeyChoice::rightControl), "rightControl");
  EXPECT_EQ(hotkeyTrigger(HotkeyChoice::rightOption), HotkeyTrigger::rightOption());
  EXPECT_EQ(hotkeyTrigger(HotkeyChoice::rightCommand), HotkeyTrigger::rightCommand());
  // Two choices share this trigger, so a trigger cannot be turned back into the choice that was
  // stored.
  EXPECT_EQ(hotkeyTrigger(HotkeyChoice::fn), HotkeyTrigger::rightControl()) << "the key in use";
  EXPECT_EQ(keyName(HotkeyChoice::rightCommand), "правый\u00A0Super");
  EXPECT_EQ(id(HistoryRetention::sevenDays), "sevenDays");
  EXPECT_EQ(title(HistoryRetention::off), "Не хранить");
  // Settings are stored under these names, so each listed case has to come back from its own
  // string as the same value.
  for (HotkeyChoice choice : HotkeyChoices::allCases) EXPECT_EQ(hotkeyChoice(rawValue(choice)), choice);
  for (ActivationMode mode : ActivationModes::allCases) EXPECT_EQ(activationMode(rawValue(mode)), mode);
  for (AppTheme theme : AppThemes::allCases) EXPECT_EQ(appTheme(rawValue(theme)), theme);
  // The parser reports an unknown name as an empty result; it is the settings reader that turns
  // the same name into a failed read.
  EXPECT_EQ(hotkeyChoice("leftOption"), std::nullopt);
  testing::LanguageGuard english(UiLanguage::en);
  EXPECT_EQ(title(HotkeyChoice::fn), "fn");
  // The name is that of the choice itself; replacing fn by the key in use is left to keyInUse.
  EXPECT_EQ(keyName(HotkeyChoice::fn), "fn");
}

}  // namespace
}  // namespace tovik::app
