// Motion inside the first-run pages, in virtual time: what the permissions and models pages show
// under their titles cross-fading into what comes next, and the key page's choice cross-fading;
// all over 0.25 s ease-in-out, with start, middle and end, and their form under reduce motion.
// Middle frames are kept for review (<build>/snapshots/StepMotionTest.*), in the window's dark
// look; the light run renders the same picture.
#include <QApplication>
#include <QGraphicsOpacityEffect>

#include <gtest/gtest.h>

#include "app/onboarding/FnKeyStep.h"
#include "app/onboarding/ModelsStep.h"
#include "app/onboarding/PermissionsStep.h"
#include "app/onboarding/StepLayout.h"
#include "app/ui/Appearance.h"
#include "app/ui/CrossFadeSlot.h"
#include "app/ui/TextLabel.h"
#include "tests/app/onboarding/FlowFixture.h"

namespace tovik::onboarding {
namespace {

using app::HotkeyChoice;
using app::ModelRow;
using app::ModelStatus;
using app::PermissionStatus;

class StepMotionTest : public FlowTest {
 protected:
  // A middle frame of the window, light and dark (the first-run window draws dark in both).
  void review(const QString& label) {
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
      tovik::testing::renderForTest(*window, in(appearance),
                                    label + (appearance == ui::Appearance::light ? "-light" : "-dark"));
    }
  }
  // The opacity `widget` is drawn at, after a frame now (effects change on frames).
  double opacityOf(QWidget* widget) {
    driver.tick();
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return effect && effect->isEnabled() ? effect->opacity() : 1;
  }
};

TEST_F(StepMotionTest, WhatThePermissionsPageShowsCrossFadesOverAQuarterSecond) {
  vm->permissions.set({PermissionStatus::granted, PermissionStatus::denied, PermissionStatus::denied});
  auto* page = new PermissionsStep(context());
  showInWindow(page);
  ui::CrossFadeSlot* slot = page->contentSlot();
  const int width = slot->width();
  const int allow = slot->height();

  vm->guidedPermissionFlow.set(true);
  EXPECT_EQ(page->shownContent().kind, PermissionsStep::Content::Kind::instructions);
  EXPECT_FALSE(page->allowButton()) << "the button before goes at once";
  const int note = slot->widget()->height();
  EXPECT_EQ(slot->progress(), 0) << "start";
  clock.advance(0.125);
  EXPECT_NEAR(slot->progress(), 0.5, 1e-6) << "middle";
  EXPECT_EQ(opacityOf(slot->widget()), slot->progress());
  EXPECT_NEAR(slot->heightForWidth(width), (allow + note) / 2.0, 1);
  review("permissions");
  clock.advance(0.125);
  EXPECT_EQ(slot->progress(), 1) << "end, at 0.25 s";
  EXPECT_EQ(slot->heightForWidth(width), note);

  // Reduced: the fade stays, the size does not move until it has ended.
  ui::setReduceMotionOverride(window.get(), true);
  vm->guidedPermissionFlow.set(false);
  clock.advance(0.125);
  EXPECT_NEAR(slot->progress(), 0.5, 1e-6);
  EXPECT_EQ(slot->heightForWidth(width), std::max(note, slot->widget()->height()));
  clock.advance(0.13);
  EXPECT_EQ(slot->heightForWidth(width), slot->widget()->height());
}

TEST_F(StepMotionTest, TheModelsPageCrossFadesItsContentOverAQuarterSecond) {
  vm->models.set({ModelRow{"turbo", "turbo", 100'000'000, ModelStatus::downloading(0.4), true, std::nullopt}});
  auto* page = new ModelsStep(*bridge, "https://huggingface.co");
  showInWindow(page);
  QWidget* before = page->content();
  vm->models.set({ModelRow{"turbo", "turbo", 100'000'000, ModelStatus::notInstalled(), true,
                           ModelDownloadFailure::noNetwork()}});
  EXPECT_NE(page->content(), before);
  EXPECT_TRUE(before->isHidden());
  ui::CrossFadeSlot* slot = page->contentSlot();
  QWidget* title = page->stepLayout()->titleLabel();
  EXPECT_EQ(page->stepLayout()->titleLabel()->text(), "Скачать модель");
  EXPECT_EQ(slot->progress(), 0) << "start";
  EXPECT_EQ(opacityOf(title), 0) << "the new title fades in over the old one's picture";
  clock.advance(0.125);
  EXPECT_NEAR(slot->progress(), 0.5, 1e-6) << "middle";
  EXPECT_NEAR(opacityOf(title), 0.5, 1e-6);
  review("models");
  clock.advance(0.125);
  EXPECT_EQ(slot->progress(), 1) << "end";
  EXPECT_EQ(opacityOf(page->content()), 1);
  EXPECT_EQ(opacityOf(title), 1);
}

TEST_F(StepMotionTest, TheKeyPagesChoiceCrossFadesOverAQuarterSecond) {
  auto* page = new FnKeyStep(context());
  showInWindow(page);
  const auto cardOf = [&](HotkeyChoice choice) -> KeyChoiceCard* {
    for (KeyChoiceCard* card : page->cards()) {
      if (card->choice() == choice) return card;
    }
    return nullptr;
  };
  KeyChoiceCard* before = cardOf(vm->settings.get().keyInUse());
  KeyChoiceCard* after = cardOf(HotkeyChoice::rightCommand);
  ASSERT_NE(before, nullptr);
  ASSERT_NE(after, nullptr);
  ASSERT_NE(before, after);
  EXPECT_EQ(before->selection(), 1);

  chooseKey(HotkeyChoice::rightCommand);
  EXPECT_TRUE(after->isSelected()) << "the choice is made at once";
  EXPECT_EQ(after->selection(), 0) << "start";
  EXPECT_EQ(before->selection(), 1);
  clock.advance(0.125);
  EXPECT_NEAR(after->selection(), 0.5, 1e-6) << "middle";
  EXPECT_NEAR(before->selection(), 0.5, 1e-6);
  review("another-key");
  clock.advance(0.13);
  EXPECT_EQ(after->selection(), 1) << "end";
  EXPECT_EQ(before->selection(), 0);

  // Reduced: nothing moves here, so the cross-fade stays as it is.
  ui::setReduceMotionOverride(window.get(), true);
  chooseKey(HotkeyChoice::rightOption);
  clock.advance(0.125);
  EXPECT_NEAR(cardOf(HotkeyChoice::rightOption)->selection(), 0.5, 1e-6);
  EXPECT_NEAR(after->selection(), 0.5, 1e-6);
}

}  // namespace
}  // namespace tovik::onboarding
