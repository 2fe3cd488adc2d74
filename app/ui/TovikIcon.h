#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <optional>
#include <variant>

#include "app/ui/TovikIconCatalog.h"
#include "app/ui/Theme.h"

namespace tovik::ui {

// The colour a caller gives an icon: a token, resolved against the painting widget at paint
// time, or a fixed colour (the HUD's white). Unset, the widget's foreground (WindowText).
using IconColor = std::variant<std::monostate, Color, QColor>;
QColor resolveIconColor(const IconColor& color, const QWidget* widget);

// The line icon view: the named icon in a square of `size` points, stroked with the line
// width of its size (or of `weight`), in the caller's colour. Hidden from accessibility: its
// accessible interface has no role and is marked invisible, so AT-SPI lists it as not showing.
// Fractional sizes (a tile's 17.6) take the next whole size as the widget's and draw centred.
class TovikIcon final : public QWidget {
  Q_OBJECT

 public:
  TovikIcon(TovikIconName name, double size, std::optional<double> weight = std::nullopt,
            QWidget* parent = nullptr);

  TovikIconName name() const { return name_; }
  double iconSize() const { return size_; }
  double lineWidth() const;

  void setName(TovikIconName name);
  void setColor(IconColor color);

  // The icon as an alpha mask for a run of text, from the process-wide cache (InlineIconCache.h);
  // tint it with the text's colour where it is drawn.
  static QImage inlineMask(TovikIconName name, double size);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TovikIconName name_;
  double size_;
  std::optional<double> weight_;
  IconColor color_;
};

}  // namespace tovik::ui
