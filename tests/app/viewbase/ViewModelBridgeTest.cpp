/*
 * Checks how changes in the view model reach widgets through ViewModelBridge, and some shell
 * pieces around it. Setting a tracked member to a new value makes the bridge emit that member's
 * signal, on which a connected widget repaints; an equal value does neither, except that an equal
 * audio level still adds to the level history. The fixture launches a view model from stored
 * default settings, and its tests each build their own bridge on it. The last tests need no view
 * model: they run MainExecutor jobs on the event loop, apply themes and start processes.
 */
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "app/shell/MainExecutor.h"
#include "app/shell/ShellSeams.h"
#include "app/viewbase/ViewModelBridge.h"
#include "tests/app/model/ViewModelHarness.h"

namespace tovik::app {
namespace {

using testing::ViewModelHarness;

// Counts the times it is painted.
class PaintCounter final : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

// Lets every pending update reach the widgets.
void settle() {
  // Handling one event can post another, such as an update() that asks for a paint, so the queue
  // is worked through more than once.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

class ViewModelBridgeTest : public ::testing::Test {
 protected:
  ViewModelBridgeTest() {
    harness.domain.inner.stored[AppSettings::defaultsKey] = AppSettings::defaults(harness.preferred).toJson().dump();
    vm = harness.launch();
  }
  // Declared before vm, so the fixture lets go of its view model first and the harness is still
  // there when it does.
  ViewModelHarness harness;
  std::shared_ptr<AppViewModel> vm;
};

TEST_F(ViewModelBridgeTest, AWidgetRepaintsOncePerRealChangeAndNeverForAnEqualAssignment) {
  ViewModelBridge bridge(vm);
  PaintCounter status;
  PaintCounter levels;
  // The status widget listens to two members and the level widget to one, so the counts below also
  // show which widget was left alone. qOverload<> picks the update() without arguments among its
  // overloads.
  QObject::connect(&bridge, &ViewModelBridge::dictationStateChanged, &status, qOverload<>(&QWidget::update));
  QObject::connect(&bridge, &ViewModelBridge::asrReadinessChanged, &status, qOverload<>(&QWidget::update));
  QObject::connect(&bridge, &ViewModelBridge::audioLevelHistoryChanged, &levels, qOverload<>(&QWidget::update));
  status.resize(80, 20);
  levels.resize(80, 20);
  levels.move(100, 0);
  status.show();
  levels.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&status));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&levels));
  settle();
  // The first paints come from showing the windows. Waiting for exposure and settling beforehand
  // keeps them out of the base counts.
  const int statusBase = status.paints;
  const int levelsBase = levels.paints;

  vm->dictationState.set(DictationState::idle());
  vm->asrReadiness.set(vm->asrReadiness.get());
  settle();
  EXPECT_EQ(status.paints, statusBase) << "equal assignments repaint nothing";

  vm->dictationState.set(DictationState::recording(false));
  settle();
  EXPECT_EQ(status.paints, statusBase + 1);
  vm->dictationState.set(DictationState::recording(false));
  vm->dictationState.set(DictationState::recording(true));
  settle();
  EXPECT_EQ(status.paints, statusBase + 2) << "the locked flag is a change of its own";
  vm->asrReadiness.set(ASRReadiness::preparing(true));
  settle();
  EXPECT_EQ(status.paints, statusBase + 3);

  // An equal level is still a new bar: the level history repaints, once per frame.
  vm->audioLevel.set(0.5F);
  // Settling between the two levels gives each its own paint; without it both updates could be
  // merged into one.
  settle();
  vm->audioLevel.set(0.5F);
  settle();
  EXPECT_EQ(levels.paints, levelsBase + 2);
  EXPECT_EQ(status.paints, statusBase + 3);
}

