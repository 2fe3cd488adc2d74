// The transitions the views share, in virtual time: a widget coming and going (RevealBox), one
// widget swapped for another (CrossFadeSlot), a text counting (CountingText), a picture fading
// where a widget went, each with its start, middle and end, its duration and its form under
// reduce motion.
#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/ui/Appearance.h"
#include "app/ui/CountingText.h"
#include "app/ui/CrossFadeSlot.h"
#include "app/ui/RevealBox.h"
#include "app/ui/Transitions.h"
#include "tests/app/ui/ControlsFixture.h"
#include "tests/app/ui/MotionChecks.h"

namespace tovik::ui {
namespace {

using testing::quickSpringLength;
using testing::quickSpringShare;

class TransitionsTest : public ControlsTest {};

TEST_F(TransitionsTest, TheSharedSpringComesToRestInAboutThirtySixHundredthsOfASecond) {
  EXPECT_NEAR(quickSpringLength(), 0.36, 0.01);
}

TEST_F(TransitionsTest, ARevealBoxOpensItsRoomAndFadesInOnOneSpringAndClosesTheSameWay) {
  RevealBox box(block(200, 60), false);
  EXPECT_TRUE(box.isHidden());
  EXPECT_EQ(box.heightForWidth(200), 0);

  box.setShown(true, Theme::quickSpring);
  EXPECT_FALSE(box.isHidden());
  EXPECT_FALSE(box.testAttribute(Qt::WA_TransparentForMouseEvents)) << "coming in, it takes input at once";
  EXPECT_EQ(box.opacity(), 0) << "start";
  EXPECT_EQ(box.room(), 0);
  clock.advance(0.08);
  const double share = quickSpringShare(0.08);
  EXPECT_NEAR(box.opacity(), share, 1e-6) << "middle";
  EXPECT_NEAR(box.room(), share, 1e-6);
  EXPECT_NEAR(box.heightForWidth(200), 60 * share, 0.5) << "what lies below moves with it";
  // Lands 0.02 s short of the spring's end: 0.08 + (length - 0.10), or 0.34 s for a length of
  // 0.36. The 0.04 s that follow cross the end to 0.38 s, so the frame timer is seen running and
  // then stopped.
  clock.advance(quickSpringLength() - 0.08 - 0.02);
  EXPECT_TRUE(driver.frameTimerRunning()) << "still moving just before its end";
  EXPECT_NEAR(box.room(), 1, 0.01);
  clock.advance(0.04);
  EXPECT_EQ(box.opacity(), 1) << "end";
  EXPECT_EQ(box.heightForWidth(200), 60);
  EXPECT_FALSE(driver.frameTimerRunning());

  int hidden = 0;
  box.setOnHidden([&] { ++hidden; });
  // Closing starts from rest at 1, so after the same 0.08 s the values are the complement of the
  // opening share. The counter set above must read 1 once the box is hidden: one call for the
  // whole closing, not one per frame.
  box.setShown(false, Theme::quickSpring);
  EXPECT_TRUE(box.testAttribute(Qt::WA_TransparentForMouseEvents)) << "going, it takes no input";
  clock.advance(0.08);
  EXPECT_NEAR(box.room(), 1 - share, 1e-6);
  EXPECT_NEAR(box.opacity(), 1 - share, 1e-6);
  EXPECT_FALSE(box.isHidden());
  clock.advance(quickSpringLength());
  EXPECT_EQ(box.heightForWidth(200), 0);
  EXPECT_TRUE(box.isHidden());
  EXPECT_TRUE(box.content()->isHidden());
  EXPECT_EQ(hidden, 1);
}

TEST_F(TransitionsTest, UnderReduceMotionARevealBoxOnlyFadesItsRoomOpensAtOnceAndClosesAfterTheFade) {
  QWidget window;
  auto* box = new RevealBox(block(200, 60), false, &window);
  // The box is made before the override is set on its parent, so it has to pick up reduce motion
  // from the window when setShown runs, not when it is built.
  setReduceMotionOverride(&window, true);
  box->setShown(true, Theme::quickSpring);
  EXPECT_EQ(box->room(), 1) << "no movement: the room is open at once";
  EXPECT_EQ(box->opacity(), 0);
  clock.advance(0.08);
  EXPECT_NEAR(box->opacity(), quickSpringShare(0.08), 1e-6) << "the fade stays";
  clock.advance(1);

  box->setShown(false, Theme::quickSpring);
  clock.advance(0.08);
  EXPECT_NEAR(box->opacity(), 1 - quickSpringShare(0.08), 1e-6);
  EXPECT_EQ(box->room(), 1) << "the room stays while it fades";
  clock.advance(quickSpringLength());
  EXPECT_EQ(box->room(), 0) << "and closes at once after";
  EXPECT_TRUE(box->isHidden());
}

// Content as wide as its text unwrapped and taller when narrower, as wrapping text is.
class WrappingContent final : public QWidget {
 public:
  QSize sizeHint() const override { return {300, heightForWidth(300)}; }
  bool hasHeightForWidth() const override { return true; }
  // The constant area keeps the numbers easy to follow: 300 wide gives 20 high, 100 wide gives 60.
  // The lower bound of 1 keeps a zero or negative width from reaching the division.
  int heightForWidth(int width) const override { return 6000 / std::max(width, 1); }
};

// A box layout sizes a shown box by its height for the layout's width, not by its size hint's
// (its hint is for the content's unwrapped width): the content is whole, and nothing is spread
// between the box and its neighbours.
TEST_F(TransitionsTest, ARevealBoxInABoxLayoutTakesItsHeightForTheWidthItIsGiven) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  QWidget* above = block(100, 10);
  auto* box = new RevealBox(new WrappingContent, true);
  QWidget* below = block(100, 10);
  layout->addWidget(above);
  layout->addWidget(box);
  layout->addWidget(below);
  // At 100 wide the content needs 6000 / 100 = 60, so the window is 80 high; going by the size
  // hint's height of 20 it would come out at 40. activate() then places the children directly, as
  // the window is not shown in this test.
  window.resize(100, layout->heightForWidth(100));
  layout->activate();
  EXPECT_EQ(window.height(), 10 + 60 + 10);
  EXPECT_EQ(box->geometry(), QRect(0, 10, 100, 60)) << "right below the part above, as tall as its content";
  EXPECT_EQ(below->y(), 70);
}

TEST_F(TransitionsTest, ACrossFadeSlotFadesThePictureOutTheNewWidgetInAndMovesItsHeight) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* slot = new CrossFadeSlot(Qt::AlignLeft | Qt::AlignTop, false);
  layout->addWidget(slot);
  slot->setWidget(block(120, 20));
  EXPECT_EQ(slot->sizeHint(), QSize(120, 20)) << "the slot takes its widget's size";
  window.resize(300, 200);
  window.show();
  QWidget* first = slot->widget();

