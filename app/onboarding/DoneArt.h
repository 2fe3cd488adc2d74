#pragma once

#include <QPointF>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>

#include "app/ui/TovikIconCatalog.h"

namespace tovik::ui {
class AnimatedValue;
class TextLabel;
}  // namespace tovik::ui

namespace tovik::onboarding {

// An icon alone in the middle of a `halo` square, in Site.fg with its default stroke.
struct HaloIcon {
  ui::TovikIconName name;
  double size;
  double halo;
  void paint(QPainter& painter, QPointF topLeft) const;
};

// The done page's list: four short promises, each an icon with a title and a detail, in two
// rows of two (640 wide, centred, moved down by 12). When the list is first shown the cells
// rise 6 pt into place and fade in over 0.45 s (ease-out), cell e after 0.15 + 0.12 e s; under
// reduce motion and in a shot they stand in place from the start. The titles and details are
// readable static texts; the icons are not read out.
class DoneArt final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kWidth = 640, kColumnSpacing = 36, kRowSpacing = 26, kDrop = 12;
  static constexpr double kRise = 6, kEntrance = 0.45, kFirstDelay = 0.15, kStagger = 0.12;

  struct Row {
    ui::TovikIconName icon;
    const char* title;   // catalogue keys
    const char* detail;
  };
  static const std::array<Row, 4> rows;

  explicit DoneArt(QWidget* parent = nullptr);
  ~DoneArt() override;

  // How cell e stands now: its opacity and how far below its place it is.
  struct CellLook {
    double opacity;
    double offset;
  };
  CellLook cell(int e) const;
  // Whether the entrance has begun (the list was shown once with motion allowed).
  bool isShown() const { return shown_; }
  ui::TextLabel* titleLabel(int e) const { return titles_.at(static_cast<std::size_t>(e)); }
  ui::TextLabel* detailLabel(int e) const { return details_.at(static_cast<std::size_t>(e)); }
  // The rectangle cell e takes in place.
  QRectF cellRect(int e) const;

  QSize sizeHint() const override;
  // The scene is drawn whole, never squeezed.
  QSize minimumSizeHint() const override { return sizeHint(); }
  bool hasHeightForWidth() const override { return false; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool inPlace() const;
  std::array<double, 2> rowHeights() const;
  double gridHeight() const;
  double textHeight(int e) const;
  void place();

  bool shown_ = false;
  std::array<ui::TextLabel*, 4> titles_{};
  std::array<ui::TextLabel*, 4> details_{};
  std::array<std::unique_ptr<ui::AnimatedValue>, 4> entrance_;
};

}  // namespace tovik::onboarding
