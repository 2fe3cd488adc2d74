/*
 * Draws four usage figures as a two-by-two grid of cards. StatTiles turns a summary into localized
 * texts, one StatTile per figure, and each tile stacks a title, a StatValue and a detail line.
 * StatValue paints its number itself so that it can shrink to the width left beside its unit. The
 * grid has no layout: cardRects() computes the geometry for both heightForWidth() and
 * resizeEvent(), so the height asked for matches the placement.
 */
#include "app/settings/StatTiles.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/settings/SettingsText.h"
#include "app/settings/TabularText.h"
#include "app/ui/Card.h"
#include "app/ui/ControlAccessibility.h"
#include "app/ui/Fonts.h"
#include "app/ui/Text.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/ui/TovikIcon.h"
#include "core/insights/InsightsFormat.h"
#include "core/insights/StatTileTexts.h"

namespace tovik::settings {
namespace {

constexpr ui::Font kValueFont{StatValue::kValueSize, ui::FontWeight::semibold};

// Declared ahead because the StatValue constructor hands it over before its definition further
// down.
QAccessibleInterface* staticText(QWidget* widget);

}  // namespace

// --- StatValue -------------------------------------------------------------------------------

StatValue::StatValue(const QString& value, std::optional<QString> unit, QWidget* parent)
    : QWidget(parent), value_(value), unit_(std::move(unit)) {
  ui::addAccessibleClass("tovik::settings::StatValue", staticText);
  // The number and unit are painted, not held in labels, so assistive tools get them joined as one
  // name, such as "120 слов/мин".
  setAccessibleName(unit_ ? value_ + QLatin1Char(' ') + *unit_ : value_);
  // Ignoring the width hint keeps a long number from widening its tile; it is scaled down instead.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

double StatValue::unitWidth() const {
  // The gap belongs to the unit, so a value without one gets the full width.
  return unit_ ? kUnitSpacing + ui::TextMetrics(ui::Font::tovikBody).width(*unit_) : 0;
}

double StatValue::naturalValueWidth() const { return tabularWidth(kValueFont, value_); }

double StatValue::scaleFor(double width) const {
  const double natural = naturalValueWidth();
  const double room = width - unitWidth();
  // An empty value has no width; returning here also keeps the division below away from zero.
  if (natural <= 0 || room >= natural) return 1;
  // Only the figure shrinks, never the unit. A figure 100 wide, with 40 for unit and gap, in a
  // widget 120 wide has 80 left and is drawn at 0.8, unless kMinimumScale is larger. At that floor
  // the figure may take more than its room.
  return std::max(kMinimumScale, room / natural);
}

QSize StatValue::sizeHint() const {
  // Rounded up so that a widget of exactly this width still draws at full scale: 99.3 + 40.2 gives
  // 140, not 139.
  return {static_cast<int>(std::ceil(naturalValueWidth() + unitWidth())),
          static_cast<int>(std::ceil(ui::TextMetrics(kValueFont).lineHeight()))};
}

QSize StatValue::minimumSizeHint() const { return {0, sizeHint().height()}; }

void StatValue::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const double scale = scaleFor(width());
  // The figure sits on the full-size baseline whatever its scale, level with the unit.
  const double baseline = ui::TextMetrics(kValueFont).ascent();
  painter.save();
  // The origin moves to the baseline before scaling, so the figure shrinks towards its left end on
  // the baseline. Scaling first would shrink the baseline offset as well and lift the figure.
  painter.translate(0, baseline);
  painter.scale(scale, scale);
  painter.setPen(ui::Color::tovikText.resolve(this));
  drawTabular(painter, kValueFont, QPointF(0, 0), value_);
  // Back to unscaled coordinates, since the unit is drawn at full size.
  painter.restore();
  const double x = naturalValueWidth();
  if (!unit_) return;
  const ui::TextMetrics unitMetrics(ui::Font::tovikBody);
  painter.setPen(ui::Color::tovikTextSecondary.resolve(this));
  ui::drawText(painter, ui::Font::tovikBody,
               QRectF(x * scale + kUnitSpacing, baseline - unitMetrics.ascent(), unitMetrics.width(*unit_) + 1,
                      unitMetrics.lineHeight()),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, *unit_);
}

namespace {
QAccessibleInterface* staticText(QWidget* widget) { return new QAccessibleWidget(widget, QAccessible::StaticText); }
}  // namespace

// --- StatTile --------------------------------------------------------------------------------

StatTile::StatTile(ui::TovikIconName icon, const QString& title, const QString& value, std::optional<QString> unit,
                   const QString& detail, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(8);
  auto* head = new QHBoxLayout;
  head->setSpacing(6);
  auto* glyph = new ui::TovikIcon(icon, 14);
  glyph->setColor(ui::Color::tovikText);
  head->addWidget(glyph, 0, Qt::AlignVCenter);
  title_ = new ui::TextLabel(title, ui::Font(ui::Font::tovikCaption.size(), ui::FontWeight::medium),
                             ui::Color::tovikTextSecondary);
  head->addWidget(title_, 1, Qt::AlignVCenter);
  layout->addLayout(head);
  value_ = new StatValue(value, std::move(unit));
  layout->addWidget(value_);
  detail_ = new ui::TextLabel(detail, ui::Font::tovikCaption, ui::Color::tovikTextTertiary);
  layout->addWidget(detail_);
  // Takes up the spare height when the neighbouring card is taller, keeping the texts at the top.
  layout->addStretch(1);
}

// --- StatTiles -------------------------------------------------------------------------------

StatTiles::StatTiles(const InsightsSummary& summary, const std::string& locale, const Translate& translate,
                     QWidget* parent)
    : QWidget(parent) {
  auto text = [](const std::string& value) { return QString::fromStdString(value); };
  tiles_[0] = new StatTile(ui::TovikIconName::speed, qtr("Скорость речи"), text(StatTileTexts::speedValue(summary, locale)),
                           qtr("слов/мин"),
                           text(StatTileTexts::speedDetail(summary.speedupOverTyping(), locale, translate)));
  tiles_[1] = new StatTile(ui::TovikIconName::textLines, qtr("Надиктовано слов"),
                           text(InsightsFormat::number(summary.totalWords, locale)), std::nullopt,
                           text(StatTileTexts::pagesDetail(summary.totalWords, translate)));
  tiles_[2] = new StatTile(ui::TovikIconName::clock, qtr("Сэкономлено"),
                           text(StatTileTexts::timeSaved(summary.timeSavedSeconds(), locale, translate)), std::nullopt,
                           text(StatTileTexts::typingEstimate(translate)));
  tiles_[3] = new StatTile(ui::TovikIconName::waveform, qtr("Диктовок"),
                           text(InsightsFormat::number(summary.totalDictations, locale)), std::nullopt,
                           text(StatTileTexts::todayDetail(summary.todayDictations, locale, translate)));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);  // a layout asks a widget without a layout only through its policy
  setSizePolicy(policy);
  // The index fixes the place: 0 and 1 form the top row, 2 and 3 the bottom one, as cardRects()
  // reads them with row * 2 + column.
  for (int i = 0; i < 4; ++i) {
    cards_[i] = new ui::Card(0, this);
    cards_[i]->setContent(tiles_[i]);
  }
}

