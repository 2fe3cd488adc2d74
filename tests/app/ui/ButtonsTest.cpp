/*
 * Checks the two button classes by size, painted pixels, input and accessibility. Sizes are worked
 * out again from text metrics plus padding. For colours, a button is rendered and one pixel in its
 * padding is compared with the expected fill laid over the window's background. Animation runs on
 * the fixture's clock, so a test moves time by hand between an event and the render, and a render
 * with no advance shows the first instant of a change. Pointer and keyboard tests first put the
 * button in a shown, active window.
 */
#include "app/ui/Button.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "app/ui/OnboardingStyle.h"
#include "app/ui/Text.h"
#include "tests/app/support/ImageChecks.h"
#include "tests/app/ui/ControlsFixture.h"

namespace tovik::ui {
namespace {

using tovik::testing::colorNear;
using tovik::testing::pixelAt;
using tovik::testing::renderForTest;

// Resolves for a named appearance instead of for a widget, so an expected colour does not depend
// on the state of the button being tested.
QColor token(const Color& color, Appearance appearance = Appearance::light) { return color.resolve(appearance); }

// Adds nothing of its own; the clock, showActive, hover, over, background, in and paintNow used
// below are not defined in this class but reached through its base and the fixture header.
class ButtonsTest : public ControlsTest {};

TEST_F(ButtonsTest, EachLookIsItsLabelPlusItsPadding) {
  const Font site{13.5, FontWeight::medium}, compact{12, FontWeight::medium};
  const struct {
    const char* name;
    std::function<QWidget*()> make;
    Font font;
    QString text;
    QSizeF padding;
  } cases[] = {
      {"site primary", [] { return new SiteButton("Далее", SiteButtonStyle::primary); }, site, "Далее", {18, 9}},
      {"site secondary", [] { return new SiteButton("Далее", SiteButtonStyle::secondary); }, site, "Далее", {16, 8}},
      {"site ghost", [] { return new SiteButton("Назад", SiteButtonStyle::ghost); }, site, "Назад", {12, 8}},
      {"accent", [] { return new Button("Сохранить", ButtonStyle::accent()); }, Font::tovikBodyMedium, "Сохранить", {18, 9}},
      {"accent compact", [] { return new Button("Сохранить", ButtonStyle::accent(true)); }, compact, "Сохранить", {12, 6}},
      {"soft", [] { return new Button("Открыть", ButtonStyle::soft(Color::tovikText)); }, Font::tovikBodyMedium, "Открыть", {16, 9}},
      {"soft compact", [] { return new Button("Открыть", ButtonStyle::soft(Color::tovikDanger, true)); }, compact, "Открыть", {12, 6}},
      {"ghost", [] { return new Button("Отмена", ButtonStyle::ghost(Color::tovikText)); }, Font::tovikBodyMedium, "Отмена", {12, 8}},
  };
  // The table holds factories, not widgets, so each widget is created in its own turn of the loop
  // and deleted by the unique_ptr, as it has no parent.
  for (const auto& c : cases) {
    std::unique_ptr<QWidget> widget(c.make());
    TextMetrics metrics(c.font);
    // Padding counts on both sides and each sum is rounded up once, at the end: the accent look
    // adds 2 × 18 = 36 to the text's width and 2 × 9 = 18 to the line height. Rounding the parts
    // separately could give one more.
    EXPECT_EQ(widget->sizeHint(), QSize(static_cast<int>(std::ceil(metrics.width(c.text) + 2 * c.padding.width())),
                                        static_cast<int>(std::ceil(metrics.lineHeight() + 2 * c.padding.height()))))
        << c.name;
    EXPECT_EQ(widget->minimumSizeHint(), widget->sizeHint()) << c.name << ": never squeezed";
  }
  // The 13.5-pt label is its own size, between the 13 and 14 ones.
  const double width = TextMetrics(site).width("Далее");
  // A font size rounded to a whole number would give the same width as one of these neighbours,
  // and one of the two strict comparisons would fail.
  EXPECT_GT(width, TextMetrics(Font(13, FontWeight::medium)).width("Далее"));
  EXPECT_LT(width, TextMetrics(Font(14, FontWeight::medium)).width("Далее"));

  Button icon("", ButtonStyle::icon(Color::tovikTextSecondary));
  EXPECT_EQ(icon.sizeHint(), QSize(26, 26));
  Button compactToggle("Сохранить", ButtonStyle::accent(true));
  // The size hint must follow a style set after construction: the 18 below is twice the normal
  // look's vertical padding of 9, where the compact one has 6.
  compactToggle.setStyle(ButtonStyle::accent(false));
  EXPECT_EQ(compactToggle.sizeHint().height(),
            static_cast<int>(std::ceil(TextMetrics(Font::tovikBodyMedium).lineHeight() + 18)));
}

// A button in a window of its own, for pointer events.
struct Shown {
  QWidget window;
  Button* button;
  explicit Shown(ButtonStyle style, const QString& text = "Кнопка") : button(new Button(text, style)) {
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(20, 20, 20, 20);
    // The button is created without a parent; adding it to the window's layout makes the window
    // its owner, so the plain pointer is valid for as long as the Shown object.
    layout->addWidget(button);
  }
};

// Fill probes in the leading padding, away from the label, at the end of the 0.12 s.
TEST_F(ButtonsTest, FillsAndOpacitiesOfEveryLookAtRestUnderThePointerAndPressed) {
  enum class State { rest, hover, pressed };
  const struct {
    ButtonStyle style;
    State state;
    Color fill;
    double alpha;  // the fill's opacity times the whole's, over the window; 0 = no surface
  } cases[] = {
      {ButtonStyle::accent(), State::rest, Color::tovikAccent, 1},
      {ButtonStyle::accent(), State::hover, Color::tovikAccent, 1},
      {ButtonStyle::accent(), State::pressed, Color::tovikAccentStrong, 0.9},
      {ButtonStyle::soft(Color::tovikText), State::rest, Color::tovikSurfaceSecondary, 1},
      {ButtonStyle::soft(Color::tovikText), State::hover, Color::tovikSurfaceHover, 1},
      {ButtonStyle::soft(Color::tovikText), State::pressed, Color::tovikSurfaceHover, 0.8},
      {ButtonStyle::ghost(Color::tovikText), State::rest, Color::tovikSurfaceHover, 0},
      {ButtonStyle::ghost(Color::tovikText), State::hover, Color::tovikSurfaceHover, 0},
      {ButtonStyle::ghost(Color::tovikText), State::pressed, Color::tovikSurfaceHover, 1},
      {ButtonStyle::icon(Color::tovikTextSecondary), State::rest, Color::tovikSurfaceHover, 0},
      {ButtonStyle::icon(Color::tovikTextSecondary), State::hover, Color::tovikSurfaceHover, 1},
      {ButtonStyle::icon(Color::tovikTextSecondary), State::pressed, Color::tovikSurfaceHover, 1},
  };
  // Both arrays are indexed by enumerator value, so states must keep the order of State above, and
  // kinds needs one entry for each ButtonStyle::Kind used in the table, in that enum's order. The
  // labels name the saved images and the failure messages.
  const char* kinds[] = {"accent", "soft", "ghost", "icon"};
  const char* states[] = {"rest", "hover", "pressed"};
  for (const auto& c : cases) {
    const QString label = QString("%1-%2").arg(kinds[static_cast<int>(c.style.kind)], states[static_cast<int>(c.state)]);
    Shown shown(c.style, c.style.kind == ButtonStyle::Kind::icon ? QString() : QString("Кнопка"));
    showActive(shown.window);
    const QPoint middle = shown.button->rect().center();
    // A pressed button is hovered first, as with a real pointer, so the pressed cases also check
    // that the press look wins over the hover look.
    if (c.state != State::rest) hover(shown.button, true);
    if (c.state == State::pressed) QTest::mousePress(shown.button, Qt::LeftButton, {}, middle);
    clock.advance(0.12);
    const QImage image = renderForTest(*shown.button, {}, label);
    const QPointF probe(3, shown.button->height() / 2.0);
    // With an opacity of 0 the expected colour is the window's background itself, which is how the
    // table says that a look paints no surface. With 0.9 a tenth of the background still shows
    // through.
    EXPECT_TRUE(colorNear(pixelAt(image, probe), over(token(c.fill), c.alpha, background()), 2)) << label.toStdString();
    if (c.state == State::pressed) QTest::mouseRelease(shown.button, Qt::LeftButton, {}, middle);
  }
}

TEST_F(ButtonsTest, PressFeedbackEasesWhileTheSoftHoverSwitchesAtOnce) {
  Shown accent(ButtonStyle::accent());
  showActive(accent.window);
  const QPoint middle = accent.button->rect().center();
  const QPointF probe(3, accent.button->height() / 2.0);
  QTest::mousePress(accent.button, Qt::LeftButton, {}, middle);
  EXPECT_TRUE(colorNear(pixelAt(renderForTest(*accent.button, {}, "pressed-0"), probe), token(Color::tovikAccent), 1))
      << "the press has not moved yet";
  // Half of the 0.12 s. The checks below only ask for a value clearly between the two ends, more
  // than 8 above 0x14 and more than 4 below the final red, so they do not fix the easing curve.
  clock.advance(0.06);
  const QColor half = pixelAt(renderForTest(*accent.button, {}, "pressed-60ms"), probe);
  const QColor end = over(token(Color::tovikAccentStrong), 0.9, background());
  EXPECT_GT(half.red(), 0x14 + 8) << "on its way to tovikAccentStrong at 0.9";
  EXPECT_LT(half.red(), end.red() - 4);
  QTest::mouseRelease(accent.button, Qt::LeftButton, {}, middle);
  // The way back takes time as well, so the clock must run again before the resting fill can be
  // expected.
  clock.advance(0.12);
  EXPECT_TRUE(colorNear(pixelAt(renderForTest(*accent.button, {}, "released"), probe), token(Color::tovikAccent), 1))
      << "eased back";

  Shown soft(ButtonStyle::soft(Color::tovikText));
  showActive(soft.window);
  hover(soft.button, true);
  EXPECT_TRUE(soft.button->isHovering());
  // The probe worked out for the accent button fits here too: both looks use the same font and a
  // vertical padding of 9, so their heights are equal.
  EXPECT_TRUE(colorNear(pixelAt(renderForTest(*soft.button, {}, "soft-hover-0"), probe), token(Color::tovikSurfaceHover), 1))
      << "no time has passed: the hover fill is there at once";

  Shown icon(ButtonStyle::icon(Color::tovikTextSecondary), QString());
  showActive(icon.window);
  hover(icon.button, true);
  // A quarter of the 0.12 s, so the surface must have left the background's colour without having
  // reached the hover fill. The point (3, 13) is half way down the 26-point square.
  clock.advance(0.03);
  const int red = pixelAt(renderForTest(*icon.button, {}, "icon-hover-30ms"), {3, 13}).red();
  EXPECT_LT(red, background().red() - 2) << "the icon button's surface fades in";
  EXPECT_GT(red, token(Color::tovikSurfaceHover).red() + 2);
}

TEST_F(ButtonsTest, InTheDarkTheAccentButtonIsLightWithDarkText) {
  Button button("Сохранить", ButtonStyle::accent());
  // The appearance comes from the render options alone; the button is never shown and the shared
  // state is not touched.
  const QImage image = renderForTest(button, in(Appearance::dark));
  EXPECT_TRUE(colorNear(pixelAt(image, {3, button.height() / 2.0}), QColor(0xFA, 0xF9, 0xF5), 1));
  int darkest = 255;  // inside the padding: the label
  // The loop runs over device pixels, two to a point, so the padding of 18 by 9 points is doubled.
  // Staying inside it keeps the rounded corners and edges out of the search for the darkest pixel.
  for (int y = 9 * 2; y < image.height() - 9 * 2; ++y)
    for (int x = 18 * 2; x < image.width() - 18 * 2; ++x) darkest = std::min(darkest, image.pixelColor(x, y).red());
  EXPECT_LT(darkest, 0x30) << "the label is dark (tovikOnAccent)";
}

TEST_F(ButtonsTest, ASoftButtonTakesClicksInItsCornersAnAccentButtonDoesNot) {
  // The number is how many clicks the corner point (1, 1) should give: only the soft look takes
  // the whole rectangle as its target.
  for (auto [style, expected] : {std::pair{ButtonStyle::soft(Color::tovikText), 1}, std::pair{ButtonStyle::accent(), 0},
                                 std::pair{ButtonStyle::ghost(Color::tovikText), 0}}) {
    Shown shown(style);
    showActive(shown.window);
    QSignalSpy clicks(shown.button, &QAbstractButton::clicked);
    QTest::mouseClick(shown.button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks.count(), expected) << "corner, kind " << static_cast<int>(style.kind);
    QTest::mouseClick(shown.button, Qt::LeftButton, {}, shown.button->rect().center());
    // The spy keeps counting across both clicks, so the soft button ends at 2 and the others at 1.
    EXPECT_EQ(clicks.count(), expected + 1) << "middle";
  }
}

TEST_F(ButtonsTest, SiteButtonsShowThePressedFillAtOnceAndNeverChangeWithTheAppearance) {
  // Both rounds compare with the same fixed Site colours, not with token(), which would change
  // with the appearance.
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    QWidget window;
    auto* primary = new SiteButton("Далее", SiteButtonStyle::primary);
    auto* ghost = new SiteButton("Назад", SiteButtonStyle::ghost);
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(primary);
    layout->addWidget(ghost);
    showActive(window);
    const QPointF probe(3, primary->height() / 2.0);
    const QString suffix = appearance == Appearance::dark ? "-dark" : "-light";
    EXPECT_TRUE(colorNear(pixelAt(renderForTest(*primary, in(appearance), "primary" + suffix), probe), Site::invert, 1));
    QTest::mousePress(primary, Qt::LeftButton, {}, primary->rect().center());
    // The clock is not advanced after the press: the new fill has to be there in the first render,
    // unlike the eased press of Button.
    EXPECT_TRUE(colorNear(pixelAt(renderForTest(*primary, in(appearance), "primary-pressed" + suffix), probe),
                          Site::invertHover, 1))
        << "at once, no time passed";
    QTest::mouseRelease(primary, Qt::LeftButton, {}, primary->rect().center());

    // The ghost has no background even pressed; only its text brightens (seen on the dark
    // window it is made for).
    if (appearance == Appearance::light) continue;
    // Finds the label's colour without knowing where its strokes lie: on a dark ground the text
    // holds the highest red value, and its antialiased edges stay below it. The exact comparisons
    // below need at least one pixel fully covered by text.
    auto brightest = [](const QImage& image) {
      int best = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) best = std::max(best, image.pixelColor(x, y).red());
      return best;
    };
    QImage rest = renderForTest(*ghost, in(appearance), "ghost" + suffix);
    // Tolerance 0, because the ghost must leave the window's colour untouched; even a faint
    // surface would fail here and in the pressed check.
    EXPECT_TRUE(colorNear(pixelAt(rest, probe), background(appearance), 0));
    EXPECT_EQ(brightest(rest), Site::muted.red());
    QTest::mousePress(ghost, Qt::LeftButton, {}, ghost->rect().center());
    QImage pressed = renderForTest(*ghost, in(appearance), "ghost-pressed" + suffix);
    EXPECT_TRUE(colorNear(pixelAt(pressed, probe), background(appearance), 0));
    EXPECT_EQ(brightest(pressed), Site::fg.red());
    QTest::mouseRelease(ghost, Qt::LeftButton, {}, ghost->rect().center());
  }
}