// Each tracked member has its own signal: a change of one tells only its own.
TEST_F(ViewModelBridgeTest, EachMemberHasItsOwnSignal) {
  ViewModelBridge bridge(vm);
  AppViewModel& m = *vm;
  const Date now = harness.clock.wallNow();
  AppSettings otherSettings = m.settings.get();
  otherSettings.soundsEnabled = !otherSettings.soundsEnabled;
  // sameValue assigns what the member already holds and newValue something different. Where a
  // literal such as false or nullopt is the same value, the entry relies on the state launch()
  // leaves and on no earlier entry having changed that member.
  struct Member {
    const char* name;
    void (ViewModelBridge::*signal)();
    std::function<void()> sameValue;
    std::function<void()> newValue;
  };
  const Member members[] = {
      {"dictationState", &ViewModelBridge::dictationStateChanged, [&] { m.dictationState.set(m.dictationState.get()); },
       [&] { m.dictationState.set(DictationState::cleaning()); }},
      {"undoCountdown", &ViewModelBridge::undoCountdownChanged, [&] { m.undoCountdown.set(std::nullopt); },
       [&] { m.undoCountdown.set(UndoCountdown(4, now)); }},
      {"hudNoticeAction", &ViewModelBridge::hudNoticeActionChanged, [&] { m.hudNoticeAction.set(std::nullopt); },
       [&] {
         m.hudNoticeAction.set(HUDNoticeAction::undo(
             LearnedWord{CorrectionCandidate("a", "b", false), VocabularyLearnChange::createdEntry(Uuid::random())}));
       }},
      {"hudNoticeHovered", &ViewModelBridge::hudNoticeHoveredChanged, [&] { m.hudNoticeHovered.set(false); },
       [&] { m.hudNoticeHovered.set(true); }},
      {"hudNoticeCountdown", &ViewModelBridge::hudNoticeCountdownChanged, [&] { m.hudNoticeCountdown.set(std::nullopt); },
       [&] { m.hudNoticeCountdown.set(UndoCountdown(2.5, now)); }},
      {"models", &ViewModelBridge::modelsChanged, [&] { m.models.set({}); },
       [&] { m.models.set({ModelRow{"a/b", "B", 1, ModelStatus::installed(), true, std::nullopt}}); }},
      {"asrReadiness", &ViewModelBridge::asrReadinessChanged, [&] { m.asrReadiness.set(m.asrReadiness.get()); },
       [&] { m.asrReadiness.set(ASRReadiness::downloading()); }},
      {"permissions", &ViewModelBridge::permissionsChanged, [&] { m.permissions.set(m.permissions.get()); },
       [&] { m.permissions.set(PermissionsState{PermissionStatus::granted, PermissionStatus::unknown, PermissionStatus::unknown}); }},
      {"hotkeyNeedsRestart", &ViewModelBridge::hotkeyNeedsRestartChanged, [&] { m.hotkeyNeedsRestart.set(false); },
       [&] { m.hotkeyNeedsRestart.set(true); }},
      {"hotkeyActive", &ViewModelBridge::hotkeyActiveChanged, [&] { m.hotkeyActive.set(false); },
       [&] { m.hotkeyActive.set(true); }},
      {"guidedPermissionFlow", &ViewModelBridge::guidedPermissionFlowChanged, [&] { m.guidedPermissionFlow.set(false); },
       [&] { m.guidedPermissionFlow.set(true); }},
      {"fnKeyIsFree", &ViewModelBridge::fnKeyIsFreeChanged, [&] { m.fnKeyIsFree.set(m.fnKeyIsFree.get()); },
       [&] { m.fnKeyIsFree.set(false); }},
      {"microphones", &ViewModelBridge::microphonesChanged, [&] { m.microphones.set({}); },
       [&] { m.microphones.set({MicrophoneOption{"usb-1", "Yeti"}}); }},
      {"builtInMicrophone", &ViewModelBridge::builtInMicrophoneChanged, [&] { m.builtInMicrophone.set(false); },
       [&] { m.builtInMicrophone.set(true); }},
      {"history", &ViewModelBridge::historyChanged, [&] { m.history.set({}); },
       [&] { m.history.set({HistoryRow{Uuid::random(), now, "раз", std::nullopt, std::nullopt, 1}}); }},
      {"vocabulary", &ViewModelBridge::vocabularyChanged, [&] { m.vocabulary.set(m.vocabulary.get()); },
       [&] { m.vocabulary.set({VocabularyRow{Uuid::random(), "Kubernetes", {}}}); }},
      {"settings", &ViewModelBridge::settingsChanged, [&] { m.settings.set(AppSettings(m.settings.get())); },
       [&] { m.settings.set(otherSettings); }},
      {"interfaceLanguage", &ViewModelBridge::interfaceLanguageChanged,
       [&] { m.interfaceLanguage.set(m.interfaceLanguage.get()); }, [&] { m.interfaceLanguage.set(InterfaceLanguage::ru); }},
      {"hasCompletedOnboarding", &ViewModelBridge::hasCompletedOnboardingChanged,
       [&] { m.hasCompletedOnboarding.set(false); }, [&] { m.hasCompletedOnboarding.set(true); }},
  };
  for (const Member& member : members) {
    SCOPED_TRACE(member.name);
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    // Each signal in the table gets a fresh spy for each member, in table order, so counts start
    // from zero and spies[i] belongs to members[i]. No events are processed before the counts are
    // read, so the bridge has to emit within set() itself.
    for (const Member& each : members) spies.push_back(std::make_unique<QSignalSpy>(&bridge, each.signal));
    member.sameValue();
    for (const auto& spy : spies) EXPECT_EQ(spy->count(), 0);
    member.newValue();
    for (std::size_t i = 0; i < spies.size(); ++i) {
      EXPECT_EQ(spies[i]->count(), &members[i] == &member ? 1 : 0) << members[i].name;
    }
  }
  // The level and its history: an equal level adds to the history alone.
  QSignalSpy level(&bridge, &ViewModelBridge::audioLevelChanged);
  QSignalSpy history(&bridge, &ViewModelBridge::audioLevelHistoryChanged);
  m.audioLevel.set(0.25F);
  m.audioLevel.set(0.25F);
  EXPECT_EQ(level.count(), 1);
  EXPECT_EQ(history.count(), 2);
}

