#include "app/settings/ActivityCard.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/settings/SettingsText.h"
#include "app/settings/TabularText.h"
#include "app/ui/ControlAccessibility.h"
#include "app/ui/Fonts.h"
#include "app/ui/Shapes.h"
#include "app/ui/Text.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/insights/ActivityRules.h"

namespace tovik::settings {
namespace {

constexpr double kCellRadius = 4;
constexpr ui::Font kMonthFont{10.5, ui::FontWeight::regular};
constexpr ui::Font kWeekdayFont{10, ui::FontWeight::regular};
constexpr ui::Font kStreakFont{17, ui::FontWeight::semibold};

double gridTop() { return HeatMapView::kMonthStrip + HeatMapView::kStripToGrid; }

std::size_t columnCount(const InsightsSummary& summary) { return std::max<std::size_t>(1, summary.weeks.size()); }

ui::Color shadeColor(std::int64_t level) {
  switch (ActivityRules::heatShade(level)) {
    case ActivityRules::HeatShade::heat1: return ui::Color::tovikHeat1;
    case ActivityRules::HeatShade::heat2: return ui::Color::tovikHeat2;
    case ActivityRules::HeatShade::heat3: return ui::Color::tovikHeat3;
    case ActivityRules::HeatShade::heat4: return ui::Color::tovikHeat4;
    case ActivityRules::HeatShade::heat0: break;
  }
  return ui::Color::tovikHeat0;
}

// A drawn chart named by the caller.
class ChartAccessible final : public QAccessibleWidget {
 public:
  explicit ChartAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? widget()->accessibleName() : QAccessibleWidget::text(t);
  }
};
QAccessibleInterface* chart(QWidget* widget) { return new ChartAccessible(widget); }
QAccessibleInterface* hidden(QWidget* widget) {
  // Decoration: its meaning is in the texts beside it.
  return new QAccessibleWidget(widget, QAccessible::NoRole);
}

QString text(const std::string& value) { return QString::fromStdString(value); }

// A day square of side `size` in `color`, drawn at `scale` pixels per point.
QImage squareImage(double size, double scale, const QColor& color) {
  const int side = static_cast<int>(std::ceil(size * scale));
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(scale, scale);
  painter.fillPath(ui::Shape::roundedRect(kCellRadius).path(QRectF(0, 0, size, size)), color);
  painter.end();
  image.setDevicePixelRatio(scale);
  return image;
}

// A label that keeps its one line: the layout gives it its full width rather than wrapping it.
ui::TextLabel* oneLine(ui::TextLabel* label) {
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  return label;
}

}  // namespace

// --- HeatMapView -----------------------------------------------------------------------------

HeatMapView::HeatMapView(InsightsSummary summary, DayCalendar calendar, std::string locale, Translate translate,
                         QWidget* parent)
    : QWidget(parent),
      summary_(std::move(summary)),
      calendar_(std::move(calendar)),
      locale_(std::move(locale)),
      translate_(std::move(translate)) {
  ui::addAccessibleClass("tovik::settings::HeatMapView", chart);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setMouseTracking(true);
}

double HeatMapView::gridWidth(double size, std::size_t columns) {
  const double n = static_cast<double>(std::max<std::size_t>(1, columns));
  return ActivityRules::weekdayColumnWidth + n * size + ActivityRules::columnGap * (n - 1);
}

double HeatMapView::heightFor(double size) { return gridTop() + 7 * size + 6 * ActivityRules::columnGap; }

double HeatMapView::monthLabelX(std::size_t column, double size) {
  return ActivityRules::weekdayColumnWidth + static_cast<double>(column) * (size + ActivityRules::columnGap);
}

double HeatMapView::cellSize() const { return ActivityRules::cellSize(measuredWidth_, columnCount(summary_)); }

std::optional<HeatMapView::Place> HeatMapView::hitTest(QPointF point, double size, const InsightsSummary& summary) {
  const double pitch = size + ActivityRules::columnGap;
  const double x = point.x() - ActivityRules::weekdayColumnWidth;
  const double y = point.y() - gridTop();
  if (x < 0 || y < 0) return std::nullopt;
  const auto column = static_cast<std::size_t>(std::floor(x / pitch));
  const auto row = static_cast<std::size_t>(std::floor(y / pitch));
  // In the gap after a square, not on it.
  if (x - static_cast<double>(column) * pitch >= size || y - static_cast<double>(row) * pitch >= size) {
    return std::nullopt;
  }
  if (column >= summary.weeks.size() || row >= summary.weeks[column].size()) return std::nullopt;
  return Place{column, row};
}

std::optional<QString> HeatMapView::tooltipAt(const Place& place) const {
  if (place.column >= summary_.weeks.size() || place.row >= summary_.weeks[place.column].size()) return std::nullopt;
  const InsightsSummary::Cell& cell = summary_.weeks[place.column][place.row];
  if (cell.isFuture) return std::nullopt;
  return text(ActivityRules::tooltip(cell, calendar_, locale_, translate_));
}

int HeatMapView::heightForWidth(int width) const {
  return static_cast<int>(std::ceil(heightFor(ActivityRules::cellSize(width, columnCount(summary_)))));
}

