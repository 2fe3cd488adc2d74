// The general page's parts: the permission rows, the key check, the error line and the problem
// actions.
#include <QApplication>
#include <QShowEvent>

#include <gtest/gtest.h>

#include "app/settings/HotkeyKeyCheckRow.h"
#include "app/settings/PermissionsSection.h"
#include "app/ui/Badge.h"
#include "app/ui/Button.h"
#include "app/ui/TextLabel.h"
#include "app/viewbase/ProblemActions.h"
#include "tests/app/settings/SettingsFixture.h"

namespace tovik::settings {
namespace {

using app::HotkeyKeyCheck;
using app::PermissionKind;
using app::PermissionStatus;
using Kind = HotkeyKeyCheck::Kind;

// The recording backend whose microphone request ends refused, as a user's "no" would.
class RefusingBackend final : public app::testing::RecordingBackend {
 public:
  using RecordingBackend::RecordingBackend;
  // The base call comes first so the request is recorded. The denial is then written before this
  // call returns, so a caller that reads the status right after asking already finds it denied.
  void requestPermission(PermissionKind kind) override {
    RecordingBackend::requestPermission(kind);
    // The state is reached through a weak pointer: once it has gone, the request is recorded and
    // nothing else happens.
    if (auto state = model.lock()) {
      // The permissions are one value in the state, so a single status is changed by copying the
      // whole, editing the copy and setting it back; the other statuses survive.
      app::PermissionsState permissions = state->permissions.get();
      permissions.microphone = PermissionStatus::denied;
      state->permissions.set(permissions);
    }
  }
};

// setStatus() writes through vm, which is null until launch() has run, so each test launches
// first.
class PermissionsTest : public SettingsTest {
 protected:
  // Any kind other than microphone lands on accessibility, so pass only these two.
  void setStatus(PermissionKind kind, PermissionStatus status) {
    app::PermissionsState permissions = vm->permissions.get();
    (kind == PermissionKind::microphone ? permissions.microphone : permissions.accessibility) = status;
    vm->permissions.set(permissions);
    // Empties the event log, so the next backendCalls() holds only what the test does after the
    // status was set.
    harness.take();
  }
};

// The recording backend leaves the status as it was, so the calls show the decision made after the
// request. An unknown microphone stops at the request, a denied one goes on to the settings,
// accessibility goes on in both cases, and a granted permission skips the request.
TEST_F(PermissionsTest, TheButtonDoesWhatHelpsForEachStatus) {
  struct Case {
    PermissionKind kind;
    PermissionStatus status;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {PermissionKind::microphone, PermissionStatus::unknown, {"requestPermission microphone"}},
      {PermissionKind::microphone, PermissionStatus::denied,
       {"requestPermission microphone", "openPermissionSettings microphone"}},
      {PermissionKind::accessibility, PermissionStatus::unknown,
       {"requestPermission accessibility", "openPermissionSettings accessibility"}},
      {PermissionKind::accessibility, PermissionStatus::denied,
       {"requestPermission accessibility", "openPermissionSettings accessibility"}},
      {PermissionKind::microphone, PermissionStatus::granted, {"openPermissionSettings microphone"}},
      {PermissionKind::accessibility, PermissionStatus::granted, {"openPermissionSettings accessibility"}},
  };
  launch();
  // One section serves all the cases, so its rows must follow each status change and not only the
  // status they were built with.
  PermissionsSection section(*bridge);
  for (const Case& c : cases) {
    setStatus(c.kind, c.status);
    PermissionRow* row = section.row(c.kind);
    // Unknown and denied look the same on the row; they differ only in what the click calls.
    const bool granted = c.status == PermissionStatus::granted;
    EXPECT_EQ(row->badge()->text(), granted ? "Разрешено" : "Не выдано");
    EXPECT_EQ(row->button()->text(), granted ? "Открыть" : "Разрешить");
    EXPECT_EQ(row->button()->toolTip().isEmpty(), !granted) << "only «Открыть» explains itself";
    row->button()->click();
    // backendCalls() also drains the log, so no case sees the calls of the one before.
    EXPECT_EQ(backendCalls(), c.calls) << app::rawValue(c.kind) << " " << static_cast<int>(c.status);
  }
  EXPECT_EQ(section.row(PermissionKind::inputMonitoring), nullptr) << "input monitoring has no row";
}

TEST_F(PermissionsTest, AMicrophoneRefusedDuringTheRequestOpensItsSettings) {
  // The replacement must come before launch(), which builds the state on the harness's backend. It
  // shares harness.events, so backendCalls() still sees its calls.
  harness.backend = std::make_shared<RefusingBackend>(harness.events);
  launch();
  PermissionsSection section(*bridge);
  // The refusal arrives inside the request, so the status read afterwards is denied and the
  // settings open too. In the table above an unknown microphone stays unknown and ends with the
  // request.
  section.row(PermissionKind::microphone)->button()->click();
  EXPECT_EQ(backendCalls(), (std::vector<std::string>{"requestPermission microphone", "openPermissionSettings microphone"}));
  EXPECT_EQ(section.row(PermissionKind::microphone)->button()->text(), "Разрешить");
}

TEST_F(PermissionsTest, ShowingTheSectionRefreshesAndNoBackendDoesNothing) {
  launch();
  PermissionsSection section(*bridge);
  section.show();
  // Reading the calls empties the log, so the second check below counts the second show() alone.
  EXPECT_EQ(backendCalls(), std::vector<std::string>{"refreshPermissions"});
  section.hide();
  section.show();
  EXPECT_EQ(backendCalls(), std::vector<std::string>{"refreshPermissions"}) << "every appearance asks again";

  // A second state with a null backend on the same harness: allowing, opening and showing must all
  // pass without a crash and leave the log empty.
  auto bare = app::AppViewModel::make(harness.environment(harness.domain), nullptr);
  PermissionsSection::allow(*bare, PermissionKind::accessibility);
  PermissionsSection::open(*bare, PermissionKind::microphone);
  app::ViewModelBridge bareBridge(bare);
  PermissionsSection without(bareBridge);
  without.show();
  EXPECT_TRUE(backendCalls().empty());
}

// update() takes a reading and a time in seconds, and returns whether the shown verdict changed.
// Only a fall back to not pressed is held.
TEST(KeyCheckLatchTest, AReadingHoldsUntilOneAndAHalfSecondsAfterTheLastOther) {
  const HotkeyKeyCheck notPressed{Kind::notPressed, {}}, accepted{Kind::accepted, {}},
      otherKey{Kind::otherKeyCode, {}}, alt{Kind::otherModifiers, "Alt"}, super{Kind::otherModifiers, "Super"};
  KeyCheckLatch latch;
  EXPECT_FALSE(latch.update(notPressed, 0));
  // Accepted at 1 holds until 2.5, so the not pressed reading at 2.4 is ignored.
  EXPECT_TRUE(latch.update(accepted, 1));
  EXPECT_FALSE(latch.update(notPressed, 2.4));
  EXPECT_EQ(latch.shown(), accepted);
  EXPECT_FALSE(latch.update(accepted, 2.45)) << "a repeat writes nothing";
  EXPECT_FALSE(latch.update(notPressed, 3.9)) << "the repeat extended the hold to 3.95";
  // The repeat at 2.45 moved the end to 2.45 + 1.5 = 3.95, and a reading exactly at the end is
  // already let through.
  EXPECT_TRUE(latch.update(notPressed, 3.95));
  EXPECT_EQ(latch.shown(), notPressed);

  EXPECT_TRUE(latch.update(otherKey, 4));
  EXPECT_TRUE(latch.update(accepted, 4.12)) << "another verdict replaces at once";
  EXPECT_TRUE(latch.update(alt, 4.24));
  EXPECT_TRUE(latch.update(super, 4.36)) << "other names are another verdict";
  EXPECT_EQ(latch.shown().names, "Super");
}

class KeyCheckRowTest : public SettingsTest {};

TEST_F(KeyCheckRowTest, PollsWhileShownOnTheClock) {
  launch();
  int reads = 0;
  // The closure captures this by reference, so assigning it later changes what the next poll
  // reads.
  std::optional<HotkeyKeyCheck> answer = HotkeyKeyCheck{Kind::accepted, {}};
  vm->hotkeyKeyCheck = [&]() {
    ++reads;
    return answer;
  };
  HotkeyKeyCheckRow row(*vm, environment());
  EXPECT_EQ(row.label()->text(), "Нажмите клавишу. Если здесь ничего не меняется, система её не видит.");
  row.show();
  EXPECT_EQ(reads, 1) << "the first reading at once";
  EXPECT_EQ(row.label()->text(), "Tovik видит нажатие");
  EXPECT_EQ(HotkeyKeyCheckRow::dotColor(row.shown()).light(), ui::Color::tovikSuccess.light());
  answer = std::nullopt;  // the monitor has no verdict: reads as not pressed
  harness.clock.advance(0.12);
  EXPECT_EQ(reads, 2);
  // The only accepted reading was at 0, so 1.32 s have passed and the 1.5 s hold still stands; the
  // next step reaches 1.62 s.
  harness.clock.advance(1.2);
  EXPECT_EQ(row.shown().kind, Kind::accepted) << "held 1.5 s after the last reading of it";
  harness.clock.advance(0.3);  // a poll past 1.5 s
  EXPECT_EQ(row.shown().kind, Kind::notPressed);
  EXPECT_DOUBLE_EQ(HotkeyKeyCheckRow::dotOpacity(row.shown()), 0.5);
  const int before = reads;
  row.hide();
  EXPECT_FALSE(row.isPolling());
  // Two seconds would fit many polls, so an unchanged count means that the polling stopped.
  harness.clock.advance(2);
  EXPECT_EQ(reads, before) << "hidden, it reads nothing";
}

TEST_F(KeyCheckRowTest, NoClosureReadsAsNotPressed) {
  launch();
  vm->hotkeyKeyCheck = nullptr;
  HotkeyKeyCheckRow row(*vm, environment());
  row.show();
  harness.clock.advance(0.5);
  EXPECT_EQ(row.shown().kind, Kind::notPressed);
  // A missing closure counts as a reading without a verdict and does not end the polling.
  EXPECT_TRUE(row.isPolling());
}

class ProblemActionsTest : public ui::ControlsTest {};

TEST_F(ProblemActionsTest, EachButtonRunsOnlyItsActionUnderEitherTitle) {
  for (bool shortTitle : {false, true}) {
    int retries = 0, reports = 0;
    // The last two arguments choose the compact style and the short report title. The counters are
    // declared before the actions that refer to them, so they outlive them.
    ProblemActions actions("Повторить", [&] { ++retries; }, [&] { ++reports; }, true, shortTitle);
    EXPECT_EQ(actions.retryButton()->text(), "Повторить");
    EXPECT_EQ(actions.reportButton()->text(), shortTitle ? "Сообщить…" : "Сообщить о проблеме…");
    EXPECT_TRUE(actions.retryButton()->style().compact);
    EXPECT_TRUE(actions.reportButton()->style().compact);
    actions.retryButton()->click();
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(reports, 0);
    actions.reportButton()->click();
    actions.reportButton()->click();
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(reports, 2) << "no guard against repeated clicks";
  }
  ProblemActions regular("Попробовать снова", {}, {}, false, false);
  EXPECT_FALSE(regular.retryButton()->style().compact);
  EXPECT_EQ(regular.retryButton()->style().kind, ui::ButtonStyle::Kind::accent);
  EXPECT_EQ(regular.reportButton()->style().kind, ui::ButtonStyle::Kind::soft);
  regular.retryButton()->click();  // no action given: nothing happens, nothing breaks
}

TEST_F(ProblemActionsTest, ALongErrorGrowsInHeightAndIsNeverCut) {
  const QString sentence =
      "Не удаётся связаться с сервером загрузки (huggingface.co). Возможно, он недоступен из вашей сети — попробуйте "
      "позже или через другую сеть.";
  ErrorMessageLine line(sentence);
  EXPECT_EQ(line.label()->text(), sentence);
  const int narrow = line.heightForWidth(220), wide = line.heightForWidth(2000);
  // If the wide line takes one row of text, more than twice its height means at least three rows.
  EXPECT_GT(narrow, 2 * wide) << "it wraps onto more lines in a narrow width";
  line.setFixedSize(220, narrow);
  const QImage shot = testing::renderForTest(line, in(ui::Appearance::light));
  // The image is measured in device pixels, so its height is divided by the pixel ratio before it
  // is compared with the widget's.
  EXPECT_GE(shot.height() / shot.devicePixelRatio(), narrow);
}

}  // namespace
}  // namespace tovik::settings
