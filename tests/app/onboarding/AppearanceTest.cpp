// The first-run window is always dark: every page part and illustration draws with the fixed
// onboarding palette, so a shot in the light appearance is the same picture as in the dark one.
// An adaptive colour or font slipping into one of them shows here as a difference.
#include <gtest/gtest.h>

#include <functional>

#include "app/onboarding/DoneArt.h"
#include "app/onboarding/ImproveArt.h"
#include "app/onboarding/ModelsArt.h"
#include "app/onboarding/PermissionsArt.h"
#include "app/onboarding/PracticeArt.h"
#include "app/onboarding/StepLayout.h"
#include "app/onboarding/StepNote.h"
#include "app/onboarding/WelcomeArt.h"
#include "app/ui/TextLabel.h"
#include "tests/app/onboarding/AppStateFixture.h"

namespace tovik::onboarding {
namespace {

using app::PermissionKind;
using app::PermissionStatus;

class OnboardingAppearanceTest : public AppStateTest {
 protected:
  // Shots of the view in both appearances, kept as <label>-light and <label>-dark.
  static void expectSameInBothAppearances(QWidget& view, const QString& label) {
    SCOPED_TRACE(label.toStdString());
    const QImage light = testing::renderForTest(view, in(ui::Appearance::light), label + QStringLiteral("-light"));
    const QImage dark = testing::renderForTest(view, in(ui::Appearance::dark), label + QStringLiteral("-dark"));
    ASSERT_FALSE(light.isNull());
    EXPECT_EQ(light, dark) << "the first-run window's views ignore the appearance";
    EXPECT_TRUE(testing::colorNear(testing::pixelAt(light, QPointF(1, 1)), ui::Site::canvas, 1)) << "on the dark canvas";
  }
};

TEST_F(OnboardingAppearanceTest, EveryIllustrationIsTheSameInLightAndDark) {
  const QSize area(720, 292);
  struct Case {
    const char* label;
    std::function<QWidget*()> make;
  };
  const std::vector<double> heights = {0.45, 0.7, 0.55, 0.9, 0.6, 0.35, 0.75};
  const Case cases[] = {
      {"welcome", [] { return new WelcomeArt; }},
      {"permissions",
       [] {
         auto* art = new PermissionsArt;
         art->setPermissions({PermissionStatus::granted, PermissionStatus::denied, PermissionStatus::unknown});
         art->setCurrent(PermissionKind::accessibility);
         return art;
       }},
      {"models-downloading", [] { return new ModelsArt(ModelsArt::Phase::downloading(0.456), 148); }},
      {"models-failed", [] { return new ModelsArt(ModelsArt::Phase::failed(), 148); }},
      {"practice", [this] { return new PracticeArt(*bridge); }},
      {"improve-declined", [&heights] { return new ImproveArt(false, heights); }},
      {"improve-undecided", [&heights] { return new ImproveArt(std::nullopt, heights); }},
      {"done", [] { return new DoneArt; }},
  };
  for (const Case& c : cases) {
    Canvas canvas(c.make(), area);
    expectSameInBothAppearances(canvas, QString::fromLatin1(c.label));
  }
}

TEST_F(OnboardingAppearanceTest, APageWithItsNotesIsTheSameInLightAndDark) {
  auto* notes = new QWidget;
  auto* thinking = new StepNote(StepNote::Thinking{ui::Site::muted}, QStringLiteral("Загружаю модель…"), false, notes);
  auto* done = new StepNote(StepNote::Icon{ui::TovikIconName::check, ui::Site::success}, QStringLiteral("Модель готова"), true,
                            notes);
  thinking->setGeometry(0, 0, 300, thinking->heightForWidth(300));
  done->setGeometry(0, thinking->height() + 8, 300, done->heightForWidth(300));
  notes->setFixedSize(300, done->geometry().bottom() + 1);
  auto* page = new StepLayout(QStringLiteral("Скачайте модель"),
                              QStringLiteral("Распознавание речи идёт на этом компьютере, без интернета."), 148,
                              new ModelsArt(ModelsArt::Phase::preparing(), 148), notes);
  // The page with room below it, as in the window.
  auto* holder = new QWidget;
  page->setParent(holder);
  page->setGeometry(0, 0, 720, page->heightForWidth(720));
  Canvas canvas(holder, QSize(720, page->height() + 24));
  expectSameInBothAppearances(canvas, QStringLiteral("page"));
}

}  // namespace
}  // namespace tovik::onboarding
