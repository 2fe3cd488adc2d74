/*
 * Checks what AppViewModel announces, stores and forwards when it is launched from a given record
 * and then changed, and which texts and answers it derives from its state. A table of cases runs
 * through one loop: prepare the domain, launch, compare the events, act, compare again, inspect
 * the result. The later tests put a real FileDefaults on a temporary file under the view model,
 * since they depend on the file being unreadable, returning or refusing writes. They open a fresh
 * FileDefaults on the same path to see what has reached the disk. The event lists are exact and
 * ordered, so a new write or notification at launch changes many expectations at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/model/AppViewModel.h"
#include "platform/defaults/FileDefaults.h"
#include "tests/app/model/LanguageGuard.h"
#include "tests/app/model/ViewModelHarness.h"

namespace tovik::app {
namespace {

using testing::ViewModelHarness;
using Events = std::vector<std::string>;
using namespace std::chrono_literals;

constexpr const char* kSettings = AppSettings::defaultsKey;
constexpr const char* kLaunchFlag = StoredAppSettings::launchAtLoginFlag;
constexpr const char* kLanguagesFlag = StoredAppSettings::languagesFlag;

// A launch that finds a complete, current record: nothing is written.
const Events kQuietLaunch = {"theme:system", "backend:attach"};

// The same text the view model stores, so a stored record can be compared as a plain string.
std::string text(const AppSettings& settings) { return settings.toJson().dump(); }

// The domain holds the record as a JSON string which itself contains a JSON document, hence the
// parse after `get`. The record must exist: the optional is dereferenced unchecked.
AppSettings storedSettings(const Defaults& domain, const std::vector<std::string>& preferred) {
  return AppSettings::fromJson(nlohmann::json::parse(domain.value(kSettings)->get<std::string>()), preferred);
}

// Puts a record into the domain as an earlier run left it (no events).
void store(ViewModelHarness& harness, const AppSettings& settings, bool launchFlag = true, bool languagesFlag = true) {
  // Writes to the inner domain, which bypasses the recording and so leaves no "write:" events. An
  // argument of false leaves the flag absent instead of storing false, and absence is what
  // triggers a migration.
  harness.domain.inner.stored[kSettings] = text(settings);
  if (launchFlag) harness.domain.inner.stored[kLaunchFlag] = true;
  if (languagesFlag) harness.domain.inner.stored[kLanguagesFlag] = true;
}

AppSettings defaultsOf(const ViewModelHarness& harness) { return AppSettings::defaults(harness.preferred); }

// Just enough for an undo notice. The entry id is random on each call, so two results are not
// interchangeable.
LearnedWord learned() {
  return LearnedWord{CorrectionCandidate("кубер", "Kubernetes", false), VocabularyLearnChange::createdEntry(Uuid::random())};
}

// What the state tells its observers and does around it, from the stored record at launch to
// the engine's and the views' writes.
TEST(AppViewModelState, EdgeCases) {
  // One scenario for the loop at the end of the test. An empty `arrange`, `act` or `check` is
  // skipped, and without an `act` the `after` list is not compared at all.
  struct Case {
    const char* name;
    std::function<void(ViewModelHarness&)> arrange;  // the domain before launch
    Events launch;
    std::function<void(ViewModelHarness&, AppViewModel&)> act;
    Events after;
    // Has a default so that a case judged by its events alone can leave it off.
    std::function<void(ViewModelHarness&, AppViewModel&)> check = {};
  };
  // The record and both flags are present, which is the condition for `kQuietLaunch`.
  const auto completeRecord = [](ViewModelHarness& h) { store(h, defaultsOf(h)); };

  const Case cases[] = {
      {"an equal dictation state clears the notice and tells no one of the state", completeRecord, kQuietLaunch,
       [](ViewModelHarness& h, AppViewModel& vm) {
         // The state comes first and the notice second, since assigning a state clears the notice.
         vm.dictationState.set(DictationState::error("Нет сети"));
         vm.hudNoticeAction.set(HUDNoticeAction::undo(learned()));
         vm.hudNoticeCountdown.set(UndoCountdown(2.5, h.clock.wallNow()));
         vm.hudNoticeHovered.set(true);
         h.take();
         // Equal to the current state, so "dictationState" is absent from the expected events,
         // while the three notice members are reset and announced.
         vm.dictationState.set(DictationState::error("Нет сети"));
       },
       {"hudNoticeAction", "hudNoticeCountdown", "hudNoticeHovered"},
       [](ViewModelHarness&, AppViewModel& vm) {
         EXPECT_EQ(vm.hudNoticeAction.get(), std::nullopt);
         EXPECT_EQ(vm.hudNoticeCountdown.get(), std::nullopt);
         EXPECT_FALSE(vm.hudNoticeHovered.get());
       }},
      {"an equal dictation state with no notice changes nothing", completeRecord, kQuietLaunch,
       [](ViewModelHarness&, AppViewModel& vm) { vm.dictationState.set(DictationState::idle()); }, {}},
      {"hovering without a notice countdown changes nothing else", completeRecord, kQuietLaunch,
       [](ViewModelHarness&, AppViewModel& vm) { vm.hudNoticeHovered.set(true); }, {"hudNoticeHovered"}},
      {"two seconds of hover move the notice's deadline two seconds", completeRecord, kQuietLaunch,
       [](ViewModelHarness& h, AppViewModel& vm) {
         // The deadline starts 2.5 s after the clock's start. Hovering stops the countdown with
         // 2.5 s left, and leaving at second 2 starts it again from there, so the deadline becomes
         // 2 + 2.5 = 4.5 s and 2.5 s remain.
         vm.hudNoticeCountdown.set(UndoCountdown(2.5, h.clock.wallNow()));
         h.take();
         vm.hudNoticeHovered.set(true);
         h.clock.advance(2);
         // Entering and leaving each replace the countdown, which is why "hudNoticeCountdown"
         // follows both hover events.
         vm.hudNoticeHovered.set(false);
       },
       {"hudNoticeHovered", "hudNoticeCountdown", "hudNoticeHovered", "hudNoticeCountdown"},
       [](ViewModelHarness& h, AppViewModel& vm) {
         ASSERT_TRUE(vm.hudNoticeCountdown.get());
         EXPECT_EQ(vm.hudNoticeCountdown.get()->deadline, VirtualClock::defaultWallStart() + 4500ms);
         EXPECT_DOUBLE_EQ(vm.hudNoticeCountdown.get()->remaining(h.clock.wallNow()), 2.5);
       }},
      {"60 levels keep the last 48, oldest first; an equal level still appends", completeRecord, kQuietLaunch,
       [](ViewModelHarness&, AppViewModel& vm) {
         for (int level = 1; level <= 60; ++level) vm.audioLevel.set(static_cast<float>(level));
         // Equal to the last level, so "audioLevel" is not announced, but the history gains an
         // entry.
         vm.audioLevel.set(60);
       },
       [] {
         // Two events for each of the 60 distinct levels and one for the repeated level, 121 in
         // all.
         Events events;
         for (int level = 1; level <= 60; ++level) {
           events.push_back("audioLevel");
           events.push_back("audioLevelHistory");
         }
         events.push_back("audioLevelHistory");
         return events;
       }(),
       [](ViewModelHarness&, AppViewModel& vm) {
         // 61 levels were appended and 48 are kept: 14 to 60 are 47 values, and the repeated 60 is
         // the 48th. Levels 1 to 13 have dropped out.
         std::vector<float> expected;
         for (int level = 14; level <= 60; ++level) expected.push_back(static_cast<float>(level));
         expected.push_back(60);
         EXPECT_EQ(vm.audioLevelHistory.get(), expected);
       }},
      {"an equal settings record: no write, backend call, theme or statistics switch", completeRecord, kQuietLaunch,
       [](ViewModelHarness&, AppViewModel& vm) { vm.settings.set(AppSettings(vm.settings.get())); }, {}},
      {"the theme alone: the theme, a write and the backend, not the statistics", completeRecord, kQuietLaunch,
       [](ViewModelHarness&, AppViewModel& vm) {
         // Changes one field of a copy and assigns the whole record. The theme takes effect before
         // the write, and the backend is told last, when the record is already stored.
         AppSettings settings = vm.settings.get();
         settings.theme = AppTheme::dark;
         vm.settings.set(settings);
       },
       {"settings", "theme:dark", "write:TovikSettings", "backend:settingsDidChange"},
       [](ViewModelHarness& h, AppViewModel& vm) { EXPECT_EQ(storedSettings(h.domain, h.preferred), vm.settings.get()); }},
      {"the sharing choice alone switches the statistics", completeRecord, kQuietLaunch,
       [](ViewModelHarness&, AppViewModel& vm) {
         // `edit` changes the record in place and causes the same chain of events as assigning a
         // changed copy. The statistics switch stands where the theme does in the case above.
         vm.settings.edit([](AppSettings& settings) { settings.shareUsageStatistics = true; });
       },
       {"settings", "stats:on", "write:TovikSettings", "backend:settingsDidChange"},
       [](ViewModelHarness& h, AppViewModel&) { EXPECT_TRUE(h.telemetry.isEnabled()); }},
      {"a changed vocabulary goes to the backend, an equal one nowhere", completeRecord, kQuietLaunch,
       [](ViewModelHarness&, AppViewModel& vm) {
         // Kept in a variable because both assignments need the same row id; a second random id
         // would make the lists unequal.
         std::vector<VocabularyRow> rows{VocabularyRow{Uuid::random(), "Kubernetes", {"кубер"}}};
         vm.vocabulary.set(rows);
         // Assigning an equal list is silent, whereas `updateVocabulary` with an unchanged row
         // still announces the list.
         vm.vocabulary.set(rows);
       },
       {"vocabulary", "backend:vocabularyDidChange 1"}},
      {"every assignment of the onboarding flag is stored", completeRecord, kQuietLaunch,
       [](ViewModelHarness&, AppViewModel& vm) {
         // The flag is already false, so this assignment is stored without an observer event. The
         // next one changes it, and then the event comes before the write.
         vm.hasCompletedOnboarding.set(false);
         vm.hasCompletedOnboarding.set(true);
       },
       {"write:TovikHasCompletedOnboarding", "hasCompletedOnboarding", "write:TovikHasCompletedOnboarding"},
       [](ViewModelHarness& h, AppViewModel&) {
         EXPECT_EQ(h.domain.value(AppViewModel::completedOnboardingKey), nlohmann::json(true));
       }},
      {"no stored settings: both flags, the defaults, and no record until a change", {},
       {"write:TovikMigratedLaunchAtLoginOn", "write:TovikMigratedLanguageToAuto", "theme:system", "backend:attach"},
       [](ViewModelHarness& h, AppViewModel& vm) {
         EXPECT_EQ(vm.settings.get(), defaultsOf(h));
         // The launch stores the two flags but not the defaults; the record first appears with the
         // edit below.
         EXPECT_FALSE(h.domain.contains(kSettings));
         vm.settings.edit([](AppSettings& settings) { settings.soundsEnabled = false; });
       },
       {"settings", "write:TovikSettings", "backend:settingsDidChange"},
       [](ViewModelHarness& h, AppViewModel& vm) {
         EXPECT_EQ(h.domain.value(kLaunchFlag), nlohmann::json(true));
         EXPECT_EQ(h.domain.value(kLanguagesFlag), nlohmann::json(true));
         // Compared with a JSON string, not an object: the record is stored as text.
         EXPECT_EQ(h.domain.value(kSettings), nlohmann::json(text(vm.settings.get())));
       }},
      {"launch at login off without its flag: switched on and stored; with the flag it stays off",
       [](ViewModelHarness& h) {
         // Without its flag, a stored "off" is switched on once. The flag is stored with that, so
         // an "off" chosen afterwards is respected.
         AppSettings settings = defaultsOf(h);
         settings.launchAtLogin = false;
         store(h, settings, false, true);
       },
       {"write:TovikMigratedLaunchAtLoginOn", "write:TovikSettings", "theme:system", "backend:attach"},
       [](ViewModelHarness&, AppViewModel& vm) {
         EXPECT_TRUE(vm.settings.get().launchAtLogin);
         vm.settings.edit([](AppSettings& settings) { settings.launchAtLogin = false; });
       },
       {"settings", "write:TovikSettings", "backend:settingsDidChange"},
       [](ViewModelHarness& h, AppViewModel&) {
         // A second launch on the same domain. It now finds the flag, so the choice made in `act`
         // must survive.
         auto next = AppViewModel::make(h.environment(h.domain), nullptr);
         EXPECT_FALSE(next->settings.get().launchAtLogin);
       }},
      {"a record without \"languages\" is stored back once in the current form",
       [](ViewModelHarness& h) {
         // `store` supplies the flags, and then its record is replaced by a short one. The order
         // matters, because `store` would overwrite the short record.
         store(h, defaultsOf(h));
         h.domain.inner.stored[kSettings] = R"({"hotkey":"rightCommand","mode":"toggle"})";
       },
       {"write:TovikSettings", "theme:system", "backend:attach"}, {}, {},
       [](ViewModelHarness& h, AppViewModel& vm) {
         EXPECT_EQ(vm.settings.get().hotkey, HotkeyChoice::rightCommand);
         EXPECT_EQ(vm.settings.get().mode, ActivationMode::toggle);
         // The two values from the short record have survived, and the stored text is now the
         // complete record with the remaining fields filled in.
         EXPECT_EQ(h.domain.value(kSettings), nlohmann::json(text(vm.settings.get())));
       }},
      {"a Russian-only record without the languages flag is widened as an automatic choice",
       [](ViewModelHarness& h) {
         // Without the languages flag, a record with Russian alone is read as the old automatic
         // choice and not as a wish for Russian only.
         AppSettings settings = defaultsOf(h);
         settings.languages = {DictationLanguage::ru};
         settings.language = DictationLanguage::ru;
         store(h, settings, true, false);
       },
       {"write:TovikMigratedLanguageToAuto", "write:TovikSettings", "theme:system", "backend:attach"}, {}, {},
       [](ViewModelHarness& h, AppViewModel& vm) {
         // Computed from the harness's preferred languages, so the expectation follows them
         // instead of fixing a list.
         const auto widened = DictationLanguages::migrate(DictationLanguage::automatic, h.preferred);
         EXPECT_EQ(vm.settings.get().languages, widened);
         // The older single `language` field is derived from the widened list, so the two stay in
         // step.
         EXPECT_EQ(vm.settings.get().language, DictationLanguages::legacyValue(widened));
         EXPECT_EQ(storedSettings(h.domain, h.preferred).languages, widened);
       }},
      {"a stored dictation key fn loads as the default key, once, with one log line",
       [](ViewModelHarness& h) {
         AppSettings settings = defaultsOf(h);
         settings.hotkey = HotkeyChoice::fn;
         store(h, settings);
       },
       {"write:TovikSettings", "theme:system", "backend:attach"}, {}, {},
       [](ViewModelHarness& h, AppViewModel&) {
         const HotkeyChoice linuxDefault = AppSettings::defaults({}).hotkey;
         // Guards the checks below: if the default were fn itself, they would pass without any
         // replacement having been made.
         EXPECT_NE(linuxDefault, HotkeyChoice::fn);
         EXPECT_EQ(h.viewModel->settings.get().hotkey, linuxDefault);
         EXPECT_EQ(storedSettings(h.domain, h.preferred).hotkey, linuxDefault);
         ASSERT_EQ(h.logLines.size(), 1u);
         EXPECT_NE(h.logLines[0].find("fn"), std::string::npos);
         // Clears what the checks so far may have recorded, so the comparison below covers the
         // second launch alone.
         h.events.clear();
         auto next = AppViewModel::make(h.environment(h.domain), nullptr);
         // There is no "backend:attach" because this view model is made without a backend.
         EXPECT_EQ(h.events, Events{"theme:system"}) << "the next launch writes nothing";
         // Still one line in total: the replaced key was stored, so the second launch had nothing
         // left to replace.
         EXPECT_EQ(h.logLines.size(), 1u);
       }},
      {"a stored dark theme is put into effect at launch",
       [](ViewModelHarness& h) {
         AppSettings settings = defaultsOf(h);
         // No observer event or write is expected for this at launch; the theme is applied from
         // the loaded record before the backend is attached.
         settings.theme = AppTheme::dark;
         store(h, settings);
       },
       {"theme:dark", "backend:attach"}, {}, {}},
  };

  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A new harness per case, so that the domain, clock, log and events of one case cannot reach
    // the next.
    ViewModelHarness harness;
    if (test.arrange) test.arrange(harness);
    auto viewModel = harness.launch();
    EXPECT_EQ(harness.take(), test.launch);
    if (test.act) {
      test.act(harness, *viewModel);
      // Runs queued work before the comparison, so that effects arriving late are counted as well.
      harness.executor.runUntilIdle();
      EXPECT_EQ(harness.take(), test.after);
    }
    if (test.check) test.check(harness, *viewModel);
  }
}

// The statuses and the other values derived from tracked members.
TEST(AppViewModelState, DerivedValues) {
  ViewModelHarness harness;
  store(harness, defaultsOf(harness));
  auto vm = harness.launch();
  const AppSettings& settings = vm->settings.get();

  struct Status {
    DictationState state;
    ASRReadiness readiness;
    std::string text;
    std::string detail;
  };
  // The dictation state decides the text, and the readiness is consulted in the idle state: the
  // error row shows its own text and the hotkey hint although the readiness is "preparing". While
  // recording, the detail is the finish hint for the same flag. The "%@" in the error must come
  // through unchanged and not be treated as a format.
  const Status statuses[] = {
      {DictationState::recording(false), ASRReadiness::ready(), "Слушаю…", settings.finishHint(false)},
      {DictationState::recording(true), ASRReadiness::ready(), "Слушаю…", settings.finishHint(true)},
      {DictationState::transcribing(), ASRReadiness::ready(), "Распознаю…", settings.hotkeyHint()},
      {DictationState::cleaning(), ASRReadiness::ready(), "Привожу в порядок…", settings.hotkeyHint()},
      {DictationState::inserting(), ASRReadiness::ready(), "Вставляю…", settings.hotkeyHint()},
      {DictationState::cancelled(), ASRReadiness::ready(), "Запись отменена", settings.hotkeyHint()},
      {DictationState::error("Текст %@ как есть"), ASRReadiness::preparing(false), "Текст %@ как есть", settings.hotkeyHint()},
      {DictationState::idle(), ASRReadiness::ready(), ASRReadiness::ready().title(), settings.hotkeyHint()},
      {DictationState::idle(), ASRReadiness::preparing(false), ASRReadiness::preparing(false).title(),
       *ASRReadiness::preparing(false).detail()},
  };
  for (const Status& status : statuses) {
    SCOPED_TRACE(status.text);
    vm->dictationState.set(status.state);
    vm->asrReadiness.set(status.readiness);
    EXPECT_EQ(vm->statusText(), status.text);
    EXPECT_EQ(vm->statusDetail(), status.detail);
  }
  {
    // The same view model now answers in English, so `statusText` is worked out at the call and
    // not kept from an earlier language. The block confines the guard to these checks.
    testing::LanguageGuard english(UiLanguage::en);
    const std::pair<DictationState, const char*> english_[] = {
        {DictationState::recording(false), "Listening…"}, {DictationState::transcribing(), "Recognising…"},
        {DictationState::cleaning(), "Tidying up…"},       {DictationState::inserting(), "Inserting…"},
        {DictationState::cancelled(), "Recording cancelled"}};
    for (const auto& [state, expected] : english_) {
      vm->dictationState.set(state);
      EXPECT_EQ(vm->statusText(), expected);
    }
  }

  // Models.
  EXPECT_FALSE(vm->hasInstalledASRModel());
  EXPECT_FALSE(vm->isDownloadingAnyModel());
  // A row that is still downloading counts for the second question but not as installed.
  vm->models.set({ModelRow{"a", "A", 1, ModelStatus::downloading(0.5), false, std::nullopt},
                  ModelRow{"b", "B", 1, ModelStatus::notInstalled(), false, std::nullopt}});
  EXPECT_FALSE(vm->hasInstalledASRModel());
  EXPECT_TRUE(vm->isDownloadingAnyModel());
  // One installed row is enough, even while the other one is still downloading.
  vm->models.edit([](std::vector<ModelRow>& rows) { rows[1].status = ModelStatus::installed(); });
  EXPECT_TRUE(vm->hasInstalledASRModel());

  // The version: the information table's, with the build number only when the build names one
  // (a made-up "(0)" would read as a real build).
  struct VersionCase {
    nlohmann::json keys;
    std::string shown;
  };
  // The build number is shown when it is non-empty text: the number 118 and the empty string are
  // both left out, and "118" gives "1.4.2 (118)". With no keys at all the version falls back to
  // "0.0".
  for (const VersionCase& c : {VersionCase{nlohmann::json::object(), "0.0"},
                               VersionCase{{{BuildInfo::versionKey, "1.4.2"}, {BuildInfo::buildKey, "118"}}, "1.4.2 (118)"},
                               VersionCase{{{BuildInfo::versionKey, "1.4.2"}, {BuildInfo::buildKey, 118}}, "1.4.2"},
                               VersionCase{{{BuildInfo::versionKey, "1.4.2"}, {BuildInfo::buildKey, ""}}, "1.4.2"},
                               VersionCase{{{BuildInfo::versionKey, "1.4.2"}}, "1.4.2"}}) {
    harness.informationKeys = c.keys;
    EXPECT_EQ(AppViewModel::make(harness.environment(harness.domain), nullptr)->appVersion(), c.shown) << c.keys.dump();
  }

  // The Fn key needs freeing only when it is the key and is known to be bound.
  struct Fn {
    HotkeyChoice key;
    // Empty means that the state is not known, and then the user is not asked to free anything.
    std::optional<bool> free;
    bool needsFreeing;
  };
  const Fn fnCases[] = {{HotkeyChoice::fn, false, true},
                        {HotkeyChoice::fn, true, false},
                        {HotkeyChoice::fn, std::nullopt, false},
                        {HotkeyChoice::rightOption, false, false},
                        {HotkeyChoice::rightCommand, std::nullopt, false}};
  for (const Fn& test : fnCases) {
    // Choosing fn in a running view model stays in effect, as the first row needs; it is at launch
    // that a stored fn is replaced by the default key.
    vm->settings.edit([&](AppSettings& edited) { edited.hotkey = test.key; });
    vm->fnKeyIsFree.set(test.free);
    EXPECT_EQ(vm->fnKeyNeedsFreeing(), test.needsFreeing) << rawValue(test.key);
  }
}

// A record a later version wrote (an unknown key value) gives the defaults in memory; the
// first change keeps the original aside before storing the new record.
TEST(AppViewModelState, UndecodableSettingsAreSetAsideBeforeTheFirstChangeReplacesThem) {
  ViewModelHarness harness;
  const auto file = harness.temp / "defaults.json";
  // Neither "leftFn" nor "both" is a value this reader knows, so the record as a whole is rejected
  // and not read in part.
  const std::string later = R"({"hotkey":"leftFn","mode":"both","languages":["ru"]})";
  {
    // The block ends this object before the next one opens the file, so the view model works from
    // what was saved and not from shared memory.
    FileDefaults defaults(file, harness.clock);
    defaults.set(kSettings, later);
  }
  FileDefaults defaults(file, harness.clock);
  auto vm = harness.launch(&defaults);
  EXPECT_EQ(vm->settings.get(), defaultsOf(harness));
  EXPECT_EQ(defaults.value(kSettings), nlohmann::json(later)) << "kept untouched until a change";
  // The launch neither logs nor moves the record; both happen with the first change.
  EXPECT_TRUE(harness.logLines.empty());

  vm->settings.edit([](AppSettings& settings) { settings.mode = ActivationMode::toggle; });
  // By now the stored record is this run's own, so the second change replaces it without keeping a
  // copy.
  vm->settings.edit([](AppSettings& settings) { settings.soundsEnabled = false; });

  FileDefaults reread(file, harness.clock);
  // The stamp comes from the virtual clock, which has not moved, so the key can be predicted. A
  // second copy would get the same stamp, and the test looks for it under the suffix "-2".
  const std::string asideKey = std::string(kSettings) + ".corrupt-" + IsoDate::fileStamp(harness.clock.wallNow());
  EXPECT_EQ(reread.value(asideKey), nlohmann::json(later));
  EXPECT_EQ(reread.value(asideKey + "-2"), std::nullopt) << "set aside once";
  const std::string stored = reread.value(kSettings)->get<std::string>();
  EXPECT_EQ(stored, text(vm->settings.get()));
  // Stored as text, the record keeps its own key order through the domain's sorted file.
  EXPECT_LT(stored.find("\"hotkey\""), stored.find("\"mode\""));
  // Sorted keys would put "language" before "mode" and "llmCleanupEnabled" before "microphone", so
  // these two comparisons fail if the record is stored as a sorted object. The closing quote in
  // the search keeps "language" from matching "languages".
  EXPECT_LT(stored.find("\"mode\""), stored.find("\"language\""));
  EXPECT_LT(stored.find("\"microphone\""), stored.find("\"llmCleanupEnabled\""));
  ASSERT_EQ(harness.logLines.size(), 1u);
  EXPECT_NE(harness.logLines[0].find(asideKey), std::string::npos);
}

// A start that could not read the preferences file shows the defaults. When the file reads
// again and another key's write brings the user's record in, the user's next change must not
// replace that record (which this run never showed) without keeping it: it is set aside once,
// and the record this run writes after it is replaced as usual.
TEST(AppViewModelState, ARecordThatReturnsWithThePreferencesFileIsKeptBeforeAChangeReplacesIt) {
  ViewModelHarness harness;
  const auto file = harness.temp / "Tovik" / "defaults.json";
  // Differs from the defaults in several fields, so that showing the defaults and keeping this
  // record can be told apart.
  AppSettings users = defaultsOf(harness);
  users.hotkey = HotkeyChoice::rightOption;
  users.theme = AppTheme::dark;
  users.soundsEnabled = false;
  {
    FileDefaults defaults(file, harness.clock);
    defaults.set(kSettings, text(users));
    defaults.set(kLaunchFlag, true);
    defaults.set(kLanguagesFlag, true);
  }
  // Something that is not a file stands at the name while the program starts.
  const auto saved = harness.temp / "defaults.json.saved";
  // The real file is moved away and a directory with a child takes its name. It cannot be read as
  // a file, nor can a file be renamed over it.
  std::filesystem::rename(file, saved);
  std::filesystem::create_directories(file / "inside");
  // The callback discards its messages, so they do not add to the log lines counted at the end.
  FileDefaults defaults(file, harness.clock, [](const std::string&) {});
  auto vm = harness.launch(&defaults);
  EXPECT_EQ(vm->settings.get(), defaultsOf(harness)) << "the run starts from the defaults";

  // The directory has to go first, since renaming the saved file onto it would fail.
  std::filesystem::remove_all(file);
  std::filesystem::rename(saved, file);
  vm->hasCompletedOnboarding.set(true);  // another key's write reads the file
  // Read through a new object, so this is the state on disk: the write of the other key has kept
  // the user's record instead of replacing the file with the start's empty view of it.
  EXPECT_EQ(FileDefaults(file, harness.clock).value(kSettings), nlohmann::json(text(users)));

  // Finds a stored record that this run neither showed nor wrote, so a copy is made before the new
  // one is stored.
  vm->settings.edit([](AppSettings& settings) { settings.mode = ActivationMode::toggle; });
  vm->settings.edit([](AppSettings& settings) { settings.cleanupEnabled = false; });

  FileDefaults reread(file, harness.clock);
  // The suffix differs from ".corrupt-" because this record can be decoded; it was merely never
  // loaded by this run.
  const std::string asideKey = std::string(kSettings) + ".replaced-" + IsoDate::fileStamp(harness.clock.wallNow());
  EXPECT_EQ(reread.value(asideKey), nlohmann::json(text(users))) << "the user's record is kept";
  EXPECT_EQ(reread.value(asideKey + "-2"), std::nullopt) << "kept once: the run's own record is not";
  EXPECT_EQ(reread.value(kSettings), nlohmann::json(text(vm->settings.get())));
  // The flag written in between must survive the copy and both settings writes.
  EXPECT_EQ(reread.value(AppViewModel::completedOnboardingKey), nlohmann::json(true));
  ASSERT_EQ(harness.logLines.size(), 1u);
  EXPECT_NE(harness.logLines[0].find(asideKey), std::string::npos) << harness.logLines[0];
}

// Settings that cannot be saved (something that is not a file stands at the preferences file's
// name) are listed for the settings window once, whatever else fails to save meanwhile, and
// taken off by the first save that happens, which stores what the user changed meanwhile.
TEST(AppViewModelState, SettingsThatCannotBeSavedAreListedOnceWhileTheFailureLasts) {
  ViewModelHarness harness;
  const auto file = harness.temp / "Tovik" / "defaults.json";
  // Blocks the name before the first launch, so saves fail from the start. Creating the child also
  // creates the parent folder, which means the folder itself is not what stands in the way.
  std::filesystem::create_directories(file / "inside");
  FileDefaults defaults(file, harness.clock, [](const std::string&) {});
  auto vm = harness.launch(&defaults);
  // With no record in reach, the launch sets its two migration flags. These cannot be saved
  // either, but they are not changes made by the user, so nothing is listed.
  EXPECT_TRUE(vm->unsavedChanges.get().empty()) << "the start changed nothing of the user's";
  // Counts the announcements since the previous call and discards the other events with them, so
  // each call covers its own stretch of the test.
  const auto told = [&harness] {
    const Events events = harness.take();
    return std::count(events.begin(), events.end(), "unsavedChanges");
  };
  // Called for its side effect: it drains the launch events.
  told();

  vm->settings.edit([](AppSettings& settings) { settings.mode = ActivationMode::toggle; });
  EXPECT_TRUE(vm->unsavedChanges.get().lists(UnsavedChanges::Store::settings));
  // The message names the folder, not the file.
  EXPECT_NE(vm->unsavedChanges.get().message().find((harness.temp / "Tovik").string()), std::string::npos)
      << vm->unsavedChanges.get().message();
  EXPECT_EQ(told(), 1);
  // Three more saves fail here, for three different keys, and the list stays as it is, so
  // observers are not told again.
  vm->hasCompletedOnboarding.set(true);
  vm->setInterfaceLanguage(InterfaceLanguage::en);
  vm->settings.edit([](AppSettings& settings) { settings.soundsEnabled = false; });
  EXPECT_EQ(told(), 0) << "the failure is told once while it lasts";

  std::filesystem::remove_all(file);
  // The whole record is stored, not just this field, so the two changes that failed earlier reach
  // the disk with it.
  vm->settings.edit([](AppSettings& settings) { settings.cleanupEnabled = false; });
  EXPECT_TRUE(vm->unsavedChanges.get().empty());
  EXPECT_EQ(told(), 1);
  // A fresh object reads the file; the view model's own `defaults` might answer from memory and
  // hide a failed save.
  const AppSettings stored = storedSettings(FileDefaults(file, harness.clock), harness.preferred);
  EXPECT_EQ(stored.mode, ActivationMode::toggle);
  EXPECT_FALSE(stored.soundsEnabled);
  EXPECT_FALSE(stored.cleanupEnabled);
}

// The settings window's sentence names each failing store's folder once, in the order the
// failures began; a store saved again leaves it.
TEST(UnsavedChangesTest, TheSentenceNamesEachFolderOnce) {
  UnsavedChanges unsaved;
  EXPECT_EQ(unsaved.message(), "");
  // `fail` returns true when the store is newly listed and false when it is already there, which
  // lets a caller announce a failure once.
  EXPECT_TRUE(unsaved.fail(UnsavedChanges::Store::history, "/d"));
  EXPECT_FALSE(unsaved.fail(UnsavedChanges::Store::history, "/d"));
  EXPECT_TRUE(unsaved.fail(UnsavedChanges::Store::settings, "/c"));
  EXPECT_TRUE(unsaved.fail(UnsavedChanges::Store::vocabulary, "/d"));
  const std::string start = "Изменения не сохраняются: Tovik не может записать в ";
  const std::string end =
      ". Проверьте, что папка доступна для записи и на диске есть место, — иначе изменения пропадут при выходе.";
  // Three stores fail in two folders. History came first with /d, settings added /c, and
  // vocabulary's /d is already named, so the sentence says "/d, /c".
  EXPECT_EQ(unsaved.message(), start + "/d, /c" + end);
  EXPECT_TRUE(unsaved.saved(UnsavedChanges::Store::history));
  EXPECT_FALSE(unsaved.saved(UnsavedChanges::Store::history));
  // With history gone, the remaining failures are settings in /c and then vocabulary in /d. The
  // order is taken from those, so /d moves behind /c although it failed first.
  EXPECT_EQ(unsaved.message(), start + "/c, /d" + end);
  unsaved.saved(UnsavedChanges::Store::settings);
  unsaved.saved(UnsavedChanges::Store::vocabulary);
  EXPECT_TRUE(unsaved.empty());
}

// A fallback (a QA run's copy of the user's record) is not the run's to keep: nothing is set
// aside, and the user's record is never written.
TEST(AppViewModelState, AnUndecodableFallbackIsNotSetAside) {
  ViewModelHarness harness;
  // Placed in the fallback layer, so it can be read but does not belong to the stored entries.
  harness.domain.inner.fallbacks[kSettings] = R"({"hotkey":"leftFn"})";
  auto vm = harness.launch();
  vm->settings.edit([](AppSettings& settings) { settings.soundsEnabled = false; });
  // A record set aside would make a fourth entry.
  EXPECT_EQ(harness.domain.inner.stored.size(), 3u);  // the two flags and the new record
  // The newly stored record takes precedence over the fallback, which is still there underneath.
  EXPECT_EQ(harness.domain.value(kSettings), nlohmann::json(text(vm->settings.get())));
  EXPECT_TRUE(harness.logLines.empty());
}

}  // namespace
}  // namespace tovik::app
