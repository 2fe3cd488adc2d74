/*
 * Paints the pill in two passes, capsule first and content over it, and sizes it from the same
 * content it draws. The kind held in `content_` picks the branch in both contentWidth and
 * paintContent, so a new kind has to be considered in each. Bars, shimmer and idle go through
 * paintRow and share one strip geometry; only a message has a width of its own. Nothing here
 * advances time or asks for a repaint: the caller builds a new value and paints again.
 */
#include "app/onboarding/HUDPillMirror.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/ui/Shapes.h"
#include "app/ui/Text.h"
#include "app/ui/Theme.h"

namespace tovik::onboarding {
namespace {

constexpr ui::Font kMessageFont{12, ui::FontWeight::medium};
constexpr double kShimmerHeight = 18;

hud::WaveformMetrics stripMetrics() {
  hud::WaveformMetrics m;
  m.barCount = HUDPillMirror::kBarCount;
  m.barWidth = 2.5;
  m.spacing = 2.5;
  m.minHeight = 2.5;
  m.maxHeight = 18;
  m.floorLevel = 0.2f;
  m.ceilingLevel = 0.9f;
  m.curve = 1.4;
  return m;
}

// There is one gap fewer than bars: 13 × 2.5 + 12 × 2.5 = 62.5, so a strip pill is 90.5 wide with
// its padding.
double stripWidth() {
  const hud::WaveformMetrics& m = HUDPillMirror::kStrip;
  return m.barCount * m.barWidth + (m.barCount - 1) * m.spacing;
}

QColor white(double opacity) { return ui::withAlpha(Qt::white, opacity); }

// Bars of the given heights, each a capsule centred on the row's middle.
template <class Height, class Opacity>
void paintRow(QPainter& painter, const QRectF& rect, Height height, Opacity opacity) {
  const hud::WaveformMetrics& m = HUDPillMirror::kStrip;
  // Only the centre of `rect` is used, so a narrow or low rectangle neither shrinks nor clips the
  // bars.
  const double left = rect.center().x() - stripWidth() / 2;
  const double middle = rect.center().y();
  for (int i = 0; i < m.barCount; ++i) {
    const double h = height(i);
    // The negated comparison skips a NaN height along with zero and negative ones.
    if (!(h > 0)) continue;
    ui::fillShape(painter, ui::Shape::capsule(), QRectF(left + i * (m.barWidth + m.spacing), middle - h / 2, m.barWidth, h),
                  white(opacity(i)));
  }
}

// Line breaks become spaces ("\r\n" one space).
QString oneLine(const QString& text) {
  QString line = text;
  // The pair goes first; replacing the single characters first would leave two spaces for it.
  line.replace(QLatin1String("\r\n"), QLatin1String(" "));
  for (QChar breakChar : {QChar(u'\n'), QChar(u'\r'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)}) {
    line.replace(breakChar, QLatin1Char(' '));
  }
  return line;
}

}  // namespace

const hud::WaveformMetrics HUDPillMirror::kStrip = stripMetrics();

std::array<HUDPillMirror::ShimmerBar, HUDPillMirror::kBarCount> HUDPillMirror::shimmerBars(double x) {
  std::array<ShimmerBar, kBarCount> bars{};
  for (int i = 0; i < kBarCount; ++i) {
    // std::fmod in double: the 16 keeps the argument positive, and the exact remainder keeps
    // bar 0 dark at x = 0 (a floor-based remainder lands on ~0 and lights it a little).
    const double u = std::fmod(x * 1.6 / 1.2 - 0.12 * i + 16, 1.6);
    // The band peaks at u = 0.4 and dies out about 0.45 to either side. At x = 0.3 bar 0 has u =
    // 0.4, so c = 1, height 5.5 and opacity 0.78. Each next bar peaks 0.09 s later, and the
    // pattern repeats every 1.2 s.
    const double c = std::max(0.0, 1 - 2.2 * std::abs(u - 0.4));
    bars[static_cast<std::size_t>(i)] = {2.5 + 3 * c, 0.28 + 0.5 * c};
  }
  return bars;
}

QString HUDPillMirror::messageLine(const QString& text, double width) {
  return ui::TextMetrics(kMessageFont).elided(oneLine(text), std::max(width, 0.0));
}

double HUDPillMirror::contentWidth() const {
  if (const auto* message = std::get_if<Message>(&content_)) {
    // A message that must be cut takes all the room it has; a shorter one its own width.
    const double natural = ui::TextMetrics(kMessageFont).width(oneLine(message->text));
    // An offered width of 150 gives a limit of 122. An offer below 28 makes the limit negative,
    // and the outer max turns that into an empty content width.
    return std::max(std::min(std::ceil(natural), messageWidth_), 0.0);
  }
  return stripWidth();
}

void HUDPillMirror::paintCapsule(QPainter& painter, const QRectF& rect) {
  ui::fillShape(painter, ui::Shape::capsule(), rect, Qt::black);
  ui::strokeInside(painter, ui::Shape::capsule(), rect, 0.5, ui::composite(white(0.12), Qt::black));
}

void HUDPillMirror::paintContent(QPainter& painter, const QRectF& rect) const {
  const QRectF inner = rect.adjusted(kPadding, 0, -kPadding, 0);
  if (const auto* bars = std::get_if<Bars>(&content_)) {
    // The row below indexes this unchecked, so it needs one height for each of the 13 bars.
    const std::vector<double> heights = hud::waveformBars(bars->levels, kStrip);
    paintRow(painter, inner, [&](int i) { return heights[static_cast<std::size_t>(i)]; }, [](int) { return 1.0; });
  } else if (std::holds_alternative<Idle>(content_)) {
    paintRow(painter, inner, [](int) { return kStrip.minHeight; }, [](int) { return kIdleOpacity; });
  } else if (const auto* shimmer = std::get_if<Shimmer>(&content_)) {
    const auto look = shimmerBars(shimmer->time);
    const QRectF row(inner.left(), inner.center().y() - kShimmerHeight / 2, inner.width(), kShimmerHeight);
    paintRow(painter, row, [&](int i) { return look[static_cast<std::size_t>(i)].height; },
             [&](int i) { return look[static_cast<std::size_t>(i)].opacity; });
  } else if (const auto* message = std::get_if<Message>(&content_)) {
    painter.save();
    painter.setPen(white(0.92));
    // The text is cut against the limit rather than the width of `inner`, so messageLine and
    // contentWidth judge by the same number.
    ui::drawText(painter, kMessageFont, inner, Qt::AlignCenter | Qt::TextSingleLine, messageLine(message->text, messageWidth_));
    painter.restore();
  }
}

void HUDPillMirror::paint(QPainter& painter, QPointF origin) const {
  const QRectF rect(origin, size());
  paintCapsule(painter, rect);
  paintContent(painter, rect);
}

}  // namespace tovik::onboarding