  QWidget* second = block(80, 60);
  slot->setWidget(second, Animation::easeInOut(0.25));
  EXPECT_TRUE(first->isHidden()) << "the widget before goes at once";
  EXPECT_EQ(slot->widget(), second);
  // Fetched while the swap runs, because the effect is on the widget only for that time. The
  // pointer must not be read after the end, since taking an effect off a widget deletes it.
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(second->graphicsEffect());
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(slot->progress(), 0) << "start";
  EXPECT_EQ(fade->opacity(), 0);
  EXPECT_EQ(slot->heightForWidth(300), 20);
  clock.advance(0.125);
  driver.tick();  // a frame now
  EXPECT_NEAR(slot->progress(), 0.5, 1e-6) << "middle: the ease-in-out's half";
  EXPECT_NEAR(fade->opacity(), 0.5, 1e-6);
  // Half way from 20 to 60 the height is 20 + 0.5 x 40 = 40. The width does not interpolate: it is
  // the larger of 120 and 80 until the swap is over, and then drops to 80.
  EXPECT_EQ(slot->heightForWidth(300), 40);
  EXPECT_EQ(slot->sizeHint().width(), 120) << "as wide as the wider while they cross-fade";
  clock.advance(0.125);
  driver.tick();
  EXPECT_EQ(slot->progress(), 1) << "end, at 0.25 s";
  EXPECT_EQ(slot->heightForWidth(300), 60);
  EXPECT_EQ(slot->sizeHint(), QSize(80, 60));
  EXPECT_EQ(second->graphicsEffect(), nullptr) << "no effect left at rest";
  EXPECT_FALSE(slot->isSwapping());

