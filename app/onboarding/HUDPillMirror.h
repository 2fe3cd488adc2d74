#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <algorithm>
#include <array>
#include <limits>
#include <variant>
#include <vector>

#include "app/hud/WaveformBars.h"

class QPainter;

namespace tovik::onboarding {

// A painted imitation of the HUD's recording pill for the first-run illustrations: a black
// capsule 32 high and 28 wider than its content, with a 0.5-pt white border at 0.12 inside its
// edge, holding level bars, the recognition shimmer, a one-line message or the quiet idle strip.
// It keeps no state and moves only with the time its caller puts into the content.
class HUDPillMirror {
 public:
  // The newest levels (0…1 nominally), oldest first; only the last 13 show.
  struct Bars {
    std::vector<float> levels;
    bool operator==(const Bars&) const = default;
  };
  // The time in seconds that places the bright band.
  struct Shimmer {
    double time = 0;
    bool operator==(const Shimmer&) const = default;
  };
  // A text shown as it is (never looked up in the catalogue).
  struct Message {
    QString text;
    bool operator==(const Message&) const = default;
  };
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  // Equal only when the kinds and the payloads are equal (levels element by element).
  using Content = std::variant<Bars, Shimmer, Message, Idle>;

  static constexpr double kHeight = 32, kPadding = 14, kMessageWidth = 260, kIdleOpacity = 0.45;
  static constexpr int kBarCount = 13;
  // The strip of the bars and of the idle pill: 13 bars 2.5 wide and 2.5 apart, 2.5 to 18 high;
  // levels up to 0.2 rest at the minimum, from 0.9 on they reach the top, curve 1.4.
  static const hud::WaveformMetrics kStrip;

  // `offeredWidth` is the room the pill is given: a message is cut to fit it as well as to 260
  // (the practice scene offers 150; the welcome scene leaves it unbounded).
  explicit HUDPillMirror(Content content, double offeredWidth = std::numeric_limits<double>::infinity())
      : content_(std::move(content)), messageWidth_(std::min(kMessageWidth, offeredWidth - 2 * kPadding)) {}
  const Content& content() const { return content_; }

  // The width of the content and of the whole pill (content + 28); the pill is 32 high.
  double contentWidth() const;
  QSizeF size() const { return {contentWidth() + 2 * kPadding, kHeight}; }

  // Draws the pill with its top-left corner at `origin`.
  void paint(QPainter& painter, QPointF origin) const;
  // The two halves, for a caller that fades between contents: the capsule filling `rect`, and
  // the content centred in `rect` (at the painter's opacity).
  static void paintCapsule(QPainter& painter, const QRectF& rect);
  void paintContent(QPainter& painter, const QRectF& rect) const;

  // One shimmer bar: its height and white opacity.
  struct ShimmerBar {
    double height;
    double opacity;
  };
  // The shimmer at time x, bar 0 leftmost: u = fmod(x × 1.6 / 1.2 − 0.12 i + 16, 1.6) in double,
  // c = max(0, 1 − 2.2 |u − 0.4|), height 2.5 + 3c, opacity 0.28 + 0.5c.
  static std::array<ShimmerBar, kBarCount> shimmerBars(double x);
  // The message as shown: line breaks become spaces; cut with "…" beyond `width`.
  static QString messageLine(const QString& text, double width = kMessageWidth);

 private:
  Content content_;
  double messageWidth_;
};

}  // namespace tovik::onboarding
