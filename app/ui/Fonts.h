#pragma once

#include <QFont>
#include <QString>

namespace tovik::ui {

enum class FontWeight { regular, medium, semibold };

// A font role: Inter at a size in device-independent pixels (one design point = one pixel)
// and a weight. Qt rounds a font's pixel size to whole pixels, so a half size is drawn and
// measured from a font of twice the size under a half scale: use raster(), or the helpers of
// Text.h, never qfont() alone for painting.
class Font {
 public:
  constexpr Font(double size, FontWeight weight) : size_(size), weight_(weight) {}

  constexpr double size() const { return size_; }
  constexpr FontWeight weight() const { return weight_; }
  constexpr bool isWholeSize() const { return size_ == static_cast<double>(static_cast<int>(size_)); }

  // The font to paint with and the painter scale that brings it to size().
  struct Raster {
    QFont font;
    double scale;
  };
  Raster raster() const;
  // Inter at the whole pixel size nearest size(): for stock widgets and for what cannot scale.
  QFont qfont() const;

  static QString family() { return QStringLiteral("Inter"); }
  static QString styleName(FontWeight weight);

  static const Font tovikTitle;
  static const Font tovikHeadline;
  static const Font tovikBody;
  static const Font tovikBodyMedium;
  static const Font tovikCaption;
  static const Font tovikSectionLabel;

 private:
  double size_;
  FontWeight weight_;
};

inline constexpr Font Font::tovikTitle{22, FontWeight::semibold};
inline constexpr Font Font::tovikHeadline{15, FontWeight::semibold};
inline constexpr Font Font::tovikBody{13, FontWeight::regular};
inline constexpr Font Font::tovikBodyMedium{13, FontWeight::medium};
inline constexpr Font Font::tovikCaption{11.5, FontWeight::regular};
inline constexpr Font Font::tovikSectionLabel{11, FontWeight::semibold};

}  // namespace tovik::ui
