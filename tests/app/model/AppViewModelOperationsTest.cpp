/*
 * Drives the operations of AppViewModel and compares, in exact order, the events that a recording
 * harness collects from observers, storage writes and backend calls. Tests on the fixture start
 * from one launched view model whose launch events are already drained, so `harness.take()`
 * returns what has happened since the previous call. Some tests also build a second view model on
 * the same domain, with its own hooks or without a backend. Time is virtual: pauses end when the
 * test advances the clock, and queued work runs when it drains the executor.
 */
#include <gtest/gtest.h>

#include "app/model/AppViewModel.h"
#include "core/telemetry/SessionTracker.h"
#include "tests/app/model/ViewModelHarness.h"

namespace tovik::app {
namespace {

using testing::ViewModelHarness;
using Events = std::vector<std::string>;
using Json = nlohmann::json;

constexpr PermissionStatus granted = PermissionStatus::granted;
constexpr PermissionStatus denied = PermissionStatus::denied;
constexpr PermissionStatus unknown = PermissionStatus::unknown;

// Seeds a settled domain and launches before each test, so that the events a test sees come from
// its own calls.
class AppViewModelOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    // The record together with both flags leaves the launch nothing to migrate or write. The
    // record is stored as dumped text, not as a JSON object, because that is the form in which the
    // view model keeps it.
    harness.domain.inner.stored[AppSettings::defaultsKey] = AppSettings::defaults(harness.preferred).toJson().dump();
    harness.domain.inner.stored[StoredAppSettings::launchAtLoginFlag] = true;
    harness.domain.inner.stored[StoredAppSettings::languagesFlag] = true;
    vm = harness.launch();
    // Recorded in the same list as the other events, so a test can check its place in the order.
    vm->bringOnboardingToFront = [this] { harness.events.push_back("bringOnboardingToFront"); };
    // Drops the launch events; otherwise the first `take()` of a test would return them too.
    harness.take();
  }

  // Declared before `vm`, so it is destroyed after it: the fixture lets go of the view model while
  // the clock, executor and domain still exist.
  ViewModelHarness harness;
  std::shared_ptr<AppViewModel> vm;
};

TEST(SpokenForms, AreTrimmedAndKeepTheFirstOfFormsEqualApartFromLetterCase) {
  // In UTF-8 this blank is two bytes, so trimming byte by byte with an ASCII test would leave it
  // in place.
  const std::string nbsp = "\u00a0";
  struct Case {
    std::vector<std::string> forms;
    std::vector<std::string> normalized;
  };
  // The result keeps the order of first appearance, so b, a, B, A gives b, a and is not sorted.
  // The comparison ignores letter case and treats "é" and "e" plus U+0301 as the same, yet must
  // not drop diacritics: "ё" decomposes into "е" plus a mark, and stripping marks would merge "ёж"
  // with "еж".
  const Case cases[] = {
      {{" кубер", " Кубер ", "", "кубернетис"}, {"кубер", "кубернетис"}},
      {{"  ", "\n", "\t \n"}, {}},
      {{"Kuber", "kuber", "KUBER"}, {"Kuber"}},
      {{"b", "a", "B", "A"}, {"b", "a"}},
      {{nbsp + "постгрес" + nbsp + "\n"}, {"постгрес"}},
      {{"клод  код", "Клод  Код"}, {"клод  код"}},             // inner blanks stay
      {{"Café", "cafe\u0301"}, {"Café"}},                       // canonically equal
      {{"ёж", "еж"}, {"ёж", "еж"}},                             // different letters
  };
  for (const Case& test : cases) {
    EXPECT_EQ(AppViewModel::normalize(test.forms), test.normalized) << ::testing::PrintToString(test.forms);
  }
}

