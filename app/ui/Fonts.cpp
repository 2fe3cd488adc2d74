#include "app/ui/Fonts.h"

#include <cmath>

namespace tovik::ui {
namespace {

QFont fontAt(int pixelSize, FontWeight weight, FontFamily family) {
  QFont font(Font::family(family));
  font.setStyleName(Font::styleName(weight, family));
  switch (weight) {
    case FontWeight::light: font.setWeight(family == FontFamily::serif ? QFont::Normal : QFont::Light); break;
    case FontWeight::regular: font.setWeight(QFont::Normal); break;
    case FontWeight::medium: font.setWeight(family == FontFamily::serif ? QFont::Normal : QFont::Medium); break;
    case FontWeight::semibold: font.setWeight(family == FontFamily::serif ? QFont::Bold : QFont::DemiBold); break;
  }
  font.setPixelSize(pixelSize);
  // Outlines as designed: hinting would snap advances and make half sizes measure unevenly.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

}  // namespace

QString Font::family(FontFamily family) {
  return family == FontFamily::serif ? QStringLiteral("DejaVu Serif") : QStringLiteral("Inter");
}

QString Font::styleName(FontWeight weight, FontFamily family) {
  if (family == FontFamily::serif) return weight == FontWeight::semibold ? QStringLiteral("Bold") : QStringLiteral("Book");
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
  return {fontAt(static_cast<int>(std::lround(size_ * 2)), weight_, family_), 0.5};
}

QFont Font::qfont() const { return fontAt(static_cast<int>(std::lround(size_)), weight_, family_); }

}  // namespace tovik::ui