  // Emptied, the slot fades out and then takes no room.
  slot->setWidget(nullptr, Animation::easeInOut(0.25));
  EXPECT_FALSE(slot->isHidden());
  clock.advance(0.3);
  EXPECT_TRUE(slot->isHidden());
}

TEST_F(TransitionsTest, UnderReduceMotionACrossFadeSlotKeepsTheLargerHeightUntilTheFadeEnds) {
  QWidget window;
  setReduceMotionOverride(&window, true);
  auto* slot = new CrossFadeSlot(Qt::AlignLeft | Qt::AlignTop, true, &window);
  slot->setWidget(block(120, 60));
  slot->resize(300, 60);
  // If the height moved, shrinking from 60 to 20 would pass 40 at the half. Here it holds 60, and
  // 0.125 + 0.13 = 0.255 s is just past the end of the fade, where it drops to 20.
  slot->setWidget(block(120, 20), Animation::easeInOut(0.25));
  clock.advance(0.125);
  EXPECT_NEAR(slot->progress(), 0.5, 1e-6) << "the fades stay";
  EXPECT_EQ(slot->heightForWidth(300), 60) << "nothing moves";
  clock.advance(0.13);
  EXPECT_EQ(slot->heightForWidth(300), 20) << "then at once";
}

TEST_F(TransitionsTest, CountingTextMatchesNumbersFromTheRightAndWordsFromTheLeft) {
  struct Case {
    const char* from;
    const char* to;
    const char* stays;  // per character of `to`: '=' stays, '^' rolls in
  };
  // Numbers line up by their last digit: from 9% to 10% the 0 faces the 9 and the 1 has no
  // partner, so both roll in while the % stays. Words line up by their first letter: from МБ to ГБ
  // the first letter rolls and the Б stays. In the last case both texts contain a space, yet
  // nothing is paired.
  const Case cases[] = {
      {"46%", "47%", "=^="},
      {"9%", "10%", "^^="},
      {"Скачивается: 512 МБ из 1,62 ГБ · 31%", "Скачивается: 520 МБ из 1,62 ГБ · 32%",
       "==============^^==================^="},
      {"999 МБ из 1 ГБ · 99%", "1 ГБ из 1 ГБ · 100%", "^=^============^^^="},
      {"Не скачана", "Скачивается: 1 ГБ", "^^^^^^^^^^^^^^^^^"},
  };
  for (const Case& c : cases) {
    const QString from = QString::fromUtf8(c.from), to = QString::fromUtf8(c.to);
    const CountingText::Match m = CountingText::match(from, to);
    QString stays;
    // toPartner gives, for each new character, the index of the old one it continues, or a
    // negative number for none. A pair has to hold the same character and be recorded from both
    // sides, which the loop below checks.
    for (int partner : m.toPartner) stays += partner >= 0 ? QLatin1Char('=') : QLatin1Char('^');
    EXPECT_EQ(stays, QString::fromUtf8(c.stays)) << c.from << " → " << c.to;
    for (std::size_t j = 0; j < m.toPartner.size(); ++j) {
      if (m.toPartner[j] < 0) continue;
      EXPECT_EQ(from[m.toPartner[j]], to[static_cast<int>(j)]);
      EXPECT_EQ(m.fromPartner[static_cast<std::size_t>(m.toPartner[j])], static_cast<int>(j));
    }
  }
}