TEST_F(AppViewModelOperations, VocabularyEdits) {
  vm->addVocabulary(" \n ", {"кубер"});
  EXPECT_EQ(harness.take(), Events{}) << "a blank canonical adds nothing and calls no one";

  // The canonical form is trimmed and the spoken forms are normalized on the way in. The number in
  // the backend event is the size of the list after the change.
  vm->addVocabulary("  Kubernetes ", {"кубер", " Кубер ", "", "кубернетис"});
  EXPECT_EQ(harness.take(), (Events{"vocabulary", "backend:vocabularyDidChange 1"}));
  ASSERT_EQ(vm->vocabulary.get().size(), 1u);
  // A copy, because the checks below compare the live row with the value it had before the refused
  // edits; a reference would compare the row with itself.
  VocabularyRow row = vm->vocabulary.get()[0];
  EXPECT_EQ(row.canonical, "Kubernetes");
  EXPECT_EQ(row.spokenForms, (std::vector<std::string>{"кубер", "кубернетис"}));

  vm->updateVocabulary(VocabularyRow{Uuid::random(), "Other", {}});
  EXPECT_EQ(harness.take(), Events{}) << "an unknown id changes nothing";
  // U+2028 is the Unicode line separator, so blankness is not limited to ASCII blanks.
  for (const char* blank : {"  ", "\n\t", "\u2028"}) {
    vm->updateVocabulary(VocabularyRow{row.id, blank, {"k8s"}});
    EXPECT_EQ(harness.take(), Events{}) << "a blank written form is refused, not stored empty";
    EXPECT_EQ(vm->vocabulary.get()[0], row);
  }
  // Same id, so the row is replaced in place and the count stays 1. "K8S " trims to "K8S", which
  // equals "k8s" apart from case, and the first form stays.
  vm->updateVocabulary(VocabularyRow{row.id, " K8s\n", {"k8s", "K8S "}});
  EXPECT_EQ(harness.take(), (Events{"vocabulary", "backend:vocabularyDidChange 1"}));
  EXPECT_EQ(vm->vocabulary.get()[0].canonical, "K8s");
  EXPECT_EQ(vm->vocabulary.get()[0].spokenForms, std::vector<std::string>{"k8s"});
  vm->updateVocabulary(vm->vocabulary.get()[0]);
  EXPECT_EQ(harness.take(), Events{"vocabulary"}) << "an unchanged row is not forwarded";

  // Unlike an update with an unknown id, this still announces the list. The backend hears nothing,
  // since the rows are the same as before.
  vm->deleteVocabulary(Uuid::random());
  EXPECT_EQ(harness.take(), Events{"vocabulary"});
  vm->deleteVocabulary(row.id);
  EXPECT_EQ(harness.take(), (Events{"vocabulary", "backend:vocabularyDidChange 0"}));
}

TEST_F(AppViewModelOperations, HistoryEditsAlwaysReachTheBackend) {
  const HistoryRow kept{Uuid::random(), harness.clock.wallNow(), "раз", std::nullopt, "Kate", 1.5};
  const HistoryRow gone{Uuid::random(), harness.clock.wallNow(), "два", std::nullopt, "Kate", 2.5};
  vm->history.set({kept, gone});
  harness.take();

  // Kept in a variable because the expected event contains the id's text.
  const Uuid stranger = Uuid::random();
  // History deletions are forwarded whether or not the row is in the list, whereas vocabulary
  // edits are forwarded when the list has changed.
  vm->deleteHistoryItem(stranger);
  EXPECT_EQ(harness.take(), (Events{"history", "backend:deleteHistoryItem " + stranger.toString()}));
  EXPECT_EQ(vm->history.get(), (std::vector<HistoryRow>{kept, gone}));
  vm->deleteHistoryItem(gone.id);
  EXPECT_EQ(vm->history.get(), std::vector<HistoryRow>{kept});
  harness.take();

  vm->clearHistory();
  vm->clearHistory();
  EXPECT_EQ(harness.take(), (Events{"history", "backend:clearHistory", "history", "backend:clearHistory"}))
      << "observers hear of every clearing, also of an empty list";
  vm->deleteHistoryAndCaches();
  EXPECT_EQ(harness.take(), (Events{"history", "backend:deleteHistoryAndCaches"}));
}

