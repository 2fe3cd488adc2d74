/*
 * Draws a line of text character by character, so that on a change the characters both texts share
 * slide to their new places while the others fade out or in. setText() stores the old and new text
 * with their left edges and the pairs found by match(), then runs progress_ from 0 to 1. glyphs()
 * turns a progress into positions and opacities. The size hint follows the new text at once, not
 * the animation.
 */
#include "app/ui/CountingText.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/ui/Appearance.h"
#include "app/ui/ControlAccessibility.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/Text.h"

namespace tovik::ui {
namespace {

// A longest stretch of characters that are all part of a number or all not.
struct Run {
  int start;
  int length;
  bool numeric;
};

// The text as numbers (digits, with a comma or point between two digits) and what lies between.
std::vector<Run> runsOf(const QString& text) {
  // In "1,250 words." the comma lies between digits and belongs to the number; the final point
  // does not, so the runs are "1,250" and " words.".
  const auto numericAt = [&text](int i) {
    if (text[i].isDigit()) return true;
    const bool separator = text[i] == QLatin1Char(',') || text[i] == QLatin1Char('.');
    return separator && i > 0 && i + 1 < text.size() && text[i - 1].isDigit() && text[i + 1].isDigit();
  };
  std::vector<Run> runs;
  for (int i = 0; i < text.size(); ++i) {
    const bool numeric = numericAt(i);
    if (runs.empty() || runs.back().numeric != numeric) {
      runs.push_back({i, 1, numeric});
    } else {
      ++runs.back().length;
    }
  }
  return runs;
}

}  // namespace

// Starts with the same text on both sides and progress 1, so every character is its own partner
// and the first paint shows the text at rest.
CountingText::CountingText(const QString& text, const Font& font, Color color, QWidget* parent)
    : QWidget(parent), font_(font), color_(color), from_(text), to_(text),
      progress_(MotionDriver::current(), 1, [this] { update(); }) {
  installControlAccessibility();
  match_ = match(from_, to_);
  fromLefts_ = toLefts_ = lefts(to_);
  toSize_ = oneLineSize(to_);
  setAccessibleName(text);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Pairs equal characters of the two texts; -1 marks one without a partner. From "199 left" to
// "1209 left" the last 9s pair, 9 and 0 differ, 1 and 2 differ, the new leading 1 stays alone, and
// " left" pairs letter by letter one place further on.
CountingText::Match CountingText::match(const QString& from, const QString& to) {
  Match m{std::vector<int>(static_cast<std::size_t>(from.size()), -1), std::vector<int>(static_cast<std::size_t>(to.size()), -1)};
  const std::vector<Run> a = runsOf(from), b = runsOf(to);
  // Texts whose runs differ in number or kind get no pairs at all, so the whole line cross-fades.
  if (a.size() != b.size()) return m;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].numeric != b[k].numeric) return m;
  }
  for (std::size_t k = 0; k < a.size(); ++k) {
    const int common = std::min(a[k].length, b[k].length);
    for (int d = 0; d < common; ++d) {
      // Numbers line up at their last digit, words at their first letter.
      const int i = a[k].numeric ? a[k].start + a[k].length - 1 - d : a[k].start + d;
      const int j = b[k].numeric ? b[k].start + b[k].length - 1 - d : b[k].start + d;
      if (from[i] != to[j]) continue;
      m.fromPartner[static_cast<std::size_t>(i)] = j;
      m.toPartner[static_cast<std::size_t>(j)] = i;
    }
  }
  return m;
}

