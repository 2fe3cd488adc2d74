// The page frame of the first-run window: the step layout, the status note, the card look and
// the key cap, with the serif title font and the texts of the illustrations.
#include <QAccessible>
#include <QFontInfo>

#include <gtest/gtest.h>

#include "app/model/Localization.h"
#include "app/onboarding/DoneArt.h"
#include "app/onboarding/KeyCapArt.h"
#include "app/onboarding/MockTextWindow.h"
#include "app/onboarding/SiteCard.h"
#include "app/onboarding/StepLayout.h"
#include "app/onboarding/StepNote.h"
#include "app/onboarding/WelcomeArt.h"
#include "app/ui/Text.h"
#include "app/ui/TextLabel.h"
#include "tests/app/model/LanguageGuard.h"
#include "tests/app/onboarding/OnboardingFixture.h"

namespace tovik::onboarding {
namespace {

using testing::colorNear;
using testing::pixelAt;

const QString kTitle = QStringLiteral("Диктуйте в любом приложении");
// Long enough to need at least three lines at 580 wide, and more than three line heights in a note
// at most 520 wide, so a shorter text would break the wrapping checks.
const QString kSubtitle = QStringLiteral(
    "Удерживайте клавишу, говорите и отпустите — текст появится там, где стоит курсор. Распознавание идёт на этом "
    "компьютере: ни голос, ни текст никуда не уходят, а модель работает без интернета и без учётной записи.");

class PageLayoutTest : public OnboardingTest {};

TEST_F(PageLayoutTest, GapsWithASubtitle) {
  StepLayout page(kTitle, kSubtitle, 292, new WelcomeArt, block(300, 40));
  shot(page);
  EXPECT_EQ(page.width(), 720) << "the window's width";
  EXPECT_EQ(page.art()->geometry(), QRect(0, 28, 720, 292)) << "full width, exactly the art height, 28 below the top";
  const QRect title = page.titleLabel()->geometry();
  const QRect subtitle = page.subtitleLabel()->geometry();
  const QRect content = page.content()->geometry();
  EXPECT_EQ(title.top(), 28 + 292 + 6);
  EXPECT_EQ(title.left(), 56);
  EXPECT_EQ(title.width(), 720 - 112);
  // QRect::bottom() is top + height - 1, so the + 1 gives the first row below the title; without
  // it the gap would come out one too large.
  EXPECT_EQ(subtitle.top() - (title.bottom() + 1), 10);
  EXPECT_EQ(content.top() - (subtitle.bottom() + 1), 22);
  EXPECT_EQ(subtitle.width(), 580) << "at most 580 wide";
  // Converted to QRectF because QRect::center() rounds: 580 wide in 720 covers columns 70 to 649,
  // which gives 359, while the real centre is 70 + 290 = 360.
  EXPECT_EQ(QRectF(subtitle).center().x(), 360) << "centred";
  EXPECT_EQ(content.size(), QSize(300, 40));
  EXPECT_EQ(QRectF(content).center().x(), 360);
  // Never cut: the long subtitle wraps over every line it needs, line spacing 2 between them.
  const ui::Font subtitleFont = page.subtitleLabel()->font();
  const double line = ui::TextMetrics(subtitleFont).lineHeight();
  // Solves height = n * line + (n - 1) * 2 for n: with a line height of 18, three lines take 58,
  // and (58 + 2) / (18 + 2) = 3. The check below puts n back in, so a height that fits no whole
  // number of lines still fails.
  const int lines = static_cast<int>(std::lround((subtitle.height() + 2) / (line + 2)));
  EXPECT_GE(lines, 3);
  EXPECT_NEAR(subtitle.height(), lines * line + (lines - 1) * 2, 1.0);
  // QFontInfo reports the family that was really matched; the QFont itself would repeat the
  // requested name even when a fallback is drawn.
  EXPECT_EQ(QFontInfo(page.titleLabel()->font().raster().font).family(), "DejaVu Serif");
}

// With no subtitle its label is null rather than empty, and the content closes up to 18 below the
// title instead of 22 below the subtitle. The art's height is reserved even when there is no art
// widget.
TEST_F(PageLayoutTest, GapsWithoutASubtitleAndTheInkStaysInItsPlaces) {
  StepLayout page(kTitle, std::nullopt, 226, nullptr, block(200, 30));
  shot(page, "alone");
  EXPECT_EQ(page.subtitleLabel(), nullptr);
  EXPECT_EQ(page.titleLabel()->geometry().top(), 28 + 226 + 6);
  EXPECT_EQ(page.content()->geometry().top() - (page.titleLabel()->geometry().bottom() + 1), 18);

  // On the canvas with a subtitle: ink in the title's and the subtitle's rows, none in the
  // gaps between them.
  auto* withSubtitle = new StepLayout(kTitle, kSubtitle, 292, new WelcomeArt, nullptr);
  Canvas frame(withSubtitle, QSize(720, 600));
  const QImage image = shot(frame);
  const QRect title = withSubtitle->titleLabel()->geometry();
  const QRect subtitle = withSubtitle->subtitleLabel()->geometry();
  EXPECT_GT(inkIn(image, title), 2000);
  EXPECT_GT(inkIn(image, subtitle), 3000);
  // The gap runs from bottom() + 1 to bottom() + 11; the strip stays half a point inside it at
  // both ends, so smoothed edges of the rows next to it do not count as ink.
  EXPECT_EQ(inkIn(image, QRectF(0, title.bottom() + 1.5, 720, 9)), 0) << "the 10-pt gap";
  EXPECT_EQ(inkIn(image, QRectF(0, subtitle.bottom() + 1.5, 720, 21)), 0) << "the 22-pt gap";
  EXPECT_EQ(inkIn(image, QRectF(0, 0, 56, 600)), 0) << "the side insets";
}

TEST_F(PageLayoutTest, ANotesMarkSitsOnTheFirstBaseline) {
  struct Case {
    const char* what;
    StepNote::Lead lead;
    bool emphasized;
    // How far the mark's bottom edge lies below the text's first baseline; the same for an icon
    // whether emphasized or quiet.
    double drop;
  };
  const Case cases[] = {
      {"thinking", StepNote::Thinking{ui::Site::accent}, false, 1},
      {"icon", StepNote::Icon{ui::TovikIconName::checkCircle, ui::Site::fg}, true, 3},
      {"icon, quiet", StepNote::Icon{ui::TovikIconName::alertCircle, ui::Site::danger}, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StepNote note(c.lead, "Перезапускаю Tovik, чтобы система применила разрешения…", c.emphasized);
    shot(note, c.what);
    EXPECT_NEAR(note.leadView()->geometry().bottom() + 1, note.firstBaseline() + c.drop, 0.5);
    EXPECT_EQ(note.textLabel()->geometry().left(), note.leadView()->geometry().right() + 1 + 8);
    EXPECT_GE(note.leadView()->geometry().top(), 0);
    const ui::Font font = note.textLabel()->font();
    EXPECT_EQ(font.size(), c.emphasized ? 13 : 12.5);
    EXPECT_EQ(font.weight(), c.emphasized ? ui::FontWeight::medium : ui::FontWeight::regular);
  }
  // At most 520 wide; a long text wraps (never cut) and is read out; the mark is not.
  StepNote note(StepNote::Thinking{ui::Site::busy}, kSubtitle, false);
  EXPECT_LE(note.sizeHint().width(), 520);
  shot(note, "long");
  // The height proves that the drawn text wrapped; the accessible name below could be complete
  // even if the drawing were cut.
  EXPECT_GT(note.textLabel()->height(), 3 * ui::TextMetrics(note.textLabel()->font()).lineHeight());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(note.textLabel())->text(QAccessible::Name), kSubtitle);
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(note.leadView())->state().invisible);
}

TEST_F(PageLayoutTest, TheCardLookAndTheTextWindowOnIt) {
  Canvas canvas(nullptr, QSize(380, 140));
  canvas.draw = [](QPainter& painter) { MockTextWindow("Сделай рефакторинг", 1, 1).paint(painter, QPointF(20, 14)); };
  const QImage image = shot(canvas);
  const QRectF card(20, 14, 340, 112);
  EXPECT_TRUE(colorNear(pixelAt(image, {card.center().x(), card.bottom() - 8}), ui::Site::surface, 1)) << "the fill";
  // A quarter point inside the bottom edge falls within the 1-pt border, and the next check, half
  // a point outside, must already find the canvas, so the two pin the card's edge from both sides.
  EXPECT_TRUE(colorNear(pixelAt(image, {card.center().x(), card.bottom() - 0.25}), ui::Site::line, 2)) << "the 1-pt border";
  EXPECT_TRUE(colorNear(pixelAt(image, {card.center().x(), card.bottom() + 0.5}), ui::Site::canvas, 1));
  EXPECT_TRUE(colorNear(pixelAt(image, card.topLeft() + QPointF(16 + 4, 16 + 4)), ui::Site::line, 2)) << "a window button";
  // The 36 at the top skips the window buttons. Surface is passed as the background because ink
  // here means what differs from the card's fill, not from the canvas.
  EXPECT_GT(inkIn(image, card.adjusted(16, 36, -16, -16), ui::Site::surface), 500) << "the text";
}

// Both colours change just past their limit, not on it: at 0.01 the border is still the plain
// line, at 0.5 the label is still fg. Past 0.01 the border is the tint with an alpha of 0.6 times
// the press, so 0.0101 gives 0.00606.
TEST_F(PageLayoutTest, KeyCapThresholdsAreStrict) {
  const QColor red(0xE0, 0x30, 0x30);
  EXPECT_EQ(KeyCapArt::borderColor(0, red), ui::Site::line);
  EXPECT_EQ(KeyCapArt::borderColor(0.01, red), ui::Site::line);
  QColor faint = red;
  faint.setAlphaF(static_cast<float>(0.6 * 0.0101));
  EXPECT_EQ(KeyCapArt::borderColor(0.0101, red), faint);
  QColor full = red;
  full.setAlphaF(0.6F);
  EXPECT_EQ(KeyCapArt::borderColor(1, red), full);
  EXPECT_EQ(KeyCapArt::labelColor(0.5, red), ui::Site::fg);
  EXPECT_EQ(KeyCapArt::labelColor(0.5001, red), red);

  // Up and down on the canvas; the word label of the Super key stays inside its face.
  Canvas canvas(nullptr, QSize(340, 130));
  canvas.draw = [&](QPainter& painter) {
    KeyCapArt(KeyCapArt::Fn{}, 96, 0, red).paint(painter, QPointF(10, 10));
    KeyCapArt(KeyCapArt::Glyph{"Super"}, 96, 1, red).paint(painter, QPointF(122, 10));
    KeyCapArt(KeyCapArt::Glyph{"Alt"}, 96, 0.5, red).paint(painter, QPointF(234, 10));
  };
  const QImage image = shot(canvas);
  // The face is 96 high and the cap 96 + 6.72. Up, the face ends at 106 and the side fills 106 to
  // 112.72, where y = 109.7 falls; fully down, the face sits 6.72 lower and covers that row.
  EXPECT_TRUE(colorNear(pixelAt(image, {58, 10 + 99.7}), ui::Site::keySide, 1)) << "up: the side shows";
  EXPECT_TRUE(colorNear(pixelAt(image, {170, 10 + 99.7}), ui::Site::surface, 1)) << "down: the face covers it";
  EXPECT_TRUE(colorNear(pixelAt(image, {10 + 0.3, 10 + 48}), ui::Site::line, 2)) << "an untinted border";
  const QRectF superFace(122, 10 + 6.72, 96, 96);
  EXPECT_GT(inkIn(image, superFace.adjusted(12, 30, -12, -30), ui::Site::surface), 300) << "the word";
  // Starts 2 inside the face to miss its border and ends at 10, over the rows where the word is
  // drawn; too wide a label would leave ink here.
  EXPECT_EQ(inkIn(image, QRectF(superFace.left() + 2, superFace.top() + 30, 8, 36), ui::Site::surface), 0)
      << "no letter reaches the face's edge";
}

TEST(PageTextsTest, EveryTextOfTheIllustrationsHasItsEnglishForm) {
  std::vector<std::string> keys = {"Сделай рефакторинг useEffect и закоммить в main", "Отменено"};
  for (const DoneArt::Row& row : DoneArt::rows) {
    keys.emplace_back(row.title);
    keys.emplace_back(row.detail);
  }
  app::testing::LanguageGuard english(app::UiLanguage::en);
  // The Russian text is itself the key, so a result equal to the key counts as a missing
  // translation. The guard must outlive these lookups.
  for (const std::string& key : keys) EXPECT_NE(app::tr(key), key) << key;
  EXPECT_EQ(app::tr("Всё на вашем компьютере"), "All on your computer");
}

}  // namespace
}  // namespace tovik::onboarding
