/*
 * Tests how colour tokens and the reduced-motion setting follow the system, the user's choice and
 * overrides on a widget tree. The application-wide values live in the shared AppearanceState; a
 * change there should reach open windows as a repaint and stock widgets through the palette.
 * Because that state outlives a test, the fixture resets the appearance around each one, and tests
 * that look at pixels let pending events run before they judge the result.
 */
#include "app/ui/Theme.h"

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

#include "app/ui/Appearance.h"
#include "tests/app/support/ImageChecks.h"
#include "tests/app/support/TokenProbe.h"

namespace tovik::ui {
namespace {

using tovik::testing::colorNear;
using tovik::testing::pixelAt;

using tovik::testing::TokenProbe;

class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // Runs both before and after a test, so each starts light under the system choice and leaves
  // that behind. The reduced-motion setting is not touched, so a test that changes it has to put
  // it back itself.
  static void reset() {
    AppearanceState::shared().setChoice(AppearanceChoice::system);
    AppearanceState::shared().setSystemAppearance(Appearance::light);
  }

  // A shown window holding a probe two levels down.
  struct Window {
    // Members are initialised in declaration order, so the window has to come before the two
    // children built on it. It also owns them and deletes them with itself.
    QWidget window;
    QWidget* middle = new QWidget(&window);
    TokenProbe* probe = new TokenProbe(middle);
    Window() {
      (new QVBoxLayout(&window))->addWidget(middle);
      (new QVBoxLayout(middle))->addWidget(probe);
      window.show();
      // A fatal ASSERT returns from the function, which GoogleTest does not support in a
      // constructor, hence EXPECT.
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
      settle();
    }
    // What the window shows of the probe, kept for review.
    QImage grab(const QString& label) const {
      // grab paints the probe anew, so the image shows its current colours even if the window on
      // screen has not been updated yet.
      QImage image = probe->grab().toImage();
      tovik::testing::saveForReview(image, tovik::testing::currentTestName() + '-' + label);
      return image;
    }
  };

  static void settle() {
    // Delivers what is already posted, such as change notices and update requests, then lets the
    // event loop handle whatever is waiting or follows from it.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
};

const QColor kIvory(0xFA, 0xF9, 0xF5);
const QColor kInk(0x14, 0x14, 0x13);

TEST_F(ThemeTest, ADarkWindowRepaintsLightWhenTheApplicationSwitchesWithTheSameWidgets) {
  AppearanceState::shared().setChoice(AppearanceChoice::dark);
  Window w;
  TokenProbe* probe = w.probe;
  QImage dark = w.grab("dark");
  EXPECT_TRUE(colorNear(pixelAt(dark, {5, 5}), kInk, 0)) << "tovikBackground in the dark";
  EXPECT_TRUE(colorNear(pixelAt(dark, {30, 5}), kIvory, 0)) << "tovikText in the dark";

  // Counted after the grab, which paints the probe itself, so only a later paint can end the wait
  // below.
  const int paintsBefore = probe->paints;
  AppearanceState::shared().setChoice(AppearanceChoice::light);
  // The platform delivers the repaint on its next update request.
  EXPECT_TRUE(QTest::qWaitFor([&] { return probe->paints > paintsBefore; }, 5000))
      << "the switch repaints the window on its own";
  // These recorded colours are read before the next grab, whose own painting would hide a repaint
  // that never came.
  EXPECT_EQ(probe->lastBackground, kIvory);
  EXPECT_EQ(probe->lastText, kInk);
  EXPECT_EQ(w.probe, probe) << "the same widget, not a rebuilt one";
  QImage light = w.grab("light");
  EXPECT_TRUE(colorNear(pixelAt(light, {5, 5}), kIvory, 0));
  EXPECT_TRUE(colorNear(pixelAt(light, {30, 5}), kInk, 0));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), kIvory) << "stock widgets follow the tokens";
  EXPECT_EQ(QApplication::palette().color(QPalette::WindowText), kInk);
}

TEST_F(ThemeTest, ADarkOverrideWindowStaysDarkInALightApplication) {
  AppearanceState::shared().setChoice(AppearanceChoice::light);
  Window pinned;
  setAppearanceOverride(&pinned.window, Appearance::dark);
  // A second window without an override is the control: the same changes of state must move this
  // one and leave the pinned one alone.
  Window plain;
  settle();
  EXPECT_TRUE(colorNear(pixelAt(pinned.grab("pinned"), {5, 5}), kInk, 0));
  EXPECT_TRUE(colorNear(pixelAt(plain.grab("plain"), {5, 5}), kIvory, 0));
  // Checked on the widget between window and probe, so the override has to reach descendants
  // through their palettes as well.
  EXPECT_EQ(pinned.middle->palette().color(QPalette::Window), kInk) << "stock widgets inside the pinned tree";

  // The system going dark and light again moves the plain window only.
  AppearanceState::shared().setChoice(AppearanceChoice::system);
  AppearanceState::shared().setSystemAppearance(Appearance::dark);
  settle();
  EXPECT_TRUE(colorNear(pixelAt(plain.grab("plain-system-dark"), {5, 5}), kInk, 0));
  AppearanceState::shared().setSystemAppearance(Appearance::light);
  settle();
  EXPECT_TRUE(colorNear(pixelAt(pinned.grab("pinned-system-light"), {5, 5}), kInk, 0));
  EXPECT_TRUE(colorNear(pixelAt(plain.grab("plain-system-light"), {5, 5}), kIvory, 0));

  setAppearanceOverride(&pinned.window, std::nullopt);
  settle();
  EXPECT_TRUE(colorNear(pixelAt(pinned.grab("unpinned"), {5, 5}), kIvory, 0)) << "cleared, it follows the application";
}

