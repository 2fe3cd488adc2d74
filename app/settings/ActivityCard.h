#pragma once

#include <QWidget>

#include <optional>
#include <string>

#include "core/insights/InsightsSummary.h"
#include "core/text/TextKey.h"
#include "core/time/DayCalendar.h"

namespace tovik::settings {

class TabularLabel;

// The heat map of the last weeks: month strip, weekday column and one square per day, painted
// as one widget. The width it is given drives the squares' side (ActivityRules::cellSize; 20
// before the first layout), and its height follows. Past days carry a tooltip; future days are
// left transparent and have none. An image to assistive technology.
class HeatMapView final : public QWidget {
  Q_OBJECT

 public:
  HeatMapView(InsightsSummary summary, DayCalendar calendar, std::string locale, Translate translate,
              QWidget* parent = nullptr);

  struct Place {
    std::size_t column = 0;
    std::size_t row = 0;
    bool operator==(const Place&) const = default;
  };
  // The day square under `point` (widget coordinates) for squares of side `size`; none in the
  // gaps, the labels, or outside the grid's weeks.
  static std::optional<Place> hitTest(QPointF point, double size, const InsightsSummary& summary);
  // The width of weekday column and grid for squares of `size`.
  static double gridWidth(double size, std::size_t columns);
  static double heightFor(double size);
  // Where the month label of `column` starts.
  static double monthLabelX(std::size_t column, double size);

  // The side of the squares at the last measured width (20 before any).
  double cellSize() const;
  // The hover text of the square at `place`; none for a future day.
  std::optional<QString> tooltipAt(const Place& place) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  static constexpr double kMonthStrip = 14, kStripToGrid = 6;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  InsightsSummary summary_;
  DayCalendar calendar_;
  std::string locale_;
  Translate translate_;
  double measuredWidth_ = 0;
};

// The five shades of the legend, levels 0 to 4, whatever the data.
class HeatLegendSwatches final : public QWidget {
  Q_OBJECT

 public:
  explicit HeatLegendSwatches(QWidget* parent = nullptr);
  QSize sizeHint() const override;

  static constexpr double kSide = 11, kRadius = 3, kSpacing = 6;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The activity card's content: the two streak figures, the heat map and the legend, 16 apart,
// padded 16. The page puts it in a card.
class ActivityCard final : public QWidget {
  Q_OBJECT

 public:
  ActivityCard(const InsightsSummary& summary, const DayCalendar& calendar, const std::string& locale,
               const Translate& translate, QWidget* parent = nullptr);

  HeatMapView* heatMap() const { return heatMap_; }
  TabularLabel* currentStreak() const { return current_; }
  TabularLabel* longestStreak() const { return longest_; }

 private:
  HeatMapView* heatMap_;
  TabularLabel* current_ = nullptr;
  TabularLabel* longest_ = nullptr;
};

}  // namespace tovik::settings
