/*
 * Exercises cards, rows, dividers, section labels, badges and text labels in two ways: by
 * rendering a widget and sampling single pixels, and by comparing its geometry with sums of
 * paddings and text metrics. Tests build their content with the fixture's block() and column()
 * helpers, then render or activate the layout before reading positions. Card coordinates are
 * counted from Card::shadowRoom(), because the visible surface lies inside that margin. Expected
 * colours are written as literals and compared within a small tolerance per check, so a change to
 * the theme's colours has to be repeated here.
 */
#include "app/ui/Card.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

#include "app/ui/Badge.h"
#include "app/ui/Button.h"
#include "app/ui/SectionLabel.h"
#include "app/ui/SettingRow.h"
#include "app/ui/Text.h"
#include "app/ui/TextLabel.h"
#include "tests/app/support/ImageChecks.h"
#include "tests/app/ui/ControlsFixture.h"

namespace tovik::ui {
namespace {

using tovik::testing::colorNear;
using tovik::testing::pixelAt;
using tovik::testing::renderForTest;

class CardsTest : public ControlsTest {};

// A row that paints its hover fill edge to edge, cut by the card it lies in.
class HoveredRow final : public QWidget {
 public:
  // As wide as the 200-point block stacked under it, so the row's two top corners fall exactly on
  // the card's.
  HoveredRow() { setFixedSize(200, 40); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Must come before the fill, since a painter's clip affects only what is drawn after it.
    clipToEnclosingCard(p, this);
    p.fillRect(rect(), Color::tovikSurfaceHover.resolve(this));
  }
};

TEST_F(CardsTest, TheBorderIsHalfAPointInLightAndOneInDarkAndTheShadowFallsInLightOnly) {
  Card card(0);
  card.setContent(block(200, 80));
  const QMargins room = Card::shadowRoom();
  // The hint is the content plus the shadow room on all four sides, so the surface starts at
  // (room.left(), room.top()) and not at the widget's origin.
  EXPECT_EQ(card.sizeHint(), QSize(200 + room.left() + room.right(), 80 + room.top() + room.bottom()));
  // x is the middle of the 200-point surface, away from the corners, and `below` lies 3 points
  // under its bottom edge, where only a shadow can change the background.
  const double top = room.top(), x = room.left() + 100, below = room.top() + 80 + 3;

  // At scale 2 a device pixel is half a point, so top + 0.25 and top + 0.75 are the centres of the
  // first and second pixel rows. The light border fills the first row only.
  const QImage light = renderForTest(card, in(Appearance::light), "light");
  EXPECT_TRUE(colorNear(pixelAt(light, {x, top + 0.25}), QColor(0xE6, 0xE4, 0xDD), 2)) << "0.5 border";
  EXPECT_TRUE(colorNear(pixelAt(light, {x, top + 0.75}), QColor(0xFF, 0xFF, 0xFF), 1)) << "surface right after";
  // Together the two bounds ask for a red value 3 to 19 steps under the background's: enough to be
  // there, little enough to be faint.
  EXPECT_LT(pixelAt(light, {x, below}).red(), background().red() - 2) << "a shadow below";
  EXPECT_GT(pixelAt(light, {x, below}).red(), background().red() - 20) << "a faint one";

  // The same card, switched: the border grows and the shadow goes.
  const QImage dark = renderForTest(card, in(Appearance::dark), "dark");
  // A border of one point covers both pixel rows, so 0.25 and 0.75 give the same colour and the
  // surface first shows at 1.25.
  EXPECT_TRUE(colorNear(pixelAt(dark, {x, top + 0.25}), QColor(0x30, 0x30, 0x2E), 2));
  EXPECT_TRUE(colorNear(pixelAt(dark, {x, top + 0.75}), QColor(0x30, 0x30, 0x2E), 2)) << "1 pt border";
  EXPECT_TRUE(colorNear(pixelAt(dark, {x, top + 1.25}), QColor(0x1F, 0x1E, 0x1D), 1));
  EXPECT_TRUE(colorNear(pixelAt(dark, {x, below}), background(Appearance::dark), 0)) << "no shadow in the dark";

  // The same widget goes back to light and must match the first picture exactly, which shows that
  // nothing of the dark rendering stays behind in it.
  const QImage lightAgain = renderForTest(card, in(Appearance::light), "light-again");
  EXPECT_EQ(pixelAt(lightAgain, {x, below}), pixelAt(light, {x, below})) << "the shadow comes back";
}

TEST_F(CardsTest, AHoveredFirstRowIsCutAtTheCardsCorners) {
  Card card(0);
  // The hovered row has to come first: only then does its square fill meet the card's rounded top
  // corners.
  card.setContent(column({new HoveredRow, block(200, 40)}));
  const QImage image = renderForTest(card);
  const QMargins room = Card::shadowRoom();
  const QColor hover(0xEB, 0xEA, 0xE4);
  EXPECT_TRUE(colorNear(pixelAt(image, {room.left() + 100.0, room.top() + 20.0}), hover, 1)) << "the row's fill";
  // One point below the top edge, x 30 is already past the curve while x 1 and x 199 are still
  // outside it. The wider tolerance of 4 in the negative checks demands a colour clearly unlike
  // the hover fill.
  EXPECT_TRUE(colorNear(pixelAt(image, {room.left() + 30.0, room.top() + 1.0}), hover, 1))
      << "past the continuous corner's reach it touches the top edge";
  EXPECT_FALSE(colorNear(pixelAt(image, {room.left() + 1.0, room.top() + 1.0}), hover, 4)) << "cut at the corner";
  EXPECT_FALSE(colorNear(pixelAt(image, {room.left() + 199.0, room.top() + 1.0}), hover, 4));
  // The row fills its whole rectangle, top edge included, so finding the border colour here means
  // that the border is painted after the content.
  EXPECT_TRUE(colorNear(pixelAt(image, {room.left() + 100.0, room.top() + 0.25}), QColor(0xE6, 0xE4, 0xDD), 2))
      << "the border lies over the row";
}

TEST_F(CardsTest, ARowKeepsItsControlsWidthAndGrowsInHeightForALongSubtitle) {
  auto makeControl = [] {
    QWidget* control = block(180, 30);  // shown as a grey block in the review image
    // A plain QWidget paints no background of its own; with this flag it fills itself with the
    // palette's Window colour set below.
    control->setAutoFillBackground(true);
    QPalette palette = control->palette();
    palette.setColor(QPalette::Window, QColor(0xC9, 0xC7, 0xC0));
    control->setPalette(palette);
    return control;
  };
  // Each row gets a control of its own, because a widget can have only one parent.
  SettingRow shortRow("Звук", QString("Коротко"), makeControl());
  SettingRow longRow("Звук",
                     QString("Длинное пояснение, которое не помещается в одну строку рядом с широким элементом "
                             "управления и переносится на несколько строк"),
                     makeControl());
  const int width = 360;
  for (SettingRow* row : {&shortRow, &longRow}) {
    // Wrapping makes the height depend on the width, so the height is asked for at 360. These rows
    // are never shown at this point, so activate() places the children now; without it the
    // geometry read below would be stale.
    row->resize(width, row->heightForWidth(width));
    row->layout()->activate();
  }
  // With a width of 360 the control starts at 360 - 16 - 180 = 164. Its y is taken from the
  // control itself, so this line checks only x and size.
  EXPECT_EQ(longRow.control()->geometry(), QRect(width - 16 - 180, longRow.control()->y(), 180, 30));
  // 360 - 32 - 44 - 180 leaves 104 points for the text, where 44 is the space between the text
  // column and the control.
  EXPECT_EQ(longRow.subtitleLabel()->width(), width - 2 * 16 - (16 + 12 + 16) - 180) << "the text column takes what is left";
  EXPECT_GT(longRow.subtitleLabel()->height(), 2 * TextMetrics(Font::tovikCaption).lineHeight()) << "wrapped";
  EXPECT_GT(longRow.height(), shortRow.height()) << "the row grows";
  EXPECT_EQ(longRow.height(),
            22 + longRow.titleLabel()->height() + 2 + longRow.subtitleLabel()->height()) << "padded 11 above and below";
  // Fixing the size keeps the wrapped layout at 360 wide while the picture is taken.
  longRow.setFixedSize(longRow.size());
  renderForTest(longRow, {}, "long");

  SettingRow plain("Запуск при входе", std::nullopt, new Button("Выбрать", ButtonStyle::soft(Color::tovikText, true)));
  plain.resize(plain.sizeHint());
  plain.layout()->activate();
  // QRect::center() works in whole numbers, so an odd and an even height can differ by one even
  // when both are centred.
  EXPECT_NEAR(plain.titleLabel()->geometry().center().y(), plain.control()->geometry().center().y(), 1)
      << "a title alone is centred against its control";
  EXPECT_EQ(plain.titleLabel()->x(), 16);
  renderForTest(plain, {}, "plain");
}

TEST_F(CardsTest, TheDividerStartsSixteenInAndRunsToTheEdge) {
  Card card(0);
  auto* divider = new RowDivider;
  card.setContent(column({new SettingRow("Первый", QString("Пояснение"), nullptr), divider,
                          new SettingRow("Второй", std::nullopt, nullptr)}));
  // The fixed width includes the shadow room, so the surface and the divider are narrower than
  // 300.
  card.setFixedWidth(300);
  const QImage image = renderForTest(card);
  // Read after the render, when the layout has given the divider its place in the card.
  const QPoint at = divider->mapTo(&card, QPoint(0, 0));
  const double y = at.y() + 0.5;
  EXPECT_EQ(at.x(), Card::shadowRoom().left()) << "the divider spans the card";
  const QColor separator(0xE6, 0xE4, 0xDD), surface(0xFF, 0xFF, 0xFF);
  // 15.5 and 16.25 lie on either side of the start at 16: surface colour before it, separator
  // colour after it.
  EXPECT_TRUE(colorNear(pixelAt(image, {at.x() + 15.5, y}), surface, 1));
  EXPECT_TRUE(colorNear(pixelAt(image, {at.x() + 16.25, y}), separator, 1)) << "from x 16";
  EXPECT_TRUE(colorNear(pixelAt(image, {at.x() + divider->width() - 1.0, y}), separator, 2)) << "to the trailing edge";
  EXPECT_EQ(divider->width(), 300 - Card::shadowRoom().left() - Card::shadowRoom().right());
}

TEST_F(CardsTest, SectionLabelsUpperCaseFullyAndShowAPresentDetailEvenWhenEmpty) {
  SectionLabel plain("Оформление");
  EXPECT_EQ(plain.titleLabel()->text(), "ОФОРМЛЕНИЕ");
  EXPECT_EQ(plain.detailLabel(), nullptr);
  // The sharp s becomes two letters, so six letters turn into seven; a mapping done character by
  // character could not change the length.
  SectionLabel german("Straße");
  EXPECT_EQ(german.titleLabel()->text(), "STRASSE") << "full case mapping, not one letter per letter";

  // TextMetrics measures the word without kerning; ten letters at 0.6 add 6 points. The tolerance
  // of 1.5 leaves room for a size hint in whole points.
  const double plainWidth = TextMetrics(Font::tovikSectionLabel).width("ОФОРМЛЕНИЕ");
  EXPECT_NEAR(plain.titleLabel()->sizeHint().width(), plainWidth + 10 * 0.6, 1.5) << "kerned 0.6 per letter";

  // A null QString still counts as a detail that was given, unlike the argument left out for
  // `plain`, which yields no detail label at all.
  SectionLabel empty("Звук", QString());
  ASSERT_NE(empty.detailLabel(), nullptr);
  const int line = plain.sizeHint().height();
  EXPECT_EQ(line, static_cast<int>(std::ceil(TextMetrics(Font::tovikSectionLabel).lineHeight())));
  EXPECT_EQ(empty.sizeHint().height(),
            line + 3 + static_cast<int>(std::ceil(TextMetrics(Font::tovikCaption).lineHeight())))
      << "an empty detail still takes its line";
  SectionLabel detailed("Модели", QString("Хранятся на этом компьютере"));
  EXPECT_EQ(detailed.sizeHint().width(), detailed.detailLabel()->sizeHint().width() + 8) << "4 in on both sides";
  renderForTest(detailed, in(Appearance::light), "light");
  renderForTest(detailed, in(Appearance::dark), "dark");
}

TEST_F(CardsTest, ABadgeInANarrowColumnKeepsItsFullWidth) {
  QWidget column;
  auto* layout = new QVBoxLayout(&column);
  auto* badge = new Badge("Доступ к микрофону разрешён", Color::tovikSuccess);
  layout->addWidget(badge);
  // The width asked for is far below the badge's own. showActive() then runs the layout, which has
  // to happen before the badge's size means anything.
  column.resize(40, 100);
  showActive(column);
  EXPECT_EQ(badge->size(), badge->sizeHint());
  const TextMetrics metrics(Font(11.5, FontWeight::medium));
  // The first 6 is the dot and the second the gap before the text. The sum is rounded up, so the
  // text is never short of a fraction of a point.
  EXPECT_EQ(badge->width(), static_cast<int>(std::ceil(6 + 6 + metrics.width(badge->text()))));
  const QImage image = renderForTest(*badge);
  // x 3 is the middle of the dot and x 6.5 is just past its edge, so the pair pins its width.
  EXPECT_TRUE(colorNear(pixelAt(image, {3, badge->height() / 2.0}), QColor(0x3E, 0x9A, 0x5B), 1)) << "the 6-pt dot";
  EXPECT_TRUE(colorNear(pixelAt(image, {6.5, badge->height() / 2.0}), background(), 1)) << "6 wide, then the gap";
  renderForTest(*badge, in(Appearance::dark), "dark");
}

TEST_F(CardsTest, TextsAreStaticTextNamedByWhatTheyShow) {
  SectionLabel label("Оформление", QString("Тема"));
  SettingRow row("Звук", QString("Щелчок при начале"), nullptr);
  Badge badge("Разрешено", Color::tovikSuccess);
  // The section title is expected in capitals: its accessible name is the text on screen, not the
  // string passed in.
  const std::pair<QWidget*, QString> cases[] = {{label.titleLabel(), "ОФОРМЛЕНИЕ"}, {label.detailLabel(), "Тема"},
                                                {row.titleLabel(), "Звук"}, {row.subtitleLabel(), "Щелчок при начале"},
                                                {&badge, "Разрешено"}};
  for (const auto& [widget, name] : cases) {
    // Qt keeps the interface in its own cache and owns it, so the test must not delete it.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::StaticText) << name.toStdString();
    EXPECT_EQ(iface->text(QAccessible::Name), name);
  }
}

TEST_F(CardsTest, ATextLabelWrapsOnlyATextWiderThanItself) {
  TextLabel label("Время суток", Font::tovikBody, Color::tovikText);
  const int oneLine = label.sizeHint().height();
  EXPECT_EQ(label.heightForWidth(label.sizeHint().width()), oneLine) << "exactly as wide as its text";
  EXPECT_GT(label.heightForWidth(label.sizeHint().width() - 2), oneLine);
  // A new text is measured again at a width asked before.
  label.setText("Время");
  // Guards the next check: if the short word were wider than 60, a wrapped line there would be
  // correct and the test would prove nothing.
  ASSERT_LE(label.sizeHint().width(), 60);
  EXPECT_EQ(label.heightForWidth(60), oneLine);
  // Width 60 was asked a moment ago for the short text, so a height remembered by width alone
  // would wrongly come back as one line.
  label.setText("Время суток и ещё несколько слов");
  EXPECT_GT(label.heightForWidth(60), oneLine);
}

TEST_F(CardsTest, ALabelGivenTheTextItShowsLeavesThePagesLayoutAlone) {
  // A view refreshed ten times a second sets its texts each time: only a changed text may send
  // the page round its layout again.
  struct LayoutRequests final : QObject {
    int count = 0;
    // Returning false lets the event go on to the page, so counting does not disturb the layout it
    // observes.
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::LayoutRequest) ++count;
      return false;
    }
  } requests;
  // Declared after the filter and so destroyed before it; the filter outlives the widget it
  // watches.
  QWidget page;
  auto* label = new TextLabel("Скачивается: 512 МБ", Font::tovikBody, Color::tovikText);
  (new QVBoxLayout(&page))->addWidget(label);
  page.resize(300, 100);
  page.show();
  // Delivers the layout requests caused by building and showing the page before the filter is
  // installed, so the count starts from a settled page.
  QCoreApplication::sendPostedEvents();
  page.installEventFilter(&requests);
  label->setText("Скачивается: 512 МБ");
  // Layout requests are posted, not sent at once, so the queue has to be emptied before the count
  // is read.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(requests.count, 0);
  label->setText("Скачивается: 513 МБ");
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(requests.count, 1);
  EXPECT_EQ(label->accessibleName(), "Скачивается: 513 МБ");
}

}  // namespace
}  // namespace tovik::ui
