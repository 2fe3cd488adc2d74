/*
 * Draws a row of titles with a card behind the selected one and turns clicks and arrow keys into
 * choices. The segments are child buttons that paint nothing; the parent paints everything from
 * animated values, three for the card and one emphasis for each title, whose callbacks ask for a
 * repaint. Clicks and keys meet in choose(), which updates the selection and then emits the
 * signal. Click targets, card and titles all take their place from segmentRect(), so they stay
 * aligned.
 */
#include "app/ui/SegmentedPicker.h"

#include <QKeyEvent>
#include <QPainter>

#include <cmath>

#include "app/ui/ControlAccessibility.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/PushControl.h"
#include "app/ui/Shapes.h"
#include "app/ui/SnapshotMode.h"
#include "app/ui/Text.h"
#include "app/ui/Theme.h"

namespace tovik::ui {
namespace {

constexpr Font kSelectedFont{SegmentedPickerBase::kFontSize, FontWeight::semibold};
constexpr Font kOtherFont{SegmentedPickerBase::kFontSize, FontWeight::medium};
const DropShadow kCardShadow{QColor::fromRgbF(0, 0, 0, 0.08f), 2, QPointF(0, 1)};

}  // namespace

PickerSegment::PickerSegment(const QString& title, QWidget* parent) : QAbstractButton(parent) {
  installControlAccessibility();
  setText(title);
  // The picker itself holds the focus and handles the arrow keys, so a segment must not take it.
  setFocusPolicy(Qt::NoFocus);
}

// Asks the parent instead of keeping a copy, so it cannot fall out of step. It works only while
// the segment is a direct child of its picker.
bool PickerSegment::isSelected() const {
  auto* picker = qobject_cast<SegmentedPickerBase*>(parentWidget());
  if (!picker || !picker->selectedIndex()) return false;
  return picker->segment(*picker->selectedIndex()) == this;
}

SegmentedPickerBase::SegmentedPickerBase(QWidget* parent)
    : QWidget(parent),
      cardX_(std::make_unique<AnimatedValue>(MotionDriver::current(), 0, [this] { update(); })),
      cardWidth_(std::make_unique<AnimatedValue>(MotionDriver::current(), 0, [this] { update(); })),
      cardOpacity_(std::make_unique<AnimatedValue>(MotionDriver::current(), 0, [this] { update(); })) {
  installControlAccessibility();
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

SegmentedPickerBase::~SegmentedPickerBase() = default;

// Rebuilds every segment, which is why each click handler can keep its index for good.
void SegmentedPickerBase::setTitles(const QStringList& titles) {
  titles_ = titles;
  segments_.clear();
  emphasis_.clear();
  for (int i = 0; i < titles_.size(); ++i) {
    auto segment = std::make_unique<PickerSegment>(titles_[i], this);
    connect(segment.get(), &QAbstractButton::clicked, this, [this, i] { choose(i); });
    // Qt leaves a child hidden when it is added to a parent that is already visible.
    segment->show();
    segments_.push_back(std::move(segment));
    emphasis_.push_back(std::make_unique<AnimatedValue>(MotionDriver::current(), 0, [this] { update(); }));
  }
  // The selection is kept by position, not by title: index 2 is dropped when only two titles
  // remain, but with three new ones it marks the new third.
  if (selected_ && *selected_ >= static_cast<int>(titles_.size())) selected_.reset();
  if (selected_) emphasis_[static_cast<std::size_t>(*selected_)]->set(1);
  // With the same index on both sides and no animation, this fits the card to the new widths, or
  // hides it when nothing is selected.
  moveCard(selected_, selected_, false);
  placeSegments();
  updateGeometry();
  update();
}

double SegmentedPickerBase::titleWidth(int index) const {
  return TextMetrics(kSelectedFont).width(titles_.at(index));
}

QRectF SegmentedPickerBase::segmentRect(int index) const {
  const double height = TextMetrics(kOtherFont).lineHeight() + 2 * kPaddingY;
  // With titles 30 and 40 wide, the first segment starts at 2 and is 54 wide, and the second
  // starts at 2 + 54 + 2 = 58 and is 64 wide.
  double x = kTrackPadding;
  for (int i = 0; i < index; ++i) x += titleWidth(i) + 2 * kPaddingX + kGap;
  return QRectF(x, kTrackPadding, titleWidth(index) + 2 * kPaddingX, height);
}

QSize SegmentedPickerBase::sizeHint() const {
  const double height = TextMetrics(kOtherFont).lineHeight() + 2 * kPaddingY + 2 * kTrackPadding;
  if (titles_.isEmpty()) return QSize(static_cast<int>(2 * kTrackPadding), static_cast<int>(std::ceil(height)));
  const QRectF last = segmentRect(static_cast<int>(titles_.size()) - 1);
  return QSize(static_cast<int>(std::ceil(last.right() + kTrackPadding)), static_cast<int>(std::ceil(height)));
}

void SegmentedPickerBase::placeSegments() {
  for (int i = 0; i < static_cast<int>(segments_.size()); ++i) {
    const QRectF r = segmentRect(i);
    // The whole padded rectangle takes clicks; the gaps go to the nearer neighbour.
    const int left = static_cast<int>(std::floor(r.left() - (i == 0 ? kTrackPadding : kGap / 2)));
    const int right = static_cast<int>(std::ceil(r.right() + (i + 1 == static_cast<int>(segments_.size())
                                                                   ? kTrackPadding
                                                                   : kGap / 2)));
    // For titles 30 and 40 wide the targets run from 0 to 57 and from 57 to 124. At a fractional
    // border, floor and ceil make neighbours overlap by a pixel rather than leave a gap. The
    // height is the widget's, so every resize has to come through here.
    segments_[static_cast<std::size_t>(i)]->setGeometry(left, 0, right - left, height());
  }
}

void SegmentedPickerBase::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeSegments();
}

void SegmentedPickerBase::setSelectedIndex(std::optional<int> index, bool animated) {
  if (index && (*index < 0 || *index >= static_cast<int>(titles_.size()))) index.reset();
  // Kept for moveCard(), which glides only when there was a selection to glide from.
  const std::optional<int> before = selected_;
  selected_ = index;
  for (int i = 0; i < static_cast<int>(emphasis_.size()); ++i) {
    // An empty index equals no i, so clearing the selection sends every title to 0.
    const double target = index == i ? 1 : 0;
    if (animated) {
      emphasis_[static_cast<std::size_t>(i)]->animate(target, Theme::quickSpring);
    } else {
      emphasis_[static_cast<std::size_t>(i)]->set(target);
    }
  }
  moveCard(before, index, animated);
  for (auto& segment : segments_) segment->update();
  update();
}

void SegmentedPickerBase::moveCard(std::optional<int> from, std::optional<int> to, bool animated) {
  if (!to) {
    if (animated) {
      cardOpacity_->animate(0, Theme::quickSpring);
    } else {
      cardOpacity_->set(0);
    }
    // Position and width are left alone, so the card does not jump while it fades out.
    return;
  }
  const QRectF target = segmentRect(*to);
  if (!animated || !from) {
    // Nothing was selected: the card appears on its segment (fading in when animated).
    cardX_->set(target.x());
    cardWidth_->set(target.width());
  } else {
    cardX_->animate(target.x(), Theme::quickSpring);
    cardWidth_->animate(target.width(), Theme::quickSpring);
  }
  // Looks at the target and not the present value: a fade-in under way is not started again, while
  // a card on its way out is turned back.
  if (animated && cardOpacity_->target() < 1) {
    cardOpacity_->animate(1, Theme::quickSpring);
  } else if (!animated) {
    cardOpacity_->set(1);
  }
}

QRectF SegmentedPickerBase::cardRect() const {
  const double height = TextMetrics(kOtherFont).lineHeight() + 2 * kPaddingY;
  return QRectF(cardX_->value(), kTrackPadding, cardWidth_->value(), height);
}

// A spring can run past its target, so the value is held to the range of an opacity.
double SegmentedPickerBase::cardOpacity() const { return std::clamp(cardOpacity_->value(), 0.0, 1.0); }

double SegmentedPickerBase::emphasis(int index) const {
  return std::clamp(emphasis_.at(static_cast<std::size_t>(index))->value(), 0.0, 1.0);
}

void SegmentedPickerBase::choose(int index) {
  if (index < 0 || index >= static_cast<int>(titles_.size())) return;
  // Choosing the selected segment writes the same value again, which changes nothing.
  if (selected_ != index) setSelectedIndex(index, true);
  // Comes after the selection has changed, so a handler reading selectedIndex() gets the new one.
  // A click on the segment already selected emits too.
  emit segmentChosen(index);
}

void SegmentedPickerBase::keyPressEvent(QKeyEvent* event) {
  const int count = static_cast<int>(titles_.size());
  // An empty picker must leave here, because clamp() below needs an upper bound of at least 0.
  if (count == 0 || (event->key() != Qt::Key_Left && event->key() != Qt::Key_Right)) {
    QWidget::keyPressEvent(event);
    return;
  }
  const bool forward = (event->key() == Qt::Key_Right) != (layoutDirection() == Qt::RightToLeft);
  int next;
  if (!selected_) {
    next = forward ? 0 : count - 1;
  } else {
    next = std::clamp(*selected_ + (forward ? 1 : -1), 0, count - 1);
  }
  // At an end the clamp gives the same index: with three segments and index 2, a step forward
  // stays at 2. The key is then used up without a signal.
  if (selected_ != next) choose(next);
}

void SegmentedPickerBase::focusInEvent(QFocusEvent* event) {
  keyboardFocus_ = PushControl::keyboardFocusAfterFocusIn(event->reason(), keyboardFocus_);
  QWidget::focusInEvent(event);
  update();
}

void SegmentedPickerBase::focusOutEvent(QFocusEvent* event) {
  // The flag outlasts a mere change of active window, so the ring can return with the focus.
  if (event->reason() != Qt::ActiveWindowFocusReason) keyboardFocus_ = false;
  QWidget::focusOutEvent(event);
  update();
}

void SegmentedPickerBase::mousePressEvent(QMouseEvent* event) {
  keyboardFocus_ = false;
  QWidget::mousePressEvent(event);
  update();
}

void SegmentedPickerBase::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Never larger than the size hint, even if the widget is, and cut down when the widget is
  // smaller.
  const QRectF track(QPointF(0, 0), QSizeF(sizeHint()).boundedTo(QSizeF(size())));
  fillShape(painter, Shape::roundedRect(kTrackRadius), track, Color::tovikSurfaceSecondary.resolve(this));