TEST_F(AppViewModelOperations, InterfaceLanguageAndTheStatisticsChoice) {
  vm->setInterfaceLanguage(InterfaceLanguage::system);
  EXPECT_EQ(harness.take(), Events{}) << "the current language is not stored again";
  vm->setInterfaceLanguage(InterfaceLanguage::en);
  EXPECT_EQ(harness.take(), (Events{"interfaceLanguage", "write:AppleLanguages"}));
  EXPECT_EQ(InterfaceLanguages::stored(harness.domain), InterfaceLanguage::en);
  // The stored choice has moved to English, but the language this run was launched with stays as
  // it was.
  EXPECT_EQ(vm->launchInterfaceLanguage, InterfaceLanguage::system);

  // The choice flag is written even for "no", because it records that the question was answered,
  // not the answer itself. Calling again with `true` writes the flag once more.
  vm->chooseUsageStatistics(false);
  EXPECT_EQ(harness.take(), (Events{"write:TovikUsageStatisticsChoiceMade", "settings"}))
      << "the choice is recorded; an unchanged setting is neither stored nor sent on";
  vm->chooseUsageStatistics(true);
  EXPECT_EQ(harness.take(), (Events{"write:TovikUsageStatisticsChoiceMade", "settings", "stats:on", "write:TovikSettings",
                                    "backend:settingsDidChange"}));
}

// The guided permission flow on virtual time, driven by the permissions the backend reports.
TEST_F(AppViewModelOperations, GuidedPermissionFlow) {
  // Replaces all three statuses at once, so a status that should stay must be repeated. The flow
  // reacts to the difference from the previous report.
  const auto report = [&](PermissionStatus microphone, PermissionStatus accessibility, PermissionStatus input) {
    vm->permissions.set(PermissionsState{microphone, accessibility, input});
  };
  const auto start = [&] {
    vm->guidedPermissionFlow.set(true);
    vm->askForNextPermission();
  };
  // The executor runs first because the timer of a pause may be set up by queued work; counting
  // timers before that could give 0 too early.
  const auto expectNoPause = [&] {
    harness.executor.runUntilIdle();
    EXPECT_EQ(harness.clock.pendingTimers(), 0u);
    harness.take();
  };

  // A denied microphone opens its settings rather than asking.
  report(denied, unknown, unknown);
  harness.take();
  start();
  EXPECT_EQ(harness.take(), (Events{"guidedPermissionFlow", "backend:openPermissionSettings microphone"}));

  // Its grant is followed 0.7 s later by the next request.
  report(granted, unknown, unknown);
  EXPECT_EQ(harness.take(), Events{"permissions"});
  // 0.69 s is just short of the pause and 0.02 s more makes 0.71 s, so the two steps bound the 0.7
  // s from both sides.
  harness.clock.advance(0.69);
  EXPECT_EQ(harness.take(), Events{});
  harness.clock.advance(0.02);
  EXPECT_EQ(harness.take(), Events{"backend:requestPermission accessibility"});

  // Input monitoring alone, or a kind turning denied, starts nothing.
  report(granted, unknown, granted);
  // Accessibility goes from unknown to denied here, which is a change but not a grant.
  report(granted, denied, granted);
  expectNoPause();

  // The last grant ends the flow after the pause and brings the onboarding back.
  report(granted, granted, granted);
  harness.clock.advance(0.7);
  EXPECT_EQ(harness.take(), (Events{"permissions", "guidedPermissionFlow", "bringOnboardingToFront"}));
  EXPECT_FALSE(vm->guidedPermissionFlow.get());

  // Off, a grant schedules nothing.
  report(unknown, unknown, unknown);
  report(granted, unknown, unknown);
  expectNoPause();

  // An end during the pause is harmless: nothing is asked when it is over.
  report(unknown, unknown, unknown);
  // The microphone is unknown this time, so it is requested; a denied one had its settings opened
  // instead.
  start();
  EXPECT_EQ(harness.take(), (Events{"permissions", "guidedPermissionFlow", "backend:requestPermission microphone"}));
  report(granted, unknown, unknown);
  // The flow is switched off 0.3 s into the pause, and the next second passes the 0.7 s mark. Just
  // the two assignments show up as events.
  harness.clock.advance(0.3);
  vm->guidedPermissionFlow.set(false);
  harness.clock.advance(1);
  EXPECT_EQ(harness.take(), (Events{"permissions", "guidedPermissionFlow"}));

  // A state that goes while its pause is pending takes the pause with it.
  start();
  report(granted, granted, unknown);
  harness.take();
  // Lets the queued work set up the timer, so that the count of 1 proves a pause is pending before
  // the view model goes.
  harness.executor.runUntilIdle();
  EXPECT_EQ(harness.clock.pendingTimers(), 1u);
  // The fixture and the harness each hold a reference; both must be released for the view model to
  // be destroyed and its timer cancelled.
  vm.reset();
  harness.viewModel.reset();
  EXPECT_EQ(harness.clock.pendingTimers(), 0u);
}

