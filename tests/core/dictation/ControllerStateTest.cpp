// The controller's configuration, observable state, hooks and replaceable collaborators.
#include <gtest/gtest.h>

#include "tests/core/dictation/ControllerFixture.h"

namespace tovik::testing {
namespace {

using State = DictationState;

TEST(DictationControllerConfig, DefaultsAreTheProgramsTunables) {
  const DictationController::Config config;
  EXPECT_EQ(config.minimumDuration, 0.3);
  // Compared as float on purpose: 0.005 written as a double is a slightly different value and
  // would not be equal.
  EXPECT_EQ(config.silenceRMSThreshold, 0.005f);
  EXPECT_EQ(config.maximumDuration, 300);
  EXPECT_EQ(config.errorDisplayDuration, 3);
  EXPECT_EQ(config.undoOfferDuration, 4);
  EXPECT_EQ(config.recoverableAudioLifetime, 120);
  EXPECT_EQ(config.prefetchPollInterval, 0.5);
  DictationController::Config other;
  // A single changed field must be enough to make two configurations unequal.
  other.prefetchPollInterval = 0.25;
  EXPECT_NE(config, other);
}

TEST_F(ControllerTest, AFreshControllerIsIdleAndCallsNoHook) {
  int hookCalls = 0;
  // The new recorder has met no other controller, so the level callback found on it at the end can
  // only come from the controller built on the next line.
  recorder = std::make_shared<FakeRecorder>(clock);
  controller = std::make_unique<DictationController>(recorder, transcriber, cleaner, inserter, executor, clock);
  controller->onStateChange = [&](const State&, const State&) { ++hookCalls; };
  controller->onOutcome = [&](const DictationOutcome&) { ++hookCalls; };
  run();
  // Longer than any of the default durations, so a timer set during construction would have fired
  // or would show up in pendingTimers().
  clock.advance(1000);
  EXPECT_EQ(state(), State::idle());
  EXPECT_FALSE(controller->undoCountdown());
  EXPECT_EQ(controller->audioLevel(), 0);
  EXPECT_EQ(controller->audioLevelReadings(), 0);
  EXPECT_FALSE(controller->resultWasHandsFree());
  EXPECT_EQ(controller->config(), DictationController::Config());
  EXPECT_EQ(hookCalls, 0);
  EXPECT_EQ(recorder->starts, 0);
  EXPECT_EQ(clock.pendingTimers(), 0u);
  EXPECT_TRUE(recorder->onLevel) << "the level callback is installed at construction";
}

// The two observers differ: the level is announced when its value changes, while the reading count
// is announced for each report. Two reports of 0.4 therefore give one level but the counts 1 and
// 2.
TEST_F(ControllerTest, LevelReportsSetTheLevelAndCountEveryReading) {
  std::vector<float> levels;
  std::vector<std::int64_t> readings;
  auto levelSub = controller->observeAudioLevel([&](float level) { levels.push_back(level); });
  auto readingSub = controller->observeAudioLevelReadings([&](std::int64_t count) { readings.push_back(count); });
  controller->pressBegan();
  recorder->reportLevel(0.4f);
  recorder->reportLevel(0.4f);
  EXPECT_EQ(levels, (std::vector<float>{0.4f}));
  EXPECT_EQ(readings, (std::vector<std::int64_t>{1, 2}));
  clock.advance(1);
  controller->pressEnded();
  EXPECT_EQ(controller->audioLevel(), 0) << "the level drops to 0 when the recording ends";
  // The end of a recording resets the level but not the count, which goes on from its last value.
  EXPECT_EQ(controller->audioLevelReadings(), 2);
}

TEST_F(ControllerTest, TheLevelCallbackOutlivesTheControllerHarmlessly) {
  // The test still shares ownership of the recorder, so the recorder and its callback live on
  // after the controller is gone.
  controller.reset();
  ASSERT_TRUE(recorder->onLevel);
  recorder->reportLevel(0.5f);  // finds nobody; must not touch freed memory
}

TEST_F(ControllerTest, StateChangesReachTheHookOldFirstAndObserversOnlyOnRealChanges) {
  std::vector<State> observed;
  auto sub = controller->observeState([&](const State& now) { observed.push_back(now); });
  controller->cancel(DictationCancelReason::escape);  // idle stays idle
  EXPECT_TRUE(changes.empty());
  EXPECT_TRUE(observed.empty());

  controller->pressBegan();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].first, State::idle());
  EXPECT_EQ(changes[0].second, State::recording(false));
  // The lock flag is part of the state's value, so going from a held to a locked recording counts
  // as a real change and is reported.
  controller->handle(HotkeyEvent::doubleTap, DictationMode::both, DictationCancelReason::other);
  EXPECT_EQ(changes.back(), std::make_pair(State::recording(false), State::recording(true)));
  EXPECT_EQ(observed, (std::vector<State>{State::recording(false), State::recording(true)}));
}

