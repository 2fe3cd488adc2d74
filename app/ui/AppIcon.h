#pragma once

#include <QColor>
#include <QWidget>

#include <string>
#include <variant>

#include "app/ui/SymbolGlyphs.h"
#include "app/ui/TovikIcon.h"
#include "app/ui/TovikIconCatalog.h"

class QPainter;

namespace tovik::ui {

// An icon given either as one of the application's line icons or as a symbol name (drawn by
// its stand-in glyph, SymbolGlyphs.h).
struct AppIcon {
  static AppIcon line(TovikIconName name) { return AppIcon{name}; }
  static AppIcon symbol(std::string name) { return AppIcon{std::move(name)}; }

  std::variant<TovikIconName, std::string> value;
};

// Paints `icon` centred in `frame`: a line icon at `lineSize` with its default line width, a
// symbol like medium-weight text at `symbolSize`.
void paintAppIcon(QPainter& painter, const AppIcon& icon, const QRectF& frame, double lineSize, double symbolSize,
                  const QColor& color);

// One icon of either kind, each at its own size, hidden from accessibility. The view is the
// square of the drawn kind: `lineSize` points for a line icon, the glyph's square for a symbol.
class AppIconView final : public QWidget {
  Q_OBJECT

 public:
  AppIconView(AppIcon icon, double lineSize, double symbolSize, QWidget* parent = nullptr);

  void setColor(IconColor color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppIcon icon_;
  double lineSize_;
  double symbolSize_;
  IconColor color_;
};

// An icon in `tint` centred on a rounded square (continuous corners, radius 0.3 × size) filled
// with `background`: a line icon at 0.55 × size, a symbol at 0.42 × size.
void paintIconTile(QPainter& painter, const AppIcon& icon, const QRectF& square, const QColor& tint,
                   const QColor& background);

class IconTile final : public QWidget {
  Q_OBJECT

 public:
  IconTile(AppIcon icon, IconColor tint, IconColor background, double size, QWidget* parent = nullptr);

  static constexpr double lineFraction = 0.55;
  static constexpr double symbolFraction = 0.42;
  static constexpr double radiusFraction = 0.3;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppIcon icon_;
  IconColor tint_;
  IconColor background_;
  double size_;
};

}  // namespace tovik::ui