TEST_F(TransitionsTest, CountingTextRollsTheChangedDigitsUpOnTheSpringAndOnlyFadesThemUnderReduceMotion) {
  QWidget window;
  auto* text = new CountingText("31%", Font::tovikCaption, Color::tovikTextSecondary, &window);
  text->setText("32%", Theme::quickSpring);
  EXPECT_EQ(text->text(), "32%");
  EXPECT_EQ(text->accessibleName(), "32%");
  const auto rolling = [](const std::vector<CountingText::Glyph>& glyphs, QChar c) {
    for (const CountingText::Glyph& g : glyphs) {
      if (g.character == c) return g;
    }
    return CountingText::Glyph{QChar(), 0, 0, -1};
  };
  // Start: the old digit in place, the new one a whole travel below, unseen.
  std::vector<CountingText::Glyph> glyphs = text->shownGlyphs();
  EXPECT_EQ(rolling(glyphs, '1').rise, 0);
  EXPECT_EQ(rolling(glyphs, '1').opacity, 1);
  EXPECT_EQ(rolling(glyphs, '3').opacity, 1) << "the tens stand";
  clock.advance(0.08);
  const double p = quickSpringShare(0.08);
  // A positive rise lies below the resting line. The new digit runs from kTravel to 0 while the
  // old one runs from 0 to -kTravel, so the two stay one travel apart throughout the roll.
  EXPECT_NEAR(text->progress(), p, 1e-6) << "middle";
  glyphs = text->shownGlyphs();
  EXPECT_NEAR(rolling(glyphs, '1').rise, -CountingText::kTravel * p, 1e-6) << "the old one rises out";
  EXPECT_NEAR(rolling(glyphs, '1').opacity, 1 - p, 1e-6);
  EXPECT_NEAR(rolling(glyphs, '2').rise, CountingText::kTravel * (1 - p), 1e-6) << "the new one rises in";
  EXPECT_EQ(rolling(glyphs, '3').rise, 0);
  clock.advance(quickSpringLength());
  EXPECT_EQ(text->progress(), 1) << "end";
  glyphs = text->shownGlyphs();
  EXPECT_EQ(glyphs.size(), 3u);
  EXPECT_EQ(rolling(glyphs, '2').rise, 0);

  setReduceMotionOverride(&window, true);
  text->setText("33%", Theme::quickSpring);
  clock.advance(0.08);
  glyphs = text->shownGlyphs();
  EXPECT_EQ(rolling(glyphs, '2').rise, 0) << "reduced: no rise";
  EXPECT_NEAR(rolling(glyphs, '2').opacity, 1 - p, 1e-6) << "only the fade";
  // From 32% to 33% the standing digit and the incoming one are both 3, and the lookup returns
  // whichever comes first. Neither may rise under reduce motion, so the expected value is the same
  // for both.
  EXPECT_EQ(rolling(glyphs, '3').rise, 0);
}

TEST_F(TransitionsTest, AFadingPictureTakesNoInputAndGoesWhenItsFadeEnds) {
  QWidget window;
  QWidget* card = block(100, 40);
  card->setParent(&window);
  card->move(10, 10);
  window.show();
  // Called while the card is still visible and in place. The picture then stands in for it as a
  // sibling with the same geometry, so the card itself can be hidden at once.
  fadeOutPicture(card, Animation::easeInOut(0.25));
  card->hide();
  QWidget* picture = nullptr;
  for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child != card) picture = child;
  }
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->geometry(), card->geometry());
  EXPECT_TRUE(picture->testAttribute(Qt::WA_TransparentForMouseEvents));
  QPointer<QWidget> watch(picture);
  clock.advance(0.3);
  // Carries out deferred deletions now, since the test runs no event loop that would do it. The
  // QPointer turns null once the picture is really destroyed.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull());
}

}  // namespace
}  // namespace tovik::ui
