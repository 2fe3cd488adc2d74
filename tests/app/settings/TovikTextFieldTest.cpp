// The settings pages' text field: the focus border, Return left to the caller, the still picture.
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

#include <gtest/gtest.h>

#include "app/settings/TovikTextField.h"
#include "app/ui/Fonts.h"
#include "app/ui/Theme.h"
#include "tests/app/support/ImageChecks.h"
#include "tests/app/ui/ControlsFixture.h"

namespace tovik::settings {
namespace {

using ui::Appearance;
using ui::Color;

// Drives the text field through focus, typing and rendering to a picture. Animation time comes
// from the fixture's clock, which the tests move by hand, so the progress of the border is known
// whenever it is read. Fields are shown in an active window where the focus or keys matter, and
// are only sized and rendered where a still picture is enough. The pictures have two pixels to
// each logical unit, hence the doubled bounds in the helper.
class TovikTextFieldTest : public ui::ControlsTest {
 protected:
  // The darkest pixel inside the padding: the text's colour where its strokes are solid.
  static int darkestLightness(const QImage& image, const QSize& size) {
    // Starts from white, so an area with nothing darker returns 255. The padding is left out on
    // all sides to keep the border from counting as text: at a width of 240, x stops before 480 -
    // 2 * kPaddingX.
    int darkest = 255;
    for (int y = TovikTextField::kPaddingY * 2; y < (size.height() - TovikTextField::kPaddingY) * 2; ++y) {
      for (int x = TovikTextField::kPaddingX * 2; x < (size.width() - TovikTextField::kPaddingX) * 2; ++x) {
        darkest = std::min(darkest, image.pixelColor(x, y).lightness());
      }
    }
    return darkest;
  }
};

TEST_F(TovikTextFieldTest, TheBorderFadesToTheTextColourWhileFocusedAndBack) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* first = new TovikTextField(QStringLiteral("Kubernetes"));
  auto* second = new TovikTextField(QStringLiteral("кубер"));
  layout->addWidget(first);
  layout->addWidget(second);
  window.resize(300, 120);
  showActive(window);

  // The focus goes to the inner line edit, and the field around it has to notice and draw the
  // border.
  first->lineEdit()->setFocus();
  EXPECT_EQ(first->focusProgress(), 0) << "the change is animated";
  // 0.15 seconds are enough for the whole fade, in either direction.
  clock.advance(0.15);
  EXPECT_DOUBLE_EQ(first->focusProgress(), 1);
  // The sample lies at the very left edge, on the border, and at half the height, away from the
  // corners.
  const QColor focused = testing::pixelAt(paintNow(*first, QStringLiteral("focused")), {0.25, first->height() / 2.0});
  // The border is the text colour at 60%, so the expected value is that colour laid over the
  // field's surface. Only the lightness is compared, with a margin of 24.
  const QColor expected = ui::composite(ui::withAlpha(Color::tovikText.resolve(Appearance::light), 0.6),
                                        Color::tovikSurfaceSecondary.resolve(Appearance::light));
  EXPECT_NEAR(focused.lightness(), expected.lightness(), 24);

  // One move of the focus starts both fades, and the same step of the clock finishes them: the
  // first field goes back to 0 while the second reaches 1.
  second->lineEdit()->setFocus();
  clock.advance(0.15);
  EXPECT_DOUBLE_EQ(first->focusProgress(), 0);
  EXPECT_DOUBLE_EQ(second->focusProgress(), 1);
}

TEST_F(TovikTextFieldTest, ReturnIsTheCallersAndTypingReplacesThePlaceholder) {
  TovikTextField field(QStringLiteral("Kubernetes"));
  field.resize(240, field.sizeHint().height());
  showActive(field);
  // The spy stands in for the caller: Return must come out of the line edit as exactly one signal
  // and leave the typed text as it was.
  QSignalSpy returns(field.lineEdit(), &QLineEdit::returnPressed);
  QTest::keyClicks(field.lineEdit(), QStringLiteral("k8s"));
  QTest::keyClick(field.lineEdit(), Qt::Key_Return);
  EXPECT_EQ(returns.count(), 1);
  EXPECT_EQ(field.text(), QStringLiteral("k8s")) << "the field itself does nothing on Return";
  // The height is one line of the body font plus 16 in all for the space above and below it.
  EXPECT_EQ(field.sizeHint().height(), QFontMetrics(ui::Font::tovikBody.qfont()).height() + 16);
}

TEST_F(TovikTextFieldTest, AStillPictureShowsThePlaceholderFaintAndTheTextInFull) {
  TovikTextField empty(QStringLiteral("Kubernetes"));
  TovikTextField filled(QStringLiteral("Kubernetes"), QStringLiteral("Kubernetes"));
  // Neither field is ever shown, so no layout sizes them and it is done by hand.
  for (TovikTextField* field : {&empty, &filled}) field->resize(240, field->sizeHint().height());
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    const QImage placeholder = testing::renderForTest(empty, in(appearance), QStringLiteral("placeholder"));
    const QImage text = testing::renderForTest(filled, in(appearance), QStringLiteral("text"));
    const int tertiary = Color::tovikTextTertiary.resolve(appearance).lightness();
    const int primary = Color::tovikText.resolve(appearance).lightness();
    if (appearance == Appearance::light) {
      // The placeholder may be at most 4 darker than the tertiary colour. The real text has to
      // come within 40 of the primary one, a wider margin because thin strokes are blended with
      // the surface.
      EXPECT_GE(darkestLightness(placeholder, empty.size()), tertiary - 4);
      EXPECT_LE(darkestLightness(text, filled.size()), primary + 40);
    } else {
      // On a dark surface the darkest pixel belongs to the background and says nothing about the
      // text, so here it is enough that something was drawn and that the two pictures differ.
      EXPECT_LT(darkestLightness(placeholder, empty.size()), 255);
      EXPECT_NE(placeholder, text);
    }
  }
}

}  // namespace
}  // namespace tovik::settings
