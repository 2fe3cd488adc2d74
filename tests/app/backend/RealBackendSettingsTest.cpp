// The user's settings reaching the services, and the vocabulary page's list reaching the
// store and the cleaner.
#include "tests/app/backend/RealBackendFixture.h"

#include "app/backend/PassthroughCleaner.h"
#include "core/text/CleaningPipeline.h"

namespace tovik::app::testing {
namespace {

using Kind = DictationState::Kind;

// Launches a backend in a world of fakes, changes the user's settings or vocabulary through the
// view model, and checks what the services hold or how often a fake was called. A test takes its
// counts after the launch and compares them after the change, so the launch's own calls do not
// matter. Work that an edit posts runs on the world's executor, which has to be run before
// anything is expected of it.
class RealBackendSettings : public BackendTest {
 protected:
  // Runs the executor after the edit, so whatever the edit posted is done when this returns. Work
  // that waits for the clock or for the device queue is not covered: the microphone test drives
  // those itself.
  void change(const std::function<void(AppSettings&)>& edit) {
    world.model->settings.edit(edit);
    world.executor.runUntilIdle();
  }
  // Null when the controller's cleaner is of another type, as it is with the cleanup off, so tests
  // assert on it before use. The raw pointer does not keep the cleaner alive: ask again after a
  // change that may replace it.
  const CleaningPipeline* pipeline() {
    return dynamic_cast<const CleaningPipeline*>(world.controller().cleaner().get());
  }
};

// The settings are handed over twice, unchanged, while a recording runs. A backend that reapplied
// them blindly would show it in one of the counts, in a new monitor or in a lost recording.
TEST_F(RealBackendSettings, ApplyingTheSameSettingsAgainDoesNothingAgain) {
  world.launch();
  HotkeyMonitor* monitor = world.backend->hotkeyMonitor();
  ASSERT_NE(monitor, nullptr);
  const int registrations = world.hotKeys->registrations;
  const std::size_t taps = world.keyboard.taps.size();
  const int listings = world.listings;
  // A recording has to be under way, or the last expectation could not notice a needless cancel.
  world.key(true);
  ASSERT_EQ(world.state(), Kind::recording);

  // Called directly, because the subject is the hand-over of an equal value, not an edit of the
  // model.
  world.backend->settingsDidChange(world.model->settings.get());
  world.backend->settingsDidChange(world.model->settings.get());
  EXPECT_EQ(world.backend->hotkeyMonitor(), monitor) << "no second monitor";
  EXPECT_EQ(world.keyboard.taps.size(), taps) << "the running monitor is left alone";
  EXPECT_EQ(world.hotKeys->registrations, registrations) << "the registered shortcut is left alone";
  EXPECT_EQ(world.listings, listings) << "the microphone is not resolved again";
  EXPECT_EQ(world.state(), Kind::recording) << "nothing is cancelled";
}

// What counts is the configuration made from the settings, not the setting that was edited. Hold
// and toggle both give doubleTapEnabled = false, so going from one to the other changes nothing
// for the monitor and the recording lives on. The mode both gives true, so entering or leaving it
// cancels, and so does another trigger key.
TEST_F(RealBackendSettings, ChangingTheKeysConfigurationCancelsARecordingAndNothingElseDoes) {
  struct Case {
    const char* name;
    ActivationMode from;
    std::function<void(AppSettings&)> edit;
    bool cancels;
  };
  const Case cases[] = {
      {"hold to toggle", ActivationMode::hold, [](AppSettings& s) { s.mode = ActivationMode::toggle; }, false},
      {"toggle to hold", ActivationMode::toggle, [](AppSettings& s) { s.mode = ActivationMode::hold; }, false},
      {"hold to both", ActivationMode::hold, [](AppSettings& s) { s.mode = ActivationMode::both; }, true},
      {"both to toggle", ActivationMode::both, [](AppSettings& s) { s.mode = ActivationMode::toggle; }, true},
      {"another key", ActivationMode::both, [](AppSettings& s) { s.hotkey = HotkeyChoice::rightOption; }, true},
      {"the sounds", ActivationMode::both, [](AppSettings& s) { s.soundsEnabled = false; }, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A world for each case, since a cancelled recording or an edited mode would otherwise carry
    // over into the next one.
    BackendWorld fresh;
    fresh.installModel(ModelCatalog::defaultModelID);
    fresh.launch([&](AppSettings& settings) { settings.mode = test.from; });
    // The action goes straight to the monitor's callback, past the decider, so a recording begins
    // in the same way whatever the mode of the case.
    fresh.backend->hotkeyMonitor()->onAction(HotkeyAction::pressBegan);
    ASSERT_EQ(fresh.state(), Kind::recording);
    // Drops the lines so far, so that a "(settingsChanged)" found below was caused by the edit.
    fresh.takeLines();
    fresh.model->settings.edit(test.edit);
    fresh.executor.runUntilIdle();
    EXPECT_EQ(fresh.state() != Kind::recording, test.cancels);
    // Checked for all cases: the monitor must hold the current configuration whether or not the
    // recording was cancelled.
    EXPECT_EQ(fresh.backend->hotkeyMonitor()->configuration(),
              RealBackend::hotkeyConfiguration(fresh.model->settings.get()));
    if (test.cancels) {
      EXPECT_TRUE(fresh.loggedWith("(settingsChanged)")) << ::testing::PrintToString(fresh.lines);
    }
  }
}

// The mapping is a static function of the settings, so it needs no launched backend. The loop
// gives doubleTapEnabled false for hold, false for toggle and true for both, while the trigger and
// the four timings stay the same.
TEST(RealBackendHotkeyConfiguration, DoubleTapsOnlyInTheModeBothWithTheFixedTimings) {
  AppSettings settings = AppSettings::defaults({"en"});
  for (const ActivationMode mode : ActivationModes::allCases) {
    settings.mode = mode;
    settings.hotkey = HotkeyChoice::rightCommand;
    const HotkeyDecider::Configuration configuration = RealBackend::hotkeyConfiguration(settings);
    EXPECT_EQ(configuration.trigger, HotkeyTrigger::rightCommand());
    EXPECT_EQ(configuration.doubleTapEnabled, mode == ActivationMode::both);
    EXPECT_DOUBLE_EQ(configuration.tapMaxDuration, 0.3);
    EXPECT_DOUBLE_EQ(configuration.doubleTapWindow, 0.35);
    EXPECT_DOUBLE_EQ(configuration.chordCancelWindow, 0.5);
    EXPECT_DOUBLE_EQ(configuration.restartCooldown, 0.4);
  }
}

// The devices are listed late: after a change the clock must pass microphoneRefreshDelay and the
// device queue must run before the count can move. Each step therefore does both, also where no
// listing is expected, or a listing still waiting would be missed.
TEST_F(RealBackendSettings, AMicrophoneIsResolvedAgainOnlyWhenItsSettingChangesEvenJustItsName) {
  world.launch([](AppSettings& settings) { settings.microphone = MicrophoneSetting::device("usb-1", "USB Mic"); });
  const int listings = world.listings;
  change([](AppSettings& s) { s.soundsEnabled = false; });
  EXPECT_EQ(world.listings, listings);
  world.clock.advance(RealBackend::microphoneRefreshDelay);
  world.runDevices();
  EXPECT_EQ(world.listings, listings);
  // The identifier stays "usb-1" and only the name differs, which is enough to make the setting a
  // new value and to list the devices once more.
  change([](AppSettings& s) { s.microphone = MicrophoneSetting::device("usb-1", "USB Mic (renamed)"); });
  world.clock.advance(RealBackend::microphoneRefreshDelay);
  world.runDevices();
  EXPECT_EQ(world.listings, listings + 1);
  change([](AppSettings& s) { s.microphone = MicrophoneSetting::system(); });
  world.clock.advance(RealBackend::microphoneRefreshDelay);
  world.runDevices();
  EXPECT_EQ(world.listings, listings + 2);
}

// Three things hold back a call to the login item: an onboarding not completed, a QA run, and a
// value equal to the one handed over before. The table covers the first two at launch and the
// repeat after it; the rest walks one world through the onboarding's end.
TEST_F(RealBackendSettings, TheLoginItemIsTouchedOnlyAfterTheOnboardingOutsideQARunsAndOnlyForANewValue) {
  struct Case {
    const char* name;
    bool onboarded;
    bool qa;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"before the onboarding", false, false, {}},
      {"in a QA run", true, true, {}},
      {"after the onboarding", true, false, {"status", "register"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    BackendWorld fresh;
    // Both conditions are set before the launch, because the launch itself already hands the
    // settings over.
    fresh.defaults.set(AppViewModel::completedOnboardingKey, test.onboarded);
    fresh.qaRun = test.qa;
    fresh.launch([](AppSettings& settings) { settings.launchAtLogin = true; });
    EXPECT_EQ(fresh.loginItem->calls, test.calls);
    // The same value again: the list of calls must not grow, not even by a "status".
    fresh.backend->settingsDidChange(fresh.model->settings.get());
    EXPECT_EQ(fresh.loginItem->calls, test.calls) << "the value handed over already";
  }

  // The onboarding's end applies the settings: the first hand-over; a change after it.
  world.launch([](AppSettings& settings) { settings.launchAtLogin = true; });
  EXPECT_TRUE(world.loginItem->calls.empty());
  // The flag is set first, since the hand-over on the next line looks at it. The launch's refused
  // hand-over must not count as done, or this one would be skipped as a repeat.
  world.model->hasCompletedOnboarding.set(true);
  world.backend->settingsDidChange(world.model->settings.get());
  EXPECT_EQ(world.loginItem->calls, (std::vector<std::string>{"status", "register"}));
  change([](AppSettings& s) { s.launchAtLogin = false; });
  // A new value costs two calls, the status and then the change, so the list grows from two to
  // four.
  EXPECT_EQ(world.loginItem->calls, (std::vector<std::string>{"status", "register", "status", "unregister"}));
  change([](AppSettings& s) { s.soundsEnabled = false; });
  // A change of another setting leaves the four calls as they are.
  EXPECT_EQ(world.loginItem->calls.size(), 4u);
}

// A shortcut that is not registered is tried again whenever settings are applied, even if the edit
// was about the sounds; one that is registered is skipped. So the log line comes once at launch
// and once more with the first change.
TEST_F(RealBackendSettings, ATakenPasteLastShortcutIsTriedAndLoggedAtEveryApplication) {
  world.hotKeys->taken = true;
  world.launch();
  EXPECT_EQ(world.count("I Paste-last shortcut is taken by another app"), 1u);
  change([](AppSettings& s) { s.soundsEnabled = false; });
  EXPECT_EQ(world.count("I Paste-last shortcut is taken by another app"), 2u);
  EXPECT_FALSE(world.backend->pasteLastShortcut()->isRegistered());

  // With the shortcut free again, the next unrelated change is enough to register it.
  world.hotKeys->taken = false;
  change([](AppSettings& s) { s.soundsEnabled = true; });
  EXPECT_TRUE(world.backend->pasteLastShortcut()->isRegistered());
  const int registrations = world.hotKeys->registrations;
  change([](AppSettings& s) { s.restoreClipboard = false; });
  EXPECT_EQ(world.hotKeys->registrations, registrations) << "registered: left alone";
  change([](AppSettings& s) { s.pasteLastShortcutEnabled = false; });
  EXPECT_FALSE(world.backend->pasteLastShortcut()->isRegistered());
}

// One edit changes four settings together, and each is then read back from the service that uses
// it.
TEST_F(RealBackendSettings, EachServiceTakesItsSetting) {
  world.launch();
  change([](AppSettings& s) {
    s.soundsEnabled = false;
    s.restoreClipboard = false;
    s.languages = {DictationLanguage::de, DictationLanguage::ru};
    s.cleanupEnabled = false;
  });
  EXPECT_FALSE(world.backend->sounds().isEnabled());
  EXPECT_FALSE(world.backend->inserter().options().restoreClipboard);
  // Only the restore option may be replaced. Building new options from the settings alone would
  // lose this delay.
  EXPECT_EQ(world.backend->inserter().options().pasteSettleDelay, 0.6) << "the rest as built";
  // The languages arrive as codes, in the order of the setting.
  EXPECT_EQ(world.spelling->languages(), (std::vector<std::string>{"de", "ru"}));
  // The cleanup switch picks the type of cleaner: the passthrough when off, the pipeline when on
  // again.
  EXPECT_NE(dynamic_cast<const PassthroughCleaner*>(world.controller().cleaner().get()), nullptr);
  change([](AppSettings& s) { s.cleanupEnabled = true; });
  EXPECT_NE(pipeline(), nullptr);
}

TEST_F(RealBackendSettings, TurningTheHistoryOffEmptiesTheStoreAndTheRows) {
  world.launch([](AppSettings& settings) { settings.cleanupEnabled = false; });
  world.hold(1);
  // Waits for a row to appear, so that the empty lists below are the work of the change and not of
  // a dictation that left nothing.
  ASSERT_TRUE(world.runUntil([&] { return !world.model->history.get().empty(); }));
  change([](AppSettings& s) { s.historyRetention = HistoryRetention::off; });
  EXPECT_TRUE(world.backend->historyStore().records().empty());
  EXPECT_TRUE(world.model->history.get().empty());
}

TEST_F(RealBackendSettings, TurningCorrectionSuggestionsOffEndsARunningWatch) {
  world.launch();
  world.reader->shown = FocusedText::of("привет мир");
  world.backend->correctionWatcher().start("привет мир", kEditorPid, {}, {});
  // Without a running watch at this point the last expectation would hold for no reason.
  ASSERT_TRUE(world.backend->correctionWatcher().isWatching());
  change([](AppSettings& s) { s.suggestCorrections = false; });
  EXPECT_FALSE(world.backend->correctionWatcher().isWatching());
}

TEST_F(RealBackendSettings, AStartEndsTheCorrectionWatch) {
  world.launch();
  world.backend->correctionWatcher().start("привет мир", kEditorPid, {}, {});
  ASSERT_TRUE(world.backend->correctionWatcher().isWatching());
  // The press that starts a dictation is what ends the watch; no settings change is involved.
  world.key(true);
  EXPECT_FALSE(world.backend->correctionWatcher().isWatching());
}

// Follows one entry all the way: from the page's list into the store and its file, and into a
// rebuilt cleaner that applies it.
TEST_F(RealBackendSettings, TheVocabularyPagesListIsStoredAndCleansTheNextDictation) {
  world.launch();
  // Holding the old cleaner keeps it alive, so a new one cannot come to stand at the same address
  // and compare equal.
  const auto before = world.controller().cleaner();
  const VocabularyRow row{Uuid::random(), "Зелибоба", {"зелибоба"}};
  world.model->addVocabulary("Зелибоба", {"зелибоба", "зели боба"});
  world.executor.runUntilIdle();
  EXPECT_NE(world.controller().cleaner(), before) << "a new cleaner";
  ASSERT_EQ(world.backend->vocabularyStore().userVocabulary().entries.size(), 1u);
  EXPECT_EQ(world.backend->vocabularyStore().userVocabulary().entries[0].aliases,
            (std::vector<std::string>{"зелибоба", "зели боба"}));
  EXPECT_TRUE(std::filesystem::exists(world.backend->vocabularyStore().fileURL()));
  ASSERT_NE(pipeline(), nullptr);
  // The two words "зели боба" match the second spoken form and become one written word; the
  // capital letter and the full stop are added by the rules as well.
  EXPECT_EQ(pipeline()->rules().cleanSync("скажи зели боба", {"ru"}), "Скажи Зелибоба.");

  // An empty list empties the user's vocabulary and still rebuilds the cleaner.
  const auto filled = world.controller().cleaner();
  world.model->vocabulary.set({});
  world.executor.runUntilIdle();
  EXPECT_TRUE(world.backend->vocabularyStore().userVocabulary().entries.empty());
  EXPECT_NE(world.controller().cleaner(), filled);
}

TEST_F(RealBackendSettings, AVocabularySaveThatCannotHappenIsLoggedAndTheCleanerIsRebuiltAllTheSame) {
  // An odd thing where the file belongs: the store cannot read it, so it never writes over it.
  const auto folder = TovikPaths::applicationSupport(world.dependencies().paths);
  // Makes a folder under the file's own name. It has to stand there before the launch, so that the
  // store meets it from the start.
  std::filesystem::create_directories(folder / VocabularyStore::fileName);
  world.launch();
  world.takeLines();
  const auto before = world.controller().cleaner();
  world.model->addVocabulary("Зелибоба", {"зелибоба"});
  world.executor.runUntilIdle();
  EXPECT_TRUE(world.loggedWith("E Vocabulary save failed: VocabularyStore.fileUnreadable"))
      << ::testing::PrintToString(world.lines);
  // The failed save must not stop the steps after it, so the cleaner is still replaced.
  EXPECT_NE(world.controller().cleaner(), before);
  EXPECT_EQ(pipeline()->rules().cleanSync("скажи зелибоба", {"ru"}), "Скажи Зелибоба.") << "the list in memory is in use";
}

// The view model refuses a blank written form; should a blank row reach the backend all the
// same (a list set directly), it stays in the list and the file, but never rewrites its spoken
// forms to nothing, nor reaches the recogniser.
TEST_F(RealBackendSettings, ARowWithABlankWrittenFormNeverReachesTheCleanerOrTheRecogniser) {
  // Two rows, so that the test can tell a blank row being left out from the whole list being lost.
  world.launch();
  world.model->addVocabulary("Kubernetes", {"кубер"});
  world.model->addVocabulary("Зелибоба", {"зелибоба"});
  world.executor.runUntilIdle();
  VocabularyRow blank = world.model->vocabulary.get()[1];
  // Spaces alone count as blank: the view model refuses them just as it would an empty form.
  blank.canonical = "  ";
  world.model->updateVocabulary(blank);
  EXPECT_EQ(world.model->vocabulary.get()[1].canonical, "Зелибоба") << "the update is refused";
  blank.canonical.clear();  // what the update used to store
  // Editing the list itself goes round the check in updateVocabulary, which is how a blank row
  // gets as far as the backend.
  world.model->vocabulary.edit([&blank](std::vector<VocabularyRow>& rows) { rows[1] = blank; });
  world.executor.runUntilIdle();

  ASSERT_EQ(world.backend->vocabularyStore().userVocabulary().entries.size(), 2u) << "the row is kept";
  EXPECT_EQ(world.backend->vocabularyStore().userVocabulary().entries[1].canonical, "");
  ASSERT_NE(pipeline(), nullptr);
  for (const VocabularyEntry& entry : pipeline()->rules().vocabulary().entries) {
    EXPECT_FALSE(entry.canonical.empty()) << "an entry of the blank row reached the cleaner";
  }
  // The word "зелибоба" keeps its spoken form, since its row is blank, while "кубер" from the
  // intact row still becomes "Kubernetes".
  EXPECT_EQ(pipeline()->rules().cleanSync("скажи зелибоба и кубер", {"ru"}), "Скажи зелибоба и Kubernetes.");

  world.key(true);
  const DictationContext context = world.controller().contextProvider();
  // find_first_not_of gives npos for an empty term and for one of spaces alone, so both kinds of
  // blank are caught.
  EXPECT_TRUE(std::none_of(context.vocabulary.begin(), context.vocabulary.end(),
                           [](const std::string& term) { return term.find_first_not_of(' ') == std::string::npos; }));
  EXPECT_NE(std::find(context.vocabulary.begin(), context.vocabulary.end(), "Kubernetes"), context.vocabulary.end());
}

}  // namespace
}  // namespace tovik::app::testing