TEST_F(AppViewModelOperations, TheFnKeyIsFreeOnlyForTheIntegerZero) {
  struct Case {
    // Empty means that the desktop setting is absent, which counts as not free.
    std::optional<Json> value;
    bool free;
  };
  // Signed and unsigned integer zero pass, while the text "0", 0.0 and false do not.
  // nlohmann::json compares 0 and 0.0 as equal, so a plain comparison with 0 would not be enough.
  const Case cases[] = {{Json(0), true},     {Json(1), false},    {Json(2), false},       {std::nullopt, false},
                        {Json("0"), false},  {Json(0.0), false},  {Json(false), false},   {Json(0u), true}};
  for (const Case& test : cases) {
    harness.fnUsage = test.value;
    vm->refreshFnKeyState();
    EXPECT_EQ(vm->fnKeyIsFree.get(), test.free) << (test.value ? test.value->dump() : "absent");
  }
  // The first reading tells the observers even when it says "not free".
  harness.fnUsage = std::nullopt;
  auto fresh = AppViewModel::make(harness.environment(harness.domain), nullptr);
  // The member is an optional, so this also shows that a reading was made: an empty value would
  // not equal `false`.
  EXPECT_EQ(fresh->fnKeyIsFree.get(), false);

  // The program's own answer: this desktop never binds Fn.
  AppViewModel::Environment plain{.executor = harness.executor,
                                  .clock = harness.clock,
                                  .defaults = harness.domain,
                                  .telemetry = harness.telemetry,
                                  .log = [](TovikLog::Level, const std::string&) {}};
  EXPECT_EQ(AppViewModel::make(std::move(plain), nullptr)->fnKeyIsFree.get(), true);
}

TEST_F(AppViewModelOperations, TheResumeStepIsTakenOnce) {
  // The launcher reports failure, so this view model keeps running and can read back the step it
  // stored.
  harness.relaunch.startNewInstance = [] { return false; };
  auto relaunching = AppViewModel::make(harness.environment(harness.domain), nullptr);
  relaunching->relaunch(3);
  EXPECT_EQ(relaunching->takeOnboardingResumeStep(), 3);
  // Taking the step removes it, so a second call finds nothing.
  EXPECT_EQ(relaunching->takeOnboardingResumeStep(), std::nullopt);
  relaunching->relaunch(std::nullopt);
  EXPECT_FALSE(harness.domain.contains(AppViewModel::onboardingResumeStepKey));

  // A fallback is not this run's step: it could not be removed.
  harness.domain.inner.fallbacks[AppViewModel::onboardingResumeStepKey] = 5;
  EXPECT_EQ(relaunching->takeOnboardingResumeStep(), std::nullopt);
  harness.domain.inner.stored[AppViewModel::onboardingResumeStepKey] = "2";
  EXPECT_EQ(relaunching->takeOnboardingResumeStep(), std::nullopt);
  // `contains` does not count the fallback 5 set above; it is the stored "2" that has been
  // removed.
  EXPECT_FALSE(harness.domain.contains(AppViewModel::onboardingResumeStepKey)) << "a step that is no number is dropped";
}

