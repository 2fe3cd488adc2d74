#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <string>

#include "app/ui/TovikIconCatalog.h"
#include "core/insights/InsightsSummary.h"
#include "core/text/TextKey.h"

namespace tovik::ui {
class Card;
class TextLabel;
}  // namespace tovik::ui

namespace tovik::settings {

// A tile's figure: the value at 26 pt semibold, one line, and after it (5 apart, on the same
// baseline) the optional unit in tovikBody. Every digit takes a cell as wide as the font's
// widest digit, so figures do not jitter; where the value would be cut it shrinks, down to 0.7
// of its size, and only then is elided. Static text named by value and unit.
class StatValue final : public QWidget {
  Q_OBJECT

 public:
  StatValue(const QString& value, std::optional<QString> unit, QWidget* parent = nullptr);

  const QString& value() const { return value_; }
  // The scale the value is drawn at in `width` (1 when it fits, never below kMinimumScale).
  double scaleFor(double width) const;
  // The value's width at full size, digits in equal cells.
  double naturalValueWidth() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  static constexpr double kValueSize = 26, kMinimumScale = 0.7, kUnitSpacing = 5;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double unitWidth() const;
  QString value_;
  std::optional<QString> unit_;
};

// One stat tile: icon and title, the figure, and the detail in a frame that takes the rest of
// the tile's height, so that the details of a row start level.
class StatTile final : public QWidget {
  Q_OBJECT

 public:
  StatTile(ui::TovikIconName icon, const QString& title, const QString& value, std::optional<QString> unit,
           const QString& detail, QWidget* parent = nullptr);

  ui::TextLabel* titleLabel() const { return title_; }
  StatValue* valueView() const { return value_; }
  ui::TextLabel* detailLabel() const { return detail_; }

 private:
  ui::TextLabel* title_;
  StatValue* value_;
  ui::TextLabel* detail_;
};

// The 2 × 2 tiles of a summary, each in a card, 12 apart as drawn; the tiles of a row share the
// row's height. The grid is laid out here rather than by a QGridLayout, because the cards' shadow
// room overlaps between neighbours (a layout cannot space widgets closer than their edges).
// Texts come from StatTileTexts in `locale` through `translate`.
class StatTiles final : public QWidget {
  Q_OBJECT

 public:
  StatTiles(const InsightsSummary& summary, const std::string& locale, const Translate& translate,
            QWidget* parent = nullptr);

  // Row by row, left to right.
  StatTile* tile(int index) const { return tiles_[index]; }
  ui::Card* card(int index) const { return cards_[index]; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  static constexpr int kSpacing = 12;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The cards' widget rectangles (drawn card plus shadow room) in `width`.
  std::array<QRect, 4> cardRects(int width) const;
  StatTile* tiles_[4] = {};
  ui::Card* cards_[4] = {};
};

}  // namespace tovik::settings
