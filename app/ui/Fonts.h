#pragma once

#include <QFont>
#include <QString>

namespace tovik::ui {

enum class FontWeight { light, regular, medium, semibold };

// The typefaces of the interface: Inter for everything, DejaVu Serif for the first-run
// window's page titles and DejaVu Sans Mono where characters must line up (identifiers, raw
// documents). The DejaVu faces have no light or medium face: those weights draw their regular
// ("Book") face, semibold their bold.
enum class FontFamily { sans, serif, mono };

// A font role: a family at a size in device-independent pixels (one design point = one pixel)
// and a weight. Qt rounds a font's pixel size to whole pixels, so a half size is drawn and
// measured from a font of twice the size under a half scale: use raster(), or the helpers of
// Text.h, never qfont() alone for painting.
class Font {
 public:
  constexpr Font(double size, FontWeight weight, FontFamily family = FontFamily::sans)
      : size_(size), weight_(weight), family_(family) {}

  constexpr double size() const { return size_; }
  constexpr FontWeight weight() const { return weight_; }
  constexpr FontFamily fontFamily() const { return family_; }
  constexpr bool isWholeSize() const { return size_ == static_cast<double>(static_cast<int>(size_)); }

  // The font to paint with and the painter scale that brings it to size().
  struct Raster {
    QFont font;
    double scale;
  };
  Raster raster() const;
  // The font at the whole pixel size nearest size(): for stock widgets and for what cannot scale.
  QFont qfont() const;

  // "Inter", "DejaVu Serif" or "DejaVu Sans Mono", as fontconfig names them.
  static QString family(FontFamily family = FontFamily::sans);
  // The face a weight draws in the family ("Medium"; "Book" for the serif's regular).
  static QString styleName(FontWeight weight, FontFamily family = FontFamily::sans);

  static const Font tovikTitle;
  static const Font tovikHeadline;
  static const Font tovikBody;
  static const Font tovikBodyMedium;
  static const Font tovikCaption;
  static const Font tovikSectionLabel;
  // The title of a first-run page: 30 pt serif, medium (drawn in the serif's regular face).
  static const Font siteTitle;

 private:
  double size_;
  FontWeight weight_;
  FontFamily family_;
};

inline constexpr Font Font::tovikTitle{22, FontWeight::semibold};
inline constexpr Font Font::tovikHeadline{15, FontWeight::semibold};
inline constexpr Font Font::tovikBody{13, FontWeight::regular};
inline constexpr Font Font::tovikBodyMedium{13, FontWeight::medium};
inline constexpr Font Font::tovikCaption{11.5, FontWeight::regular};
inline constexpr Font Font::tovikSectionLabel{11, FontWeight::semibold};
inline constexpr Font Font::siteTitle{30, FontWeight::medium, FontFamily::serif};

}  // namespace tovik::ui
