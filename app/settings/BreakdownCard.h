#pragma once

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "core/insights/BreakdownRules.h"
#include "core/insights/InsightsSummary.h"
#include "core/text/TextKey.h"

namespace tovik::ui {
class TextLabel;
}

namespace tovik::settings {

class TabularLabel;

// The bar of a split: one piece per segment with a count, widths by splitPieceWidths, 10 high.
class SplitBarPieces final : public QWidget {
  Q_OBJECT

 public:
  explicit SplitBarPieces(std::vector<BreakdownRules::Segment> segments, QWidget* parent = nullptr);
  // The pieces' rectangles in the current width.
  std::vector<QRectF> pieceRects() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  static constexpr double kHeight = 10, kRadius = 3;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<BreakdownRules::Segment> segments_;
};

// A split bar and its legend: every segment, with or without a count, by its share of the total.
class SplitBar final : public QWidget {
  Q_OBJECT

 public:
  SplitBar(std::vector<BreakdownRules::Segment> segments, const std::string& locale, QWidget* parent = nullptr);

  SplitBarPieces* pieces() const { return pieces_; }
  // The legend's texts, "label percent" per segment, in order.
  const std::vector<ui::TextLabel*>& legendLabels() const { return labels_; }
  // The percentages beside them.
  const std::vector<TabularLabel*>& legendPercents() const { return percents_; }

 private:
  SplitBarPieces* pieces_;
  std::vector<ui::TextLabel*> labels_;
  std::vector<TabularLabel*> percents_;
};

// The bars of the 24 hours standing on the bottom edge, top corners rounded, with a tooltip per
// hour; under them the four axis labels. An image named by its row's title.
class HourChart final : public QWidget {
  Q_OBJECT

 public:
  HourChart(std::vector<std::int64_t> hours, double height, Translate translate, QWidget* parent = nullptr);

  // The bars' rectangles in the current width.
  std::vector<QRectF> barRects() const;
  // The hour under `point`, if on a bar's column.
  std::optional<int> hourAt(QPointF point) const;
  QString tooltipFor(int hour) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  static constexpr double kBarSpacing = 3, kBarRadius = 2.5, kAxisSpacing = 5, kAxisHeight = 13;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<std::int64_t> hours_;
  double height_;
  Translate translate_;
};

// The breakdown card's content: mode, language and hours rows with dividers between them.
class BreakdownCard final : public QWidget {
  Q_OBJECT

 public:
  BreakdownCard(const InsightsSummary& summary, const std::string& locale, const Translate& translate,
                QWidget* parent = nullptr);

  SplitBar* modeBar() const { return mode_; }
  SplitBar* languageBar() const { return language_; }
  HourChart* hourChart() const { return hours_; }
  ui::TextLabel* peakHour() const { return peak_; }

 private:
  SplitBar* mode_;
  SplitBar* language_;
  HourChart* hours_;
  ui::TextLabel* peak_ = nullptr;
};

}  // namespace tovik::settings