QSize HeatMapView::sizeHint() const {
  const double size = cellSize();
  return {static_cast<int>(std::ceil(gridWidth(size, summary_.weeks.size()))),
          static_cast<int>(std::ceil(heightFor(size)))};
}

QSize HeatMapView::minimumSizeHint() const { return {0, heightForWidth(width() > 0 ? width() : 0)}; }

void HeatMapView::resizeEvent(QResizeEvent* event) {
  const double before = cellSize();
  measuredWidth_ = event->size().width();
  if (cellSize() != before) updateGeometry();
}

bool HeatMapView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const auto place = hitTest(help->pos(), cellSize(), summary_);
    const std::optional<QString> tip = place ? tooltipAt(*place) : std::nullopt;
    if (tip) {
      QToolTip::showText(help->globalPos(), *tip, this);
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

void HeatMapView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double size = cellSize();
  const double pitch = size + ActivityRules::columnGap;

  painter.setPen(ui::Color::tovikTextTertiary.resolve(this));
  for (const ActivityRules::MonthStart& start : ActivityRules::monthStarts(summary_.weeks, calendar_, locale_)) {
    const QString title = text(start.title);
    const double x = monthLabelX(start.column, size);
    ui::drawText(painter, kMonthFont, QRectF(x, 0, ui::TextMetrics(kMonthFont).width(title) + 1, kMonthStrip),
                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
  }
  const auto weekdays = ActivityRules::weekdayLabels(calendar_.firstWeekday(), locale_);
  for (std::size_t row = 0; row < weekdays.size(); ++row) {
    if (weekdays[row].empty()) continue;
    ui::drawText(painter, kWeekdayFont,
                 QRectF(0, gridTop() + static_cast<double>(row) * pitch, ActivityRules::weekdayColumnWidth, size),
                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text(weekdays[row]));
  }
  // Each shade's square is drawn once at the device's scale and blitted onto every day of it:
  // a hundred and forty antialiased paths took most of the card's painting time.
  const double scale = std::max(0.01, std::sqrt(std::abs(painter.deviceTransform().determinant())));
  std::array<QImage, 5> squares;
  auto squareOf = [&](std::int64_t level) -> const QImage& {
    const auto shade = static_cast<std::size_t>(ActivityRules::heatShade(level));
    QImage& image = squares[shade];
    if (image.isNull()) image = squareImage(size, scale, shadeColor(level).resolve(this));
    return image;
  };
  for (std::size_t column = 0; column < summary_.weeks.size(); ++column) {
    const auto& week = summary_.weeks[column];
    for (std::size_t row = 0; row < week.size(); ++row) {
      if (week[row].isFuture) continue;  // left transparent
      painter.drawImage(QPointF(monthLabelX(column, size), gridTop() + static_cast<double>(row) * pitch),
                        squareOf(week[row].level));
    }
  }
}

// --- HeatLegendSwatches ----------------------------------------------------------------------

HeatLegendSwatches::HeatLegendSwatches(QWidget* parent) : QWidget(parent) {
  ui::addAccessibleClass("tovik::settings::HeatLegendSwatches", hidden);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize HeatLegendSwatches::sizeHint() const {
  return {static_cast<int>(std::ceil(5 * kSide + 4 * kSpacing)), static_cast<int>(kSide)};
}

void HeatLegendSwatches::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const ui::Shape swatch = ui::Shape::roundedRect(kRadius);
  for (int level = 0; level <= 4; ++level) {
    const QRectF rect(level * (kSide + kSpacing), (height() - kSide) / 2, kSide, kSide);
    painter.fillPath(swatch.path(rect), shadeColor(level).resolve(this));
  }
}

// --- ActivityCard ----------------------------------------------------------------------------

ActivityCard::ActivityCard(const InsightsSummary& summary, const DayCalendar& calendar, const std::string& locale,
                           const Translate& translate, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(16);

  auto* streaks = new QHBoxLayout;
  streaks->setSpacing(28);
  auto streak = [&](std::int64_t days, const QString& title) {
    auto* figure = new QVBoxLayout;
    figure->setSpacing(2);
    auto* value = new TabularLabel(text(ActivityRules::streakValue(days, translate)), kStreakFont, ui::Color::tovikText);
    figure->addWidget(value);
    figure->addWidget(oneLine(new ui::TextLabel(title, ui::Font::tovikCaption, ui::Color::tovikTextSecondary)));
    streaks->addLayout(figure);
    return value;
  };
  current_ = streak(summary.currentStreak, qtr("Текущая серия"));
  longest_ = streak(summary.longestStreak, qtr("Самая длинная серия"));
  streaks->addStretch(1);
  layout->addLayout(streaks);

  heatMap_ = new HeatMapView(summary, calendar, locale, translate);
  heatMap_->setAccessibleName(qtr("Активность"));
  layout->addWidget(heatMap_);

  auto* legend = new QHBoxLayout;
  legend->setSpacing(6);
  legend->addStretch(1);
  legend->addWidget(oneLine(new ui::TextLabel(qtr("Меньше"), ui::Font::tovikCaption, ui::Color::tovikTextTertiary)));
  legend->addWidget(new HeatLegendSwatches);
  legend->addWidget(oneLine(new ui::TextLabel(qtr("Больше"), ui::Font::tovikCaption, ui::Color::tovikTextTertiary)));
  layout->addLayout(legend);
}

}  // namespace tovik::settings