void CountingText::setText(const QString& text, const std::optional<Animation>& animation) {
  if (text == to_) return;
  // The old side is the previous target, even if its animation has not ended. Text and edges must
  // be handed over before to_ and toLefts_ are overwritten.
  from_ = to_;
  fromLefts_ = toLefts_;
  to_ = text;
  toLefts_ = lefts(to_);
  toSize_ = oneLineSize(to_);
  match_ = match(from_, to_);
  // Read once per change, so an animation keeps its manner to the end even if the setting switches
  // meanwhile.
  moves_ = !reduceMotion(this);
  setAccessibleName(text);
  if (animation) {
    // The value rests at 1 after the last change, so it has to go back to 0 for the animation to
    // have a way to run.
    progress_.set(0);
    progress_.animate(1, *animation);
  } else {
    progress_.set(1);
  }
  updateGeometry();
  update();
}

double CountingText::progress() const {
  const double p = progress_.value();
  // std::clamp would let a NaN through, so that counts as finished; overshoot is cut to the range
  // 0 to 1.
  return std::isnan(p) ? 1 : std::clamp(p, 0.0, 1.0);
}

std::vector<double> CountingText::lefts(const QString& text) const {
  const TextMetrics metrics(font_);
  std::vector<double> x;
  x.reserve(static_cast<std::size_t>(text.size()));
  // Measures the whole prefix before each character instead of adding up single widths, so edges
  // agree with the text measured as a line. The first edge is that of an empty prefix.
  for (int i = 0; i < text.size(); ++i) x.push_back(metrics.width(text.left(i)));
  return x;
}

// At p = 0.25 a paired character going from 10 to 18 stands at 12, fully opaque; an unpaired old
// one has opacity 0.75, a new one 0.25, shifted to opposite sides of the line. Without moves,
// pairs stand at their new place at once and the rest only fade.
std::vector<CountingText::Glyph> CountingText::glyphs(double progress, bool moves) const {
  const double p = std::clamp(progress, 0.0, 1.0);
  std::vector<Glyph> drawn;
  for (int i = 0; i < from_.size(); ++i) {
    const auto index = static_cast<std::size_t>(i);
    const int partner = match_.fromPartner[index];
    if (partner >= 0) {
      const double to = toLefts_[static_cast<std::size_t>(partner)];
      drawn.push_back({to_[partner], moves ? fromLefts_[index] + (to - fromLefts_[index]) * p : to, 0, 1});
    } else if (p < 1) {
      drawn.push_back({from_[i], fromLefts_[index], moves ? -kTravel * p : 0, 1 - p});
    }
  }
  for (int j = 0; j < to_.size(); ++j) {
    const auto index = static_cast<std::size_t>(j);
    // Paired characters were already added by the loop above; adding them here would draw them
    // twice.
    if (match_.toPartner[index] >= 0 || p <= 0) continue;
    drawn.push_back({to_[j], toLefts_[index], moves ? kTravel * (1 - p) : 0, p});
  }
  return drawn;
}

QSizeF CountingText::oneLineSize(const QString& text) const {
  const TextMetrics metrics(font_);
  return {metrics.width(text), metrics.lineHeight()};
}

// Remembers each character's width, as painting asks for it on every frame. The key is the
// character alone, so entries hold only for the font they were measured in.
double CountingText::advance(QChar character) const {
  auto known = advances_.constFind(character);
  if (known == advances_.constEnd()) known = advances_.insert(character, TextMetrics(font_).width(QString(character)));
  return *known;
}

QSize CountingText::sizeHint() const {
  return {static_cast<int>(std::ceil(toSize_.width())), static_cast<int>(std::ceil(toSize_.height()))};
}

void CountingText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(color_.resolve(this));
  const TextMetrics metrics(font_);
  const double line = metrics.lineHeight();
  const double opacity = painter.opacity();
  TextPen pen(painter, font_);
  for (const Glyph& g : shownGlyphs()) {
    // Scales the opacity saved before the loop; using the painter's current one would multiply the
    // fades from glyph to glyph.
    painter.setOpacity(opacity * g.opacity);
    pen.draw(QRectF(g.x, g.rise * line, advance(g.character) + 1, line), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
             QString(g.character));
  }
}

}  // namespace tovik::ui
