/*
 * Builds the mode, language and hour rows of the breakdown card and paints their charts.
 * BreakdownCard turns the summary into segments and hour counts through BreakdownRules, hands them
 * to SplitBar and HourChart, and wraps each in a titled row. The charts store the data they were
 * constructed with and have no setter for it, so new figures need new widgets. Rectangles are
 * worked out afresh from the current width whenever they are asked for, so a resize leaves nothing
 * stale, and the hour tooltips test the same rectangles that are painted.
 */
#include "app/settings/BreakdownCard.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/settings/SettingsText.h"
#include "app/settings/TabularText.h"
#include "app/ui/ControlAccessibility.h"
#include "app/ui/Fonts.h"
#include "app/ui/SettingRow.h"
#include "app/ui/Shapes.h"
#include "app/ui/Text.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/insights/InsightsFormat.h"

namespace tovik::settings {
namespace {

constexpr ui::Font kAxisFont{10, ui::FontWeight::regular};
constexpr double kDot = 7;

// There is no default case, so a compiler can warn when an enumerator is added. chart1 leaves the
// switch and shares the last return with values outside the enum.
ui::Color chartColor(BreakdownRules::ChartColor color) {
  switch (color) {
    case BreakdownRules::ChartColor::chart2: return ui::Color::tovikChart2;
    case BreakdownRules::ChartColor::chart3: return ui::Color::tovikChart3;
    case BreakdownRules::ChartColor::chart1: break;
  }
  return ui::Color::tovikChart1;
}

// std::accumulate sums in the type of its start value, so int64_t{0} keeps the sum in 64 bits; a
// plain 0 would force each step into an int. An empty list gives 0.
std::int64_t total(const std::vector<BreakdownRules::Segment>& segments) {
  return std::accumulate(segments.begin(), segments.end(), std::int64_t{0},
                         [](std::int64_t sum, const BreakdownRules::Segment& s) { return sum + s.count; });
}

// Presents a painted widget as a graphic and answers the name query straight from
// accessibleName(); other texts come from the base class.
class ChartAccessible final : public QAccessibleWidget {
 public:
  explicit ChartAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? widget()->accessibleName() : QAccessibleWidget::text(t);
  }
};
QAccessibleInterface* chart(QWidget* widget) { return new ChartAccessible(widget); }

// The legend's dot.
class Dot final : public QWidget {
 public:
  explicit Dot(ui::Color color) : color_(color) { setFixedSize(static_cast<int>(kDot), static_cast<int>(kDot)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_.resolve(this));
    painter.drawEllipse(QRectF(0, 0, kDot, kDot));
  }

 private:
  ui::Color color_;
};

QString text(const std::string& value) { return QString::fromStdString(value); }

// A label that keeps its one line: the layout gives it its full width rather than wrapping it.
ui::TextLabel* oneLine(ui::TextLabel* label) {
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  return label;
}

}  // namespace

// --- SplitBar --------------------------------------------------------------------------------

SplitBarPieces::SplitBarPieces(std::vector<BreakdownRules::Segment> segments, QWidget* parent)
    : QWidget(parent), segments_(std::move(segments)) {
  // The string spells out the class's full name and the compiler does not check it, so renaming
  // the class or its namespace means changing it here too.
  ui::addAccessibleClass("tovik::settings::SplitBarPieces", chart);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Lays the pieces from left to right with a gap after each. Widths of 60 and 30 give pieces at x =
// 0 and at 60 plus the gap; the step after the last piece is not used.
std::vector<QRectF> SplitBarPieces::pieceRects() const {
  const std::vector<double> widths = BreakdownRules::splitPieceWidths(segments_, width());
  std::vector<QRectF> rects;
  double x = 0;
  for (const double w : widths) {
    rects.emplace_back(x, 0, w, kHeight);
    x += w + BreakdownRules::splitPieceGap;
  }
  return rects;
}

QSize SplitBarPieces::sizeHint() const { return {200, static_cast<int>(kHeight)}; }
QSize SplitBarPieces::minimumSizeHint() const { return {0, static_cast<int>(kHeight)}; }

void SplitBarPieces::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const ui::Shape piece = ui::Shape::roundedRect(kRadius);
  const std::vector<QRectF> rects = pieceRects();
  std::size_t index = 0;
  for (const BreakdownRules::Segment& segment : segments_) {
    // Segments without a count have no rectangle, so index moves on only for painted ones. With
    // counts 5, 0, 3 the third segment takes rects[1]; indexing by segment would shift the
    // colours.
    if (segment.count <= 0) continue;
    if (index >= rects.size()) break;
    painter.fillPath(piece.path(rects[index++]), chartColor(segment.color).resolve(this));
  }
}

