/*
 * Turns a font role into QFont objects. Both raster() and qfont() go through fontAt(), which sets
 * family, style name, weight and size together; they differ only in how they make the size whole.
 */
#include "app/ui/Fonts.h"

#include <cmath>

namespace tovik::ui {
namespace {

QFont fontAt(int pixelSize, FontWeight weight, FontFamily family) {
  QFont font(Font::family(family));
  font.setStyleName(Font::styleName(weight, family));
  // Chooses a weight that matches the face styleName() names: medium is Medium in the sans family,
  // but Normal, with the style "Book", in the other two.
  const bool dejaVu = family != FontFamily::sans;
  switch (weight) {
    case FontWeight::light: font.setWeight(dejaVu ? QFont::Normal : QFont::Light); break;
    case FontWeight::regular: font.setWeight(QFont::Normal); break;
    case FontWeight::medium: font.setWeight(dejaVu ? QFont::Normal : QFont::Medium); break;
    case FontWeight::semibold: font.setWeight(dejaVu ? QFont::Bold : QFont::DemiBold); break;
  }
  if (family == FontFamily::mono) font.setStyleHint(QFont::Monospace);
  font.setPixelSize(pixelSize);
  // Outlines as designed: hinting would snap advances and make half sizes measure unevenly.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

}  // namespace

QString Font::family(FontFamily family) {
  switch (family) {
    case FontFamily::sans: return QStringLiteral("Inter");
    case FontFamily::serif: return QStringLiteral("DejaVu Serif");
    case FontFamily::mono: return QStringLiteral("DejaVu Sans Mono");
  }
  return QStringLiteral("Inter");
}

QString Font::styleName(FontWeight weight, FontFamily family) {
  // Only two faces are used outside the sans family, so light, regular and medium all end at
  // "Book".
  if (family != FontFamily::sans) return weight == FontWeight::semibold ? QStringLiteral("Bold") : QStringLiteral("Book");
  switch (weight) {
    case FontWeight::light: return QStringLiteral("Light");
    case FontWeight::regular: return QStringLiteral("Regular");
    case FontWeight::medium: return QStringLiteral("Medium");
    case FontWeight::semibold: return QStringLiteral("Semi Bold");
  }
  return QStringLiteral("Regular");
}

Font::Raster Font::raster() const {
  if (isWholeSize()) return {fontAt(static_cast<int>(size_), weight_, family_), 1.0};
  // Doubling makes a half size whole: 11.5 gives a 23 pixel font at scale 0.5.
  return {fontAt(static_cast<int>(std::lround(size_ * 2)), weight_, family_), 0.5};
}

// Halves round away from zero, so 11.5 becomes 12 here and measures slightly wider than raster()
// does.
QFont Font::qfont() const { return fontAt(static_cast<int>(std::lround(size_)), weight_, family_); }

}  // namespace tovik::ui
