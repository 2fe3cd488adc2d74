#pragma once

#include <QChar>
#include <QPointF>
#include <QString>

#include <vector>

class QPainter;

namespace tovik::onboarding {

// The models ring's percentage ("46%"): 24-pt semibold, every digit in a cell of the widest
// digit's advance so that the number does not shift sideways as it counts. A change of the number
// rolls the characters that differ, as a count going up does: the old one rises out and fades,
// the new one rises in from below; characters that stay the same stand still. Characters are
// matched from the right, so "9%" to "10%" keeps the "%" and rolls the rest.
class PercentText {
 public:
  // One character as drawn at `progress` (0 = the old text, 1 = the new one).
  struct Glyph {
    QChar character;
    int slot;        // 0 = the last character, counting leftwards
    double rise;     // offset in line heights of travel: negative above its place, positive below
    double opacity;
    bool operator==(const Glyph&) const = default;
  };
  // How far a rolling character travels, in line heights.
  static constexpr double kTravel = 0.5;

  static std::vector<Glyph> roll(const QString& from, const QString& to, double progress);
  static double lineHeight();
  // Draws the rolling text centred on `centre` (the new text's width sets the placing).
  static void paint(QPainter& painter, const QString& from, const QString& to, double progress, QPointF centre);
};

}  // namespace tovik::onboarding