TEST_F(ControllerTest, WithoutHooksDeliveryCallsNothingAndTheClipboardNoticeIsTheDefault) {
  // Hooks belong to the controller object, so the new one starts with none and must fall back on
  // its defaults.
  controller = std::make_unique<DictationController>(recorder, transcriber, cleaner, inserter, executor, clock);
  hold(1);
  run();
  EXPECT_EQ(inserter->texts, (std::vector<std::string>{"привет мир"})) << "every focus check passes by default";
  EXPECT_EQ(state(), State::idle());

  // The outer function is called to capture the target and returns a check that is asked later. An
  // answer of false means the target has changed: the text is not handed to the inserter, and the
  // clipboard notice is shown instead.
  controller->captureTarget = [] { return [] { return false; }; };
  hold(1);
  run();
  EXPECT_EQ(state(), State::error("Текст скопирован — вставьте Ctrl+V"));
  EXPECT_EQ(inserter->texts.size(), 1u);
  clock.advance(3);
  EXPECT_EQ(state(), State::idle());
}

// A failed insertion shows the error's own text followed by the clipboard notice. describe() falls
// back step by step: the message of an Error, what() of another standard exception, and a fixed
// sentence for anything else, such as a thrown int.
TEST(DictationControllerMessages, DefaultsDescribeTheErrorAndTheClipboard) {
  using Fallback = DictationController::DeliveryFallback;
  const auto error = std::make_exception_ptr(Error("InsertError", "noTarget", "Некуда вставить текст."));
  EXPECT_EQ(DictationController::defaultFallbackMessage(Fallback::targetChanged()), "Текст скопирован — вставьте Ctrl+V");
  EXPECT_EQ(DictationController::defaultFallbackMessage(Fallback::insertFailed(error, InsertionFallback::clipboard)),
            "Некуда вставить текст. Текст скопирован — вставьте Ctrl+V");
  EXPECT_EQ(DictationController::describe(error), "Некуда вставить текст.");
  EXPECT_EQ(DictationController::describe(std::make_exception_ptr(std::runtime_error("disk"))), "disk");
  EXPECT_EQ(DictationController::describe(std::make_exception_ptr(42)), "Неизвестная ошибка.");
}

// The recogniser is looked up when a job reaches recognition, not when it is queued. Job 1 is
// already inside the old one and finishes there; job 2 is still waiting and gets the replacement.
TEST_F(ControllerTest, AReplacedRecogniserServesJobsThatHaveNotReachedRecognition) {
  auto replacement = std::make_shared<ScriptedTranscriber>(clock);
  replacement->script.setFallback(Step<Transcription>::value(Transcription{"новая модель", "ru", 0, {}}));
  transcriber->script.then(Step<Transcription>::value(Transcription{"первый", "ru", 0, {}}, 2));
  std::vector<std::shared_ptr<Transcriber>> seen;
  auto sub = controller->observeTranscriber([&](const std::shared_ptr<Transcriber>& t) { seen.push_back(t); });

  hold(1);  // job 1 is being recognised by the old recogniser for 2 s
  hold(1);  // job 2 waits for it
  controller->setTranscriber(replacement);
  clock.advance(2);
  run();
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(controller->transcriber(), replacement);
  EXPECT_EQ(transcriber->activity.calls, 1);
  EXPECT_EQ(replacement->activity.calls, 1);
  EXPECT_EQ(inserter->texts, (std::vector<std::string>{"первый", "новая модель"}));
}

TEST_F(ControllerTest, AReplacedCleanerIsReadWhenAJobReachesCleaning) {
  auto replacement = std::make_shared<ScriptedCleaner>(clock);
  replacement->script.setFallback(Step<std::optional<std::string>>::value(std::string("чисто")));
  transcriber->script.then(Step<Transcription>::value(Transcription{"сырой", "ru", 0, {}}, 1));
  hold(1);
  // Job 1 is already queued and being recognised for 1 s, but it has not yet asked for a cleaner,
  // so the replacement is used and the old cleaner sees no input.
  controller->setCleaner(replacement);
  clock.advance(1);
  run();
  EXPECT_TRUE(cleaner->inputs.empty());
  EXPECT_EQ(replacement->inputs, (std::vector<std::string>{"сырой"}));
  EXPECT_EQ(inserter->texts, (std::vector<std::string>{"чисто"}));
}

// Recognition would run for 5 s but the controller goes away after 1 s of it. The job and the
// running take must both vanish without a log line, an insertion or a timer.
TEST_F(ControllerTest, DestroyingTheControllerMidJobEndsEverythingWithoutEffects) {
  transcriber->script.then(Step<Transcription>::value(Transcription{"текст", "ru", 0, {}}, 5));
  hold(1);
  controller->pressBegan();  // a second take is recording, with its 300 s timer
  clock.advance(1);
  const auto linesBefore = lines.size();
  controller.reset();
  // Runs past the end of the recognition and past the second take's 300 s limit, so a leftover
  // callback of either would get its chance to fire.
  clock.advance(400);
  run();
  EXPECT_EQ(lines.size(), linesBefore);
  EXPECT_TRUE(inserter->texts.empty());
  // The job did not finish by itself; its pending recognition must be released together with the
  // controller.
  EXPECT_EQ(transcriber->activity.active, 0) << "the recognition was torn down with its job";
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace
}  // namespace tovik::testing
