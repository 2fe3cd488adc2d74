/*
 * Lays out and draws a two-by-two grid of icons with texts, and animates its first appearance. The
 * texts are child labels moved by `place`, while the icons are drawn in `paintEvent`; both take
 * position from `cellRect` and opacity and offset from `cell`, which keeps them together.
 * `showEvent` starts one animated value per cell, and each change of a value places the labels and
 * repaints. When `inPlace` holds, `cell` ignores those values and reports the final look.
 */
#include "app/onboarding/DoneArt.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/model/Localization.h"
#include "app/onboarding/SceneGeometry.h"
#include "app/ui/Appearance.h"
#include "app/ui/IconShape.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/SnapshotMode.h"
#include "app/ui/Text.h"
#include "app/ui/TextLabel.h"

namespace tovik::onboarding {
namespace {

constexpr double kIcon = 24, kHalo = 64, kHaloTaken = 48, kIconGap = 6, kTextGap = 3;
constexpr ui::Font kTitleFont{14.5, ui::FontWeight::medium};
constexpr ui::Font kDetailFont{12.5, ui::FontWeight::regular};

// (640 − 36) / 2 = 302 for a column, which leaves 302 − 64 − 6 = 232 for the text.
double columnWidth() { return (DoneArt::kWidth - DoneArt::kColumnSpacing) / 2; }
// The halo's frame is 64 wide but, with −8 of vertical padding, takes 48 of height.
double textWidth() { return columnWidth() - kHalo - kIconGap; }

}  // namespace

// The icon is centred in the halo square: a size of 24 in a halo of 64 leaves 20 on each side. The
// halo itself is only space and is not drawn.
void HaloIcon::paint(QPainter& painter, QPointF topLeft) const {
  const QPointF c = topLeft + QPointF(halo / 2, halo / 2);
  ui::paintIcon(painter, name, QRectF(c.x() - size / 2, c.y() - size / 2, size, size), ui::Site::fg);
}

// The order is the cell order: entries 0 and 1 form the upper row, 2 and 3 the lower. The label
// and animation arrays are indexed alike.
const std::array<DoneArt::Row, 4> DoneArt::rows = {{
    {ui::TovikIconName::laptop, "Всё на вашем компьютере", "Голос и текст никуда не уходят"},
    {ui::TovikIconName::speed, "Быстро", "Текст появляется за секунды"},
    {ui::TovikIconName::chip, "Локальные открытые модели", "Работает без интернета"},
    {ui::TovikIconName::shield, "Безопасно", "Без облака и аккаунтов"},
}};

DoneArt::DoneArt(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  for (std::size_t e = 0; e < rows.size(); ++e) {
    titles_[e] = new ui::TextLabel(QString::fromStdString(app::tr(rows[e].title)), kTitleFont, ui::Site::fg, this);
    details_[e] = new ui::TextLabel(QString::fromStdString(app::tr(rows[e].detail)), kDetailFont, ui::Site::muted, this);
    // Starts at 1, the finished look, so the cells are in place unless `showEvent` resets them.
    entrance_[e] = std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 1, [this] {
      place();
      update();
    });
  }
  place();
}

// Defined here because the header only forward-declares `AnimatedValue`, and destroying the
// unique_ptrs needs the complete type.
DoneArt::~DoneArt() = default;

bool DoneArt::inPlace() const { return ui::reduceMotion(this) || ui::snapshotMode(this); }

// Halfway through, p = 0.5 gives half opacity and an offset of 6 × 0.5 = 3 below the final place.
DoneArt::CellLook DoneArt::cell(int e) const {
  if (inPlace()) return {1, 0};
  const double p = entrance_.at(static_cast<std::size_t>(e))->value();
  return {p, kRise * (1 - p)};
}

