#include "app/ui/Fonts.h"

#include <cmath>

namespace tovik::ui {
namespace {

QFont interAt(int pixelSize, FontWeight weight) {
  QFont font(Font::family());
  font.setStyleName(Font::styleName(weight));
  switch (weight) {
    case FontWeight::regular: font.setWeight(QFont::Normal); break;
    case FontWeight::medium: font.setWeight(QFont::Medium); break;
    case FontWeight::semibold: font.setWeight(QFont::DemiBold); break;
  }
  font.setPixelSize(pixelSize);
  // Outlines as designed: hinting would snap advances and make half sizes measure unevenly.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

}  // namespace

QString Font::styleName(FontWeight weight) {
  switch (weight) {
    case FontWeight::regular: return QStringLiteral("Regular");
    case FontWeight::medium: return QStringLiteral("Medium");
    case FontWeight::semibold: return QStringLiteral("Semi Bold");
  }
  return QStringLiteral("Regular");
}

Font::Raster Font::raster() const {
  if (isWholeSize()) return {interAt(static_cast<int>(size_), weight_), 1.0};
  return {interAt(static_cast<int>(std::lround(size_ * 2)), weight_), 0.5};
}

QFont Font::qfont() const { return interAt(static_cast<int>(std::lround(size_)), weight_); }

}  // namespace tovik::ui
