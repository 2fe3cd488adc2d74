#pragma once

#include <QMargins>
#include <QPainterPath>
#include <QWidget>

namespace tovik::ui {

class CardBorder;

// A card: its content inset by a padding on a tovikSurface rounded rectangle (radius 16,
// continuous corners) with a border inside the edge in tovikSeparator (0.5 pt in light, 1 pt
// in dark) drawn over the content, and a soft shadow (black 0.04, blur 10, 3 down) in light
// only. The widget keeps room for the shadow around the card (shadowRoom()), the same in
// both appearances so a switch never moves anything.
//
// Qt does not clip children to a rounded parent: content that paints up to the card's edges
// (a row's hover fill) clips itself with clipToEnclosingCard().
class Card final : public QWidget {
  Q_OBJECT

 public:
  explicit Card(int padding, QWidget* parent = nullptr);

  // Lays `content` out inside the padding (the card takes ownership).
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }
  int padding() const { return padding_; }

  // The card's own rectangle and outline in its coordinates, inside the shadow room.
  QRectF cardRect() const;
  QPainterPath clipPath() const;

  static QMargins shadowRoom() { return {10, 7, 10, 13}; }
  static constexpr double kRadius = 16;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int padding_;
  QWidget* content_ = nullptr;
  CardBorder* border_;
};

// Clips `painter`, which paints `widget`, to the outline of the card `widget` lies in (if any).
void clipToEnclosingCard(QPainter& painter, const QWidget* widget);

// The card's border, a transparent child kept above the content so the line lies over it.
class CardBorder final : public QWidget {
  Q_OBJECT

 public:
  explicit CardBorder(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tovik::ui