void DoneArt::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A showing that is in place leaves `shown_` false, so a later showing with motion allowed can
  // still run the entrance.
  if (shown_ || inPlace()) return;
  // Once per list: the cells start below their places, transparent, and rise one after another.
  shown_ = true;
  for (std::size_t e = 0; e < entrance_.size(); ++e) {
    entrance_[e]->set(0);
    // The last cell waits 0.15 + 3 × 0.12 = 0.51 s and is done at 0.96 s.
    entrance_[e]->animate(1, ui::Animation::easeOut(kEntrance).delayed(kFirstDelay + kStagger * static_cast<double>(e)));
  }
  place();
}

double DoneArt::textHeight(int e) const {
  const auto i = static_cast<std::size_t>(e);
  return titles_[i]->heightForWidth(static_cast<int>(textWidth())) + kTextGap +
         details_[i]->heightForWidth(static_cast<int>(textWidth()));
}

// Both cells of a row share the height of the taller one, and never less than the 48 the halo
// takes.
std::array<double, 2> DoneArt::rowHeights() const {
  return {std::max({kHaloTaken, textHeight(0), textHeight(1)}), std::max({kHaloTaken, textHeight(2), textHeight(3)})};
}

double DoneArt::gridHeight() const {
  const auto rows = rowHeights();
  return rows[0] + kRowSpacing + rows[1];
}

// Cell 3 has row 1 and column 1, so it starts 302 + 36 = 338 right of the grid's left edge and
// below the first row and its spacing.
QRectF DoneArt::cellRect(int e) const {
  const auto heights = rowHeights();
  const QRectF grid = sceneRect(*this, QSizeF(kWidth, heights[0] + kRowSpacing + heights[1]), kDrop);
  const int row = e / 2, column = e % 2;
  return QRectF(grid.left() + column * (columnWidth() + kColumnSpacing),
                row == 0 ? grid.top() : grid.top() + heights[0] + kRowSpacing, columnWidth(), heights[static_cast<std::size_t>(row)]);
}

void DoneArt::place() {
  for (int e = 0; e < static_cast<int>(rows.size()); ++e) {
    const auto i = static_cast<std::size_t>(e);
    const QRectF r = cellRect(e);
    const CellLook look = cell(e);
    const double x = r.left() + kHalo + kIconGap;
    const int w = static_cast<int>(textWidth());
    // Title and detail are centred as one block on the middle of the row, then shifted by the
    // entrance offset.
    const double top = r.center().y() - textHeight(e) / 2 + look.offset;
    const int titleHeight = titles_[i]->heightForWidth(w);
    titles_[i]->setGeometry(QRectF(x, top, w, titleHeight).toRect());
    details_[i]->setGeometry(QRectF(x, top + titleHeight + kTextGap, w, details_[i]->heightForWidth(w)).toRect());
    titles_[i]->setOpacity(look.opacity);
    details_[i]->setOpacity(look.opacity);
  }
}

// The grid is centred, so the extra 2 × (12 + 6) = 36 puts 18 on each side. Moving it down by 12
// leaves 6 below, just enough for cells that start 6 lower.
QSize DoneArt::sizeHint() const {
  return QSize(static_cast<int>(kWidth), static_cast<int>(std::ceil(gridHeight() + 2 * (kDrop + kRise))));
}

void DoneArt::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void DoneArt::paintEvent(QPaintEvent*) {
  // In a shot (or under reduce motion turned on mid-entrance) the texts stand in place too.
  if (inPlace()) place();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  for (int e = 0; e < static_cast<int>(rows.size()); ++e) {
    const QRectF r = cellRect(e);
    const CellLook look = cell(e);
    painter.setOpacity(look.opacity);
    // In a row 48 high the 64 halo starts 8 above the row's top, which keeps the icon on the row's
    // middle.
    HaloIcon{rows[static_cast<std::size_t>(e)].icon, kIcon, kHalo}.paint(
        painter, QPointF(r.left(), r.center().y() - kHalo / 2 + look.offset));
  }
}

}  // namespace tovik::onboarding
