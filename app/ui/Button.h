#pragma once

#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

#include "app/ui/PushControl.h"
#include "app/ui/Fonts.h"
#include "app/ui/Theme.h"

namespace tovik::ui {

class AnimatedValue;
class Animation;

// The four looks of the windows' push buttons:
//  - accent: the main action; an ink fill (dark in light, light in dark) that turns
//    tovikAccentStrong and fades the whole to 0.9 while pressed;
//  - soft: secondary actions in a tint (tovikText, or tovikDanger for destructive ones) on
//    tovikSurfaceSecondary, tovikSurfaceHover under the pointer at once, 0.8 while pressed;
//  - ghost: text only; a tovikSurfaceHover surface only while pressed;
//  - icon: a 26 × 26 square whose tovikSurfaceHover surface fades in under the pointer.
// Press feedback (accent, soft) and the icon button's hover ease out over 0.12 s. A disabled
// button is drawn at half opacity: the one place that dims it, so callers never fade it again.
struct ButtonStyle {
  enum class Kind { accent, soft, ghost, icon };

  static ButtonStyle accent(bool compact = false) { return {Kind::accent, compact, Color::tovikOnAccent}; }
  static ButtonStyle soft(Color tint, bool compact = false) { return {Kind::soft, compact, tint}; }
  static ButtonStyle ghost(Color tint) { return {Kind::ghost, false, tint}; }
  static ButtonStyle icon(Color tint) { return {Kind::icon, false, tint}; }

  Kind kind;
  bool compact;
  Color tint;
};

// Draws an icon of the given box in the given colour (the label's foreground).
using IconPaint = std::function<void(QPainter&, const QRectF&, const QColor&)>;

// A push button in one of the four looks. Its label is text, an icon, or an icon before text;
// a button without text takes its accessible name from the caller (setAccessibleName).
// Needs an installed MotionDriver.
class Button final : public PushControl {
  Q_OBJECT

 public:
  Button(const QString& text, ButtonStyle style, QWidget* parent = nullptr);
  ~Button() override;

  const ButtonStyle& style() const { return style_; }
  void setStyle(ButtonStyle style);
  // An icon of `size` before the text (alone when the text is empty).
  void setIcon(IconPaint paint, QSizeF size);
  // Enables or disables the button with its fade to half strength (or back) in `animation`;
  // a plain setEnabled changes the strength at once.
  void setEnabledAnimated(bool enabled, const Animation& animation);
  // The opacity the button is drawn at apart from a press: 1 enabled, 0.5 disabled.
  double strength() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr double kIconSide = 26;
  static constexpr double kIconTextSpacing = 6;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  QPainterPath hitShape() const override;
  void hoveringChanged() override;
  void pressedChanged() override;

 private:
  struct Look {
    QColor fill;  // may be transparent
    QColor foreground;
    double opacity;
  };
  Look look() const;
  Shape shape() const;
  const Font& labelFont() const;
  QSizeF labelSize() const;
  void paintLabel(QPainter& painter, const QRectF& bounds, const QColor& color) const;
  void paintBody(QPainter& painter, const Look& look) const;

  ButtonStyle style_;
  // The label's text as last measured, in the font it was measured in: a page's layout asks
  // every button's size many times over.
  struct TextSize {
    QString text;
    const Font* font = nullptr;
    QSizeF size;  // one line's width and height
  };
  mutable TextSize measured_;
  IconPaint icon_;
  QSizeF iconSize_{0, 0};
  // 0 → 1 as the pressed (accent, soft) or hovered (icon) state comes on.
  std::unique_ptr<AnimatedValue> feedback_;
  std::unique_ptr<AnimatedValue> strength_;
};

}  // namespace tovik::ui
