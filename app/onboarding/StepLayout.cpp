/*
 * Stacks a page's widgets by hand, without a QLayout. One side-effect-free calculation,
 * placement(), turns a width into rectangles and a bottom edge: heightForWidth() and sizeHint()
 * report that edge, and relayout() applies the rectangles, so the height promised to a parent is
 * the height used. Relayout runs on a resize, on a layout request and after the title view is
 * swapped.
 */
#include "app/onboarding/StepLayout.h"


#include <QEvent>

#include <algorithm>
#include <cmath>

#include "app/ui/OnboardingStyle.h"
#include "app/ui/TextLabel.h"

namespace tovik::onboarding {
namespace {

constexpr ui::Font kSubtitleFont{14, ui::FontWeight::regular};

int whole(double value) { return static_cast<int>(std::round(value)); }

}  // namespace

StepLayout::StepLayout(const QString& title, const std::optional<QString>& subtitle, double artHeight, QWidget* art,
                       QWidget* content, QWidget* parent)
    : QWidget(parent), artHeight_(artHeight), art_(art), title_(new ui::TextLabel(title, ui::Font::siteTitle, ui::Site::fg, this)),
      titleView_(title_), content_(content) {
  title_->setAlignment(Qt::AlignHCenter);
  if (subtitle) {
    subtitle_ = new ui::TextLabel(*subtitle, kSubtitleFont, ui::Site::muted, this);
    subtitle_->setAlignment(Qt::AlignHCenter);
    subtitle_->setLineSpacing(kSubtitleLineSpacing);
  }
  if (art_) art_->setParent(this);
  if (content_) content_->setParent(this);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

StepLayout::Placement StepLayout::placement(int width) const {
  Placement p{};
  double y = kArtTop;
  p.art = QRect(0, whole(y), width, whole(artHeight_));
  y += artHeight_ + kTextTop;
  // Kept at 1 or more, so a widget no wider than its two insets (112) still gives its children a
  // valid width to wrap in.
  const int column = std::max(width - 2 * whole(kSideInset), 1);
  const int left = whole(kSideInset);

  const int titleHeight = titleView_->heightForWidth(column);
  p.title = QRect(left, whole(y), column, titleHeight);
  // QRect::bottom() is the last row inside, hence the + 1: with 292 of art the title starts at
  // 326; if 36 high it ends on row 361, and a subtitle starts at 362 + 10 = 372.
  y = p.title.bottom() + 1 + (subtitle_ ? kGapBeforeSubtitle : kGapWithoutSubtitle);
  if (subtitle_) {
    const int w = std::min(column, whole(kSubtitleMaxWidth));
    p.subtitle = QRect(left + (column - w) / 2, whole(y), w, subtitle_->heightForWidth(w));
    y = p.subtitle.bottom() + 1 + kGapAfterSubtitle;
  }
  if (content_) {
    // As a layout sizes a widget: its hint held within its minimum and maximum sizes.
    const QSize hint = content_->sizeHint()
                           .expandedTo(content_->minimumSizeHint())
                           .expandedTo(content_->minimumSize())
                           .boundedTo(content_->maximumSize());
    const bool expands = content_->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
    // At width 720 the column is 608, so a 300-wide hint stays 300 and starts at 56 + 154 = 210.
    // The height must come from this final width, since wrapping depends on it.
    const int w = std::clamp(expands ? column : hint.width(), 0, std::min(column, content_->maximumWidth()));
    const int h = content_->hasHeightForWidth() ? content_->heightForWidth(w) : hint.height();
    p.content = QRect(left + (column - w) / 2, whole(y), w, std::max(h, 0));
    y = p.content.bottom() + 1;
  }
  p.bottom = whole(y);
  return p;
}

QSize StepLayout::sizeHint() const { return QSize(kPreferredWidth, heightForWidth(kPreferredWidth)); }

int StepLayout::heightForWidth(int width) const { return placement(width).bottom; }

void StepLayout::setTitleView(QWidget* view) {
  if (!view || view == titleView_) return;
  title_->hide();
  view->setParent(this);
  // setParent() hides a widget, so it has to be shown again.
  view->show();
  titleView_ = view;
  relayout();
}

void StepLayout::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

bool StepLayout::event(QEvent* event) {
  // A child's updateGeometry() arrives here as a LayoutRequest; with no QLayout installed, nothing
  // else would move the children.
  if (event->type() == QEvent::LayoutRequest) relayout();
  return QWidget::event(event);
}

void StepLayout::relayout() {
  const Placement p = placement(width());
  if (art_) art_->setGeometry(p.art);
  titleView_->setGeometry(p.title);
  if (subtitle_) subtitle_->setGeometry(p.subtitle);
  if (content_) content_->setGeometry(p.content);
}

}  // namespace tovik::onboarding
