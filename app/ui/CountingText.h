#pragma once

#include <QHash>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "app/ui/Fonts.h"
#include "app/ui/Motion.h"
#include "app/ui/Theme.h"

namespace tovik::ui {

// A one-line text that changes as a count does ("Скачивается: 512 МБ из 1,62 ГБ · 31%"): the
// characters that differ roll upwards (the old one rises out and fades, the new one rises in
// from below) while the others stand still, sliding to their new places. Under reduce motion the
// changed characters only cross-fade, and nothing slides. Accessible as static text named by the
// text it is going to.
class CountingText final : public QWidget {
  Q_OBJECT

 public:
  CountingText(const QString& text, const Font& font, Color color, QWidget* parent = nullptr);

  const QString& text() const { return to_; }
  // Changes the text with `animation`, or at once without one. A change during a change starts
  // from the text the first was going to.
  void setText(const QString& text, const std::optional<Animation>& animation);
  // How far the last change has come: 0 … 1, 1 at rest.
  double progress() const;

  // Which characters of two texts stay: numbers (digits with the separators between them) are
  // matched from their right ends, so "9" to "10" rolls both places; the words between them from
  // their left ends. Texts that differ in how numbers and words follow each other keep nothing.
  struct Match {
    std::vector<int> fromPartner;  // per character of `from`: the index in `to` it stays as, or -1
    std::vector<int> toPartner;    // per character of `to`: the index in `from`, or -1
  };
  static Match match(const QString& from, const QString& to);

  // One character as drawn at `progress` of a change.
  struct Glyph {
    QChar character;
    double x;        // its left edge, from the text's left end
    double rise;     // offset in line heights: negative above its place, positive below
    double opacity;
  };
  // How far a rolling character travels, in line heights.
  static constexpr double kTravel = 0.6;
  std::vector<Glyph> glyphs(double progress, bool moves) const;
  // The characters as drawn now.
  std::vector<Glyph> shownGlyphs() const { return glyphs(progress(), moves_); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<double> lefts(const QString& text) const;
  QSizeF oneLineSize(const QString& text) const;
  // One character's advance, measured once: a change draws every character each frame.
  double advance(QChar character) const;

  Font font_;
  Color color_;
  QString from_;
  QString to_;
  Match match_;
  std::vector<double> fromLefts_, toLefts_;
  QSizeF toSize_;  // the whole text it is going to, on one line
  mutable QHash<QChar, double> advances_;
  bool moves_ = true;
  AnimatedValue progress_;
};

}  // namespace tovik::ui