TEST_F(ViewModelBridgeTest, TheFnKeyStateIsReadAgainWhenTheFocusWindowChanges) {
  ViewModelBridge bridge(vm);
  QSignalSpy fn(&bridge, &ViewModelBridge::fnKeyIsFreeChanged);
  // Changed after launch without telling the bridge, so the new value shows only if it is read
  // again, here when the window below takes the focus. The spy is already in place by then and
  // catches the one change.
  harness.fnUsage = nlohmann::json(1);  // bound by the desktop from now on
  QWidget window;
  window.resize(40, 40);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_TRUE(QTest::qWaitFor([&] { return fn.count() == 1; }, 2000));
  EXPECT_EQ(vm->fnKeyIsFree.get(), false);
}

TEST(MainExecutor, RunsJobsPostedFromAnyThreadOnTheEventLoopInBatches) {
  MainExecutor main;
  std::atomic<int> ran{0};
  std::thread::id ranOn;
  // The poster thread is joined before the event loop gets a chance to run, so the count must
  // still be 0 after the join. ranOn needs no atomic, as the job is to write it on the same thread
  // that later reads it.
  std::thread poster([&] {
    main.executor().post([&] {
      ranOn = std::this_thread::get_id();
      ++ran;
      main.executor().post([&] { ++ran; });
      EXPECT_EQ(ran.load(), 1) << "a job posted by a job waits for the next batch";
    });
  });
  poster.join();
  EXPECT_EQ(ran.load(), 0) << "nothing runs before the event loop does";
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load() == 2; }, 5000));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MainExecutor, JobsLeftWhenItGoesAreDropped) {
  int ran = 0;
  {
    // The executor is destroyed with a job still queued, before any events are handled; settle()
    // then gives a surviving job its chance to run. The counter lives outside the block so that
    // the captured reference would still be valid.
    MainExecutor main;
    main.executor().post([&] { ++ran; });
  }
  settle();
  EXPECT_EQ(ran, 0);
}

TEST(ShellSeams, ThemeAndNewInstances) {
  EXPECT_EQ(shell::appearanceChoice(AppTheme::system), ui::AppearanceChoice::system);
  EXPECT_EQ(shell::appearanceChoice(AppTheme::light), ui::AppearanceChoice::light);
  EXPECT_EQ(shell::appearanceChoice(AppTheme::dark), ui::AppearanceChoice::dark);
  // Applying a theme changes the shared appearance state, so this part ends on system rather than
  // leaving dark set. For system only the choice is checked, since the appearance it leads to
  // depends on the desktop.
  shell::applyTheme(AppTheme::dark);
  EXPECT_EQ(ui::AppearanceState::shared().application(), ui::Appearance::dark);
  shell::applyTheme(AppTheme::system);
  EXPECT_EQ(ui::AppearanceState::shared().choice(), ui::AppearanceChoice::system);

  // A program that starts counts as a success even if it exits at once, as /bin/true does. A path
  // that does not exist and an empty one both return false.
  EXPECT_TRUE(shell::startNewInstance("/bin/true"));
  EXPECT_FALSE(shell::startNewInstance("/nonexistent/tovik"));
  EXPECT_FALSE(shell::startNewInstance(""));
}

}  // namespace
}  // namespace tovik::app