TEST_F(ThemeTest, TheChoiceWinsOverTheSystemAndOnlyRealChangesAreAnnounced) {
  // Created after SetUp has run, so changes made by the reset are not counted.
  QSignalSpy changes(&AppearanceState::shared(), &AppearanceState::appearanceChanged);
  AppearanceState::shared().setSystemAppearance(Appearance::dark);
  EXPECT_EQ(AppearanceState::shared().application(), Appearance::dark);
  AppearanceState::shared().setChoice(AppearanceChoice::dark);  // already dark: nothing to announce
  AppearanceState::shared().setChoice(AppearanceChoice::light);
  AppearanceState::shared().setSystemAppearance(Appearance::light);  // hidden by the choice
  AppearanceState::shared().setSystemAppearance(Appearance::dark);
  EXPECT_EQ(AppearanceState::shared().application(), Appearance::light);
  // The system going dark is the first change and the choice of light the second. Choosing dark
  // while already dark changes nothing, and the last two system changes are hidden behind the
  // choice.
  EXPECT_EQ(changes.count(), 2);
}

TEST_F(ThemeTest, TokensResolvePerAppearance) {
  EXPECT_EQ(Color::tovikSurface.resolve(Appearance::light), QColor(255, 255, 255));
  EXPECT_EQ(Color::tovikSurface.resolve(Appearance::light).redF(), 1.0);
  EXPECT_EQ(Color::tovikSurface.resolve(Appearance::dark), QColor(0x1F, 0x1E, 0x1D));
  EXPECT_EQ(Color::tovikZorvek.resolve(Appearance::light), QColor(0xEC, 0x7E, 0x4A));
  EXPECT_EQ(Color::tovikZorvek.resolve(Appearance::dark), QColor(0xEC, 0x7E, 0x4A));
  EXPECT_EQ(Color::tovikHeat3.resolve(Appearance::dark), QColor(0xA9, 0xA7, 0x9F));
  EXPECT_EQ(Color::tovikSurface.resolve(Appearance::light).alpha(), 255);
}

TEST_F(ThemeTest, ReduceMotionFollowsTheSystemUnlessATreeOverridesIt) {
  QWidget window;
  auto* child = new QWidget(&window);
  EXPECT_FALSE(reduceMotion(child)) << "off by default";
  AppearanceState::shared().setSystemReduceMotion(true);
  EXPECT_TRUE(reduceMotion(child));
  setReduceMotionOverride(&window, false);
  EXPECT_FALSE(reduceMotion(child));
  // Created under child only after the override was set on the window, so no call ever named this
  // widget or its parent.
  auto* later = new QWidget(child);
  EXPECT_FALSE(reduceMotion(later)) << "a widget added later inherits the override";
  setReduceMotionOverride(&window, std::nullopt);
  // The system setting is still true, and with the override gone it shows through again.
  EXPECT_TRUE(reduceMotion(later));
  // The fixture's reset leaves this setting alone; left on, it would break the "off by default"
  // check in a repeated run.
  AppearanceState::shared().setSystemReduceMotion(false);
}

TEST(ThemeColors, WithAlphaHoldsTheOpacityToItsRange) {
  const QColor base(0x10, 0x20, 0x30);
  // 0.5 * 255 = 127.5, rounded up to 128.
  EXPECT_EQ(withAlpha(base, 0.5).alpha(), 128);
  // rgb() reports an alpha of 255 whatever the colour's own is, so this compares just the three
  // channels.
  EXPECT_EQ(withAlpha(base, 0.5).rgb(), base.rgb()) << "only the alpha changes";
  EXPECT_EQ(withAlpha(base, 1.7).alpha(), 255);
  EXPECT_EQ(withAlpha(base, -0.2).alpha(), 0);
  // Comparisons with NaN are false, so a clamp built from plain less-than tests could let it
  // through; the expected result is fully transparent.
  EXPECT_EQ(withAlpha(base, std::nan("")).alpha(), 0);
  // Halfway between an alpha of 0 and one of 255, again 127.5 rounded to 128.
  EXPECT_EQ(mixColors(withAlpha(base, 0), base, 0.5).alpha(), 128);
  // Laid over an opaque colour: opaque, the mix of the two by the top's opacity.
  const QColor seen = composite(withAlpha(Qt::white, 0.25), Qt::black);
  EXPECT_EQ(seen.alpha(), 255);
  // White at a quarter over black gives 0.25 * 255 = 63.75; the tolerance of 1 leaves room for
  // rounding in the alpha and in the mix.
  EXPECT_NEAR(seen.red(), 64, 1);
  EXPECT_EQ(composite(base, Qt::white), base) << "an opaque top is itself";
}

}  // namespace
}  // namespace tovik::ui