SplitBar::SplitBar(std::vector<BreakdownRules::Segment> segments, const std::string& locale, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  const std::int64_t sum = total(segments);
  auto* legend = new QHBoxLayout;
  legend->setSpacing(16);
  for (const BreakdownRules::Segment& segment : segments) {
    auto* item = new QHBoxLayout;
    item->setSpacing(6);
    item->addWidget(new Dot(chartColor(segment.color)), 0, Qt::AlignVCenter);
    auto* label = oneLine(new ui::TextLabel(text(segment.label), ui::Font::tovikCaption, ui::Color::tovikTextSecondary));
    item->addWidget(label);
    auto* percent =
        new TabularLabel(text(InsightsFormat::percent(segment.count, sum, locale)), ui::Font::tovikCaption, ui::Color::tovikText);
    item->addWidget(percent, 0, Qt::AlignVCenter);
    // Pushed together with the label, so the same index in both lists means the same segment.
    percents_.push_back(percent);
    labels_.push_back(label);
    legend->addLayout(item);
  }
  legend->addStretch(1);
  // The move comes after the total and the legend loop, which both still read segments.
  pieces_ = new SplitBarPieces(std::move(segments));
  layout->addWidget(pieces_);
  layout->addLayout(legend);
}

// --- HourChart -------------------------------------------------------------------------------

HourChart::HourChart(std::vector<std::int64_t> hours, double height, Translate translate, QWidget* parent)
    : QWidget(parent), hours_(std::move(hours)), height_(height), translate_(std::move(translate)) {
  ui::addAccessibleClass("tovik::settings::HourChart", chart);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

std::vector<QRectF> HourChart::barRects() const {
  const std::vector<double> heights = BreakdownRules::hourBarHeights(hours_, height_);
  const double n = static_cast<double>(heights.size());
  // Must come before the division by n below.
  if (heights.empty()) return {};
  // The bars share what the gaps leave. A width of 333 with 24 hours has 23 gaps of 3, so (333 -
  // 69) / 24 = 11 per bar, and bars start every 14. Below 69 the result would be negative, so it
  // is held at 0.
  const double barWidth = std::max(0.0, (width() - kBarSpacing * (n - 1)) / n);
  std::vector<QRectF> rects;
  for (std::size_t i = 0; i < heights.size(); ++i) {
    const double x = static_cast<double>(i) * (barWidth + kBarSpacing);
    rects.emplace_back(x, height_ - heights[i], barWidth, heights[i]);
  }
  return rects;
}

// The whole chart height counts, so pointing above a short bar still finds its hour; gaps and axis
// labels find none. With bars 11 wide, x = 10 is hour 0, x = 12 is a gap and x = 14 is hour 1.
std::optional<int> HourChart::hourAt(QPointF point) const {
  if (point.y() < 0 || point.y() > height_) return std::nullopt;
  const std::vector<QRectF> rects = barRects();
  for (std::size_t i = 0; i < rects.size(); ++i) {
    if (point.x() >= rects[i].left() && point.x() < rects[i].right()) return static_cast<int>(i);
  }
  return std::nullopt;
}

QString HourChart::tooltipFor(int hour) const {
  // An hour outside the list counts as 0 instead of reading past its ends.
  const std::int64_t count = hour >= 0 && static_cast<std::size_t>(hour) < hours_.size() ? hours_[hour] : 0;
  return text(BreakdownRules::hourTooltip(hour, count, translate_));
}

// The card's height of 44 gives 44 + 5 + 13 = 62 with the axis.
QSize HourChart::sizeHint() const { return {240, static_cast<int>(std::ceil(height_ + kAxisSpacing + kAxisHeight))}; }
QSize HourChart::minimumSizeHint() const { return {0, sizeHint().height()}; }

bool HourChart::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (const auto hour = hourAt(help->pos())) {
      QToolTip::showText(help->globalPos(), tooltipFor(*hour), this);
    } else {
      QToolTip::hideText();
      // Ignoring the event lets Qt offer it to the parent widget, even though true is returned.
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

void HourChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const std::vector<QRectF> rects = barRects();
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const QRectF& bar = rects[i];
    // Limited to half the width and to the height, so the arcs fit small bars: one 1 high gets
    // radius 1, not 2.5.
    const double r = std::min({kBarRadius, bar.width() / 2, bar.height()});
    // Top corners rounded: a rounded shape whose lower corners are hidden below the edge.
    QPainterPath path = ui::Shape::roundedRect(r).path(QRectF(bar.left(), bar.top(), bar.width(), bar.height() + r));
    painter.save();
    painter.setClipRect(bar);
    painter.fillPath(path, (hours_[i] < 1 ? ui::Color::tovikHeat0 : ui::Color::tovikChart1).resolve(this));
    // Drops this bar's clip; the last one would otherwise hide the axis labels.
    painter.restore();
  }
  // Text is drawn with the pen, which was switched off for the bars.
  painter.setPen(ui::Color::tovikTextTertiary.resolve(this));
  const double quarter = width() / 4.0;
  for (int i = 0; i < 4; ++i) {
    // Labels for hours 0, 6, 12 and 18 start at the quarters of the width. At 333 wide the second
    // starts at 83.25, next to bar 6 at 84.
    ui::drawText(painter, kAxisFont, QRectF(i * quarter, height_ + kAxisSpacing, quarter, kAxisHeight),
                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                 text(BreakdownRules::hourLabel(i * 6)));
  }
}