std::array<QRect, 4> StatTiles::cardRects(int width) const {
  const QMargins room = ui::Card::shadowRoom();
  // The drawn cards span the width less the shadow room at the outer sides.
  const int drawn = width - room.left() - room.right();
  const int left = (drawn - kSpacing) / 2;
  // The right card takes the remainder, so no pixel is lost on odd widths. If the drawn width is
  // 461 and the spacing 12, the left card gets 224 and the right 225.
  const int right = drawn - kSpacing - left;
  // In a widget narrower than the shadow room and the gap, the widths stop at zero instead of
  // going negative.
  const int inner[2] = {std::max(0, left), std::max(0, right)};
  std::array<QRect, 4> rects;
  int top = 0;
  for (int row = 0; row < 2; ++row) {
    int height = 0;
    for (int column = 0; column < 2; ++column) {
      const int cardWidth = inner[column] + room.left() + room.right();
      // Both cards of a row get the height of the taller one.
      height = std::max(height, cards_[row * 2 + column]->heightForWidth(cardWidth));
    }
    int x = 0;
    for (int column = 0; column < 2; ++column) {
      const int cardWidth = inner[column] + room.left() + room.right();
      rects[row * 2 + column] = QRect(x, top, cardWidth, height);
      // Steps by the drawn width, not the widget's, so neighbouring widgets overlap in their
      // shadow room and the visible gap is exactly kSpacing.
      x += inner[column] + kSpacing;
    }
    // The same overlap between rows. With a height of 120, shadow room of 8 above and 12 below and
    // a spacing of 12, the next row starts at 112; its drawn edge is at 120, 12 below the first
    // row's at 108.
    top += height - room.top() - room.bottom() + kSpacing;
  }
  return rects;
}

int StatTiles::heightForWidth(int width) const {
  const auto rects = cardRects(width);
  // QRect::bottom() is the last pixel row inside the rectangle, hence the 1. The result includes
  // the shadow room under the bottom row.
  return std::max(rects[2].bottom(), rects[3].bottom()) + 1;
}

// The 480 is only a nominal width; a layout that honours height-for-width asks again with the real
// one.
QSize StatTiles::sizeHint() const { return {480, heightForWidth(480)}; }

QSize StatTiles::minimumSizeHint() const { return {0, 0}; }

void StatTiles::resizeEvent(QResizeEvent* event) {
  const auto rects = cardRects(event->size().width());
  for (int i = 0; i < 4; ++i) cards_[i]->setGeometry(rects[i]);
}

}  // namespace tovik::settings