TEST_F(ButtonsTest, TabWalksTheRowSpaceAndReturnActAndTheRingFollowsTheKeyboardOnly) {
  QWidget window;
  auto* save = new Button("Сохранить", ButtonStyle::accent());
  auto* open = new Button("Открыть", ButtonStyle::soft(Color::tovikText));
  auto* remove = new Button("", ButtonStyle::icon(Color::tovikTextSecondary));
  remove->setAccessibleName("Удалить");
  auto* next = new SiteButton("Далее", SiteButtonStyle::primary);
  auto* layout = new QHBoxLayout(&window);
  // The order of adding is also the order of creation, and the expected Tab order below follows
  // it.
  for (QWidget* w : std::initializer_list<QWidget*>{save, open, remove, next}) layout->addWidget(w);
  showActive(window);
  // Starts the walk from a known button, with a focus reason that is neither Tab nor a click.
  save->setFocus(Qt::OtherFocusReason);
  EXPECT_FALSE(save->showsFocusRing()) << "focus not from the keyboard";

  std::vector<QWidget*> order;
  for (int i = 0; i < 4; ++i) {
    // Each key goes to whichever widget has the focus by then. Four steps from save pass the other
    // three and wrap round to save, which now has its focus from the keyboard and so shows the
    // ring.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    order.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(order, (std::vector<QWidget*>{open, remove, next, save}));
  EXPECT_TRUE(save->showsFocusRing());

  // The ring is painted inside the bounds: a light inner line on the dark accent fill.
  const QImage ringed = paintNow(*save, "ring");
  EXPECT_TRUE(colorNear(pixelAt(ringed, {2.25, save->height() / 2.0}), token(Color::tovikBackground), 2))
      << "the inner ring";
  // The probes step inwards from the left edge: 0.25 must be opaque, 2.25 lies on the light inner
  // line and 3.25 is back on the accent fill.
  EXPECT_TRUE(colorNear(pixelAt(ringed, {3.25, save->height() / 2.0}), token(Color::tovikAccent), 2)) << "1 wide";
  EXPECT_EQ(pixelAt(ringed, {0.25, save->height() / 2.0}).alpha(), 255) << "the ring lies inside the bounds";
  QSignalSpy clicks(save, &QAbstractButton::clicked);
  QTest::keyClick(save, Qt::Key_Space);
  EXPECT_EQ(clicks.count(), 1) << "Space presses the focused button";
  // The same spy goes on counting, so a total still at 1 means that Return added no click.
  QTest::keyClick(save, Qt::Key_Return);
  EXPECT_EQ(clicks.count(), 1) << "Return is not a button key";

  // Moves the focus by keyboard from save to open. On the light soft fill the dark outer ring can
  // be told apart, so this is where it is probed, at 0.75 from the edge.
  QTest::keyClick(save, Qt::Key_Tab);
  const QImage softRing = paintNow(*open, "soft-ring");
  EXPECT_TRUE(colorNear(pixelAt(softRing, {0.75, open->height() / 2.0}), token(Color::tovikText), 2)) << "the outer ring";

  // The click takes the focus away from open and gives it to save by mouse, so after it neither
  // button may show a ring; both are painted again to see that.
  QTest::mouseClick(save, Qt::LeftButton, {}, save->rect().center());
  EXPECT_EQ(QApplication::focusWidget(), save);
  EXPECT_FALSE(save->showsFocusRing()) << "a click gives focus without a ring";
  EXPECT_TRUE(colorNear(pixelAt(paintNow(*save, "clicked"), {2.25, save->height() / 2.0}), token(Color::tovikAccent), 2));
  EXPECT_TRUE(colorNear(pixelAt(paintNow(*open, "soft-left"), {0.75, open->height() / 2.0}),
                        token(Color::tovikSurfaceSecondary), 2))
      << "the ring left with the focus";
}

TEST_F(ButtonsTest, ButtonsAreNamedByTheirLabelOrByTheirCaller) {
  Button save("Сохранить", ButtonStyle::accent());
  // An icon button has an empty label, so its accessible name can only come from the caller.
  Button remove("", ButtonStyle::icon(Color::tovikTextSecondary));
  remove.setAccessibleName("Удалить");
  SiteButton next("Далее", SiteButtonStyle::primary);
  for (auto [widget, name] : {std::pair<QWidget*, QString>{&save, "Сохранить"}, {&remove, "Удалить"}, {&next, "Далее"}}) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button) << name.toStdString();
    EXPECT_EQ(iface->text(QAccessible::Name), name);
    ASSERT_NE(iface->actionInterface(), nullptr);
    // The press action lets assistive technology activate the button without pointer or keyboard;
    // the ASSERT above guards the pointer used here.
    EXPECT_TRUE(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  }
}

}  // namespace
}  // namespace tovik::ui
