/*
 * Lines up a mark and a wrapping text on the text's first baseline. The constructor picks the mark
 * and its drop from the variant, and placement() derives both rectangles and the total height from
 * a width. heightForWidth() and resizeEvent() share that calculation, so the reported height fits
 * what is then placed.
 */
#include "app/onboarding/StepNote.h"

#include <algorithm>
#include <cmath>

#include "app/hud/ThinkingDots.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/Text.h"
#include "app/ui/TextLabel.h"
#include "app/ui/TovikIcon.h"

namespace tovik::onboarding {
namespace {

constexpr ui::Font kQuiet{12.5, ui::FontWeight::regular};

// A mark's size: its hint, or its fixed size (an icon view has no hint).
QSizeF markSize(const QWidget* mark) {
  const QSize hint = mark->sizeHint();
  return hint.isValid() ? QSizeF(hint) : QSizeF(mark->minimumSize());
}

}  // namespace

StepNote::StepNote(Lead lead, const QString& text, bool emphasized, QWidget* parent)
    : QWidget(parent),
      text_(new ui::TextLabel(text, emphasized ? ui::Font::tovikBodyMedium : kQuiet, emphasized ? ui::Site::fg : ui::Site::muted,
                              this)) {
  if (const auto* thinking = std::get_if<Thinking>(&lead)) {
    lead_ = new hud::ThinkingDots(thinking->color, this);
    drop_ = kThinkingDrop;
  } else {
    // Lead has just two alternatives, so whatever is not Thinking is an Icon; a third one would
    // make this std::get throw.
    const Icon& icon = std::get<Icon>(lead);
    auto* view = new ui::TovikIcon(icon.name, kIcon, std::nullopt, this);
    view->setColor(icon.color);
    lead_ = view;
    drop_ = kIconDrop;
  }
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

StepNote::Placement StepNote::placement(double width) const {
  const QSizeF lead = markSize(lead_);
  // The text gets what the mark and gap leave: 300 wide with a 16-pt icon gives 276. The lower
  // limit of 1 keeps very narrow widths usable.
  const double textWidth = std::max(std::min(width, kMaxWidth) - lead.width() - kSpacing, 1.0);
  const double textHeight = text_->heightForWidth(static_cast<int>(std::floor(textWidth)));
  const double ascent = ui::TextMetrics(text_->font()).ascent();
  // The mark's bottom sits `drop_` below the first baseline; whichever reaches higher sets the top.
  const double leadTop = ascent + drop_ - lead.height();
  // With an ascent of 12, an icon gets 12 + 3 - 16 = -1 as its top, so both parts move down by 1
  // and nothing is cut off above. Rounding up keeps the text on a whole row.
  const double shift = std::ceil(std::max(-leadTop, 0.0));
  Placement p;
  p.lead = QRectF(0, leadTop + shift, lead.width(), lead.height());
  p.text = QRectF(lead.width() + kSpacing, shift, textWidth, textHeight);
  p.height = std::max(p.lead.bottom(), p.text.bottom());
  return p;
}

double StepNote::firstBaseline() const {
  // Reads the label's current geometry, so the answer holds only once resizeEvent() has placed the
  // text.
  return text_->geometry().top() + ui::TextMetrics(text_->font()).ascent();
}

QSize StepNote::sizeHint() const {
  const QSizeF lead = markSize(lead_);
  const double natural = lead.width() + kSpacing + text_->sizeHint().width();
  const double width = std::min(natural, kMaxWidth);
  return QSize(static_cast<int>(std::ceil(width)), heightForWidth(static_cast<int>(std::ceil(width))));
}

QSize StepNote::minimumSizeHint() const {
  // The width leaves 40 for text, but the height is the one for the full 520, where the text wraps
  // least; narrower notes depend on heightForWidth().
  return QSize(static_cast<int>(std::ceil(markSize(lead_).width() + kSpacing + 40)), heightForWidth(static_cast<int>(kMaxWidth)));
}

int StepNote::heightForWidth(int width) const { return static_cast<int>(std::ceil(placement(width).height)); }

void StepNote::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const Placement p = placement(width());
  // Positions are rounded but sizes rounded up, so a fractional size never trims the mark.
  lead_->setGeometry(QRect(static_cast<int>(std::round(p.lead.left())), static_cast<int>(std::round(p.lead.top())),
                           static_cast<int>(std::ceil(p.lead.width())), static_cast<int>(std::ceil(p.lead.height()))));
  text_->setGeometry(QRectF(p.text.topLeft(), QSizeF(std::ceil(p.text.width()), p.text.height())).toRect());
}

}  // namespace tovik::onboarding