// The relaunch with a launcher that fails or starts, its session hooks wired to a real
// session tracker as the composition root wires them.
TEST_F(AppViewModelOperations, RelaunchQuitsOnlyAfterTheNewInstanceStarted) {
  SessionTracker tracker(harness.temp / "session.json", harness.clock);
  // The callback supplies crash reports for the session's start; an empty list is enough here.
  tracker.beginSession(harness.clock.wallNow(), [](std::optional<Date>) { return std::vector<CrashReportFile>{}; });
  ASSERT_TRUE(tracker.load()->running);

  Events steps;
  // Captured by reference, so setting it to true later changes the launcher's answer without
  // building another view model.
  bool starts = false;
  harness.relaunch.startNewInstance = [&] {
    // Reads the session file at the moment of the launch, so the recorded step shows whether the
    // session was already ended when the new instance started.
    steps.push_back(tracker.load()->running ? "start (session running)" : "start (session ended)");
    return starts;
  };
  harness.relaunch.quit = [&] { steps.push_back("quit"); };
  harness.relaunch.endSession = [&] { tracker.endSession(); };
  harness.relaunch.beginSessionAgain = [&] {
    steps.push_back("begin session");
    tracker.beginSession(harness.clock.wallNow(), [](std::optional<Date>) { return std::vector<CrashReportFile>{}; });
  };
  auto relaunching = AppViewModel::make(harness.environment(harness.domain), nullptr);

  relaunching->relaunch(2);
  // Runs anything queued, so that a quit posted after the failed start would appear in the steps.
  harness.executor.runUntilIdle();
  EXPECT_EQ(steps, (Events{"start (session ended)", "begin session"}));
  EXPECT_TRUE(tracker.load()->running) << "the run that keeps going has its session again";
  ASSERT_EQ(harness.logLines.size(), 1u);
  // `rfind` with position 0 matches at the very start or not at all, so this is a prefix test.
  EXPECT_EQ(harness.logLines[0].rfind("E Relaunch: the new instance did not start", 0), 0u) << harness.logLines[0];

  steps.clear();
  starts = true;
  relaunching->relaunch(std::nullopt);
  // The executor has not run yet: the quit is queued, not called from within `relaunch`.
  EXPECT_EQ(steps, Events{"start (session ended)"}) << "the quit comes after the call has returned";
  harness.executor.runUntilIdle();
  EXPECT_EQ(steps, (Events{"start (session ended)", "quit"}));
  EXPECT_FALSE(tracker.load()->running);
}

TEST_F(AppViewModelOperations, NoticeActionKeyboardSettingsAndNoBackend) {
  vm->performHUDNoticeAction();
  EXPECT_EQ(harness.take(), Events{}) << "no notice, no action";
  // Set before the notice, because assigning a dictation state, even an equal one, clears the
  // notice.
  vm->dictationState.set(DictationState::error("Kubernetes добавлено в словарь"));
  vm->hudNoticeAction.set(HUDNoticeAction::undo(
      LearnedWord{CorrectionCandidate("кубер", "Kubernetes", false), VocabularyLearnChange::createdEntry(Uuid::random())}));
  harness.take();
  vm->performHUDNoticeAction();
  EXPECT_EQ(harness.take(), Events{"backend:performHUDNoticeAction"});
  EXPECT_TRUE(vm->hudNoticeAction.get()) << "the backend acts on the notice";

  vm->openKeyboardSettings();
  EXPECT_EQ(harness.logLines.size(), 1u);

  // Without a backend the lists, the flow flag and the settings must still change locally, and
  // none of these calls may rely on a backend being there.
  auto alone = AppViewModel::make(harness.environment(harness.domain), nullptr);
  alone->addVocabulary("Kubernetes", {});
  alone->clearHistory();
  alone->guidedPermissionFlow.set(true);
  alone->askForNextPermission();
  alone->settings.edit([](AppSettings& settings) { settings.soundsEnabled = false; });
  EXPECT_EQ(alone->vocabulary.get().size(), 1u);
  EXPECT_TRUE(alone->guidedPermissionFlow.get()) << "without a backend nothing was asked, so the flow waits";
}

}  // namespace
}  // namespace tovik::app