  const double opacity = cardOpacity();
  if (opacity > 0) {
    painter.setOpacity(opacity);
    const QRectF card = cardRect();
    drawShadow(painter, Shape::roundedRect(kCardRadius), card, kCardShadow);
    fillShape(painter, Shape::roundedRect(kCardRadius), card, Color::tovikSurface.resolve(this));
    painter.setOpacity(1);
  }

  const QColor secondary = Color::tovikTextSecondary.resolve(this), primary = Color::tovikText.resolve(this);
  for (int i = 0; i < static_cast<int>(titles_.size()); ++i) {
    const double e = emphasis(i);
    const QRectF r = segmentRect(i);
    // Both weights share one mixed colour. At an emphasis of 0.25 the medium title is drawn at
    // opacity 0.75 and the semibold one over it at 0.25; at 0 or 1 only one is drawn.
    painter.setPen(mixColors(secondary, primary, e));
    // The weight changes with the spring: the two weights cross-fade.
    if (e < 1) {
      painter.setOpacity(1 - e);
      drawText(painter, kOtherFont, r, Qt::AlignCenter | Qt::TextSingleLine, titles_[i]);
    }
    if (e > 0) {
      painter.setOpacity(e);
      drawText(painter, kSelectedFont, r, Qt::AlignCenter | Qt::TextSingleLine, titles_[i]);
    }
    painter.setOpacity(1);
  }
  // hasFocus() is needed beside the flag, which stays set while another window is active.
  if (keyboardFocus_ && hasFocus() && !snapshotMode(this)) {
    PushControl::paintFocusRing(painter, Shape::roundedRect(kTrackRadius), track, primary,
                                Color::tovikBackground.resolve(this));
  }
}

}  // namespace tovik::ui