// --- BreakdownCard ---------------------------------------------------------------------------

namespace {

// A row: the title and the optional detail at the trailing edge, 10 above the content.
QWidget* row(const QString& title, std::optional<QString> detail, QWidget* content, ui::TextLabel** detailLabel) {
  // Created without a parent; the caller must add the box to a layout, which then gives it one.
  // detailLabel may be null and is written only when there is a detail.
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(10);
  auto* header = new QHBoxLayout;
  header->addWidget(oneLine(new ui::TextLabel(title, ui::Font::tovikBody, ui::Color::tovikText)), 0, Qt::AlignBottom);
  header->addStretch(1);
  if (detail) {
    auto* label = oneLine(new ui::TextLabel(*detail, ui::Font::tovikCaption, ui::Color::tovikTextSecondary));
    header->addWidget(label, 0, Qt::AlignBottom);
    if (detailLabel) *detailLabel = label;
  }
  layout->addLayout(header);
  layout->addWidget(content);
  return box;
}

}  // namespace

BreakdownCard::BreakdownCard(const InsightsSummary& summary, const std::string& locale, const Translate& translate,
                             QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  mode_ = new SplitBar(BreakdownRules::modeSegments(summary.hold, summary.handsFree, translate), locale);
  // The name goes on the painted pieces, which carry the graphic role, not on the SplitBar around
  // them.
  mode_->pieces()->setAccessibleName(qtr("Режим"));
  layout->addWidget(row(qtr("Режим"), std::nullopt, mode_, nullptr));
  layout->addWidget(new ui::RowDivider);
  language_ = new SplitBar(BreakdownRules::languageSegments(summary.languages, translate), locale);
  language_->pieces()->setAccessibleName(qtr("Язык"));
  layout->addWidget(row(qtr("Язык"), std::nullopt, language_, nullptr));
  layout->addWidget(new ui::RowDivider);
  hours_ = new HourChart(summary.hours, 44, translate);
  hours_->setAccessibleName(qtr("Время суток"));
  // Stays empty when there is no peak text. The row then has no detail label and peak_ remains
  // null, so users of peakHour() must check it.
  std::optional<QString> peak;
  if (auto value = BreakdownRules::peakHourText(summary.hours, translate)) peak = text(*value);
  layout->addWidget(row(qtr("Время суток"), peak, hours_, &peak_));
}

}  // namespace tovik::settings
