// Every control of the design system together, light and dark, for review
// (<build>/snapshots/GalleryTest.*). The checks pin what the eye should find there.
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/ui/Badge.h"
#include "app/ui/Button.h"
#include "app/ui/Card.h"
#include "app/ui/InkLink.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/ProgressRing.h"
#include "app/ui/SectionLabel.h"
#include "app/ui/SettingRow.h"
#include "app/ui/StatusDot.h"
#include "app/ui/TextLabel.h"
#include "tests/app/support/ImageChecks.h"
#include "tests/app/ui/ControlsFixture.h"

namespace tovik::ui {
namespace {

using tovik::testing::colorNear;
using tovik::testing::pixelAt;
using tovik::testing::renderForTest;

// The fixture adds nothing of its own to ControlsTest. The separate name gives this test its own
// suite, while the clock it reads is the inherited one.
class GalleryTest : public ControlsTest {};

// The layout makes the given widgets children of the returned row, but the row itself has no
// parent yet. The caller must add it to a layout, as the test does, so that something owns and
// deletes it.
QWidget* rowOf(std::initializer_list<QWidget*> widgets) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  // The vertical alignment keeps a widget at its own height instead of stretching it to the
  // tallest one in the row.
  for (QWidget* w : widgets) layout->addWidget(w, 0, Qt::AlignVCenter);
  // The trailing stretch takes the spare width, so the controls stay packed to the left at their
  // natural widths.
  layout->addStretch();
  return row;
}

// A plus sign for the icon button's label.
void plusIcon(QPainter& painter, const QRectF& box, const QColor& color) {
  // The painter belongs to the caller, so the pen set here must not outlive this function.
  painter.save();
  painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
  const QPointF c = box.center();
  // The inset of 2 leaves room for the round caps, which reach 0.75 past the line ends. In the 12
  // × 12 box used below, both strokes run from 2 to 10 and cross at 6.
  painter.drawLine(QPointF(box.left() + 2, c.y()), QPointF(box.right() - 2, c.y()));
  painter.drawLine(QPointF(c.x(), box.top() + 2), QPointF(c.x(), box.bottom() - 2));
  painter.restore();
}

TEST_F(GalleryTest, EveryControlLightAndDark) {
  // The page lives on the stack and owns what the layouts put into it, so the controls made with
  // new go away with it.
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(8);
  layout->addWidget(new SectionLabel("Оформление", QString("Тема и звуки")));
  auto* card = new Card(0);
  card->setContent(column({new SettingRow("Микрофон", QString("Доступ разрешён в настройках системы"),
                                           new Badge("Разрешено", Color::tovikSuccess)),
                            new RowDivider,
                            new SettingRow("Модель речи", QString("Загружается, осталось немного"),
                                           new ProgressRing(0.62, 18, 2.5)),
                            new RowDivider,
                            new SettingRow("Статус", std::nullopt, new StatusDot(Color::tovikRecording, true, 8))}));
  layout->addWidget(card);

  auto* icon = new Button("", ButtonStyle::icon(Color::tovikTextSecondary));
  icon->setIcon(plusIcon, QSizeF(12, 12));
  // The button has an empty label, so its name for assistive technology has to be given
  // separately.
  icon->setAccessibleName("Добавить");
  layout->addWidget(rowOf({new Button("Сохранить", ButtonStyle::accent()), new Button("Готово", ButtonStyle::accent(true)),
                           new Button("Открыть", ButtonStyle::soft(Color::tovikText)),
                           new Button("Удалить", ButtonStyle::soft(Color::tovikDanger, true)),
                           new Button("Отмена", ButtonStyle::ghost(Color::tovikText)), icon}));
  layout->addWidget(rowOf({new InkLink("Политика конфиденциальности", QUrl("https://example.org/privacy")),
                           new Badge("Нет доступа", Color::tovikDanger)}));
  page.show();  // the dot pulses while shown
  const double now = clock.uptime();

  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    // Both passes ask for the same instant, so the light and dark images show the pulsing dot at
    // the same phase.
    const QImage image = renderForTest(page, in(appearance, now + 0.35), appearance == Appearance::dark ? "dark" : "light");
    // The card's widget includes a margin for its shadow. The probe steps over that margin, then 8
    // right and 30 down into the surface, and is mapped to page coordinates because the image
    // shows the whole page.
    const QPoint inCard = card->mapTo(&page, QPoint(Card::shadowRoom().left() + 8, Card::shadowRoom().top() + 30));
    EXPECT_TRUE(colorNear(pixelAt(image, inCard), Color::tovikSurface.resolve(appearance), 0));
    // The point (3, 3) lies within the page's margin of 20, so no control can cover it. Zero
    // tolerance works because both probes hit flat fills.
    EXPECT_TRUE(colorNear(pixelAt(image, {3, 3}), Color::tovikBackground.resolve(appearance), 0));
  }

  // The first-run window's buttons, on its own canvas.
  QWidget site;
  setAppearanceOverride(&site, Appearance::dark);
  auto* siteLayout = new QHBoxLayout(&site);
  siteLayout->setContentsMargins(20, 20, 20, 20);
  siteLayout->addWidget(new SiteButton("Назад", SiteButtonStyle::ghost));
  siteLayout->addWidget(new SiteButton("Пропустить", SiteButtonStyle::secondary));
  auto* next = new SiteButton("Далее", SiteButtonStyle::primary);
  siteLayout->addWidget(next);
  const QImage siteImage = renderForTest(site, in(Appearance::dark), "site");
  // The button is a direct child of the canvas, so its geometry is already in image coordinates.
  // Three points in from the left edge at half height avoids the corners.
  EXPECT_TRUE(colorNear(pixelAt(siteImage, next->geometry().topLeft() + QPointF(3, next->height() / 2.0)), Site::invert, 0));
}

}  // namespace
}  // namespace tovik::ui
