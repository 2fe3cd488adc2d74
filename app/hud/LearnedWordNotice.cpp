/*
 * Builds the notice from two nodes side by side, a word group and an undo button, and animates
 * nothing itself but the icon's scale. Sizes come up from text metrics through the sizeHint calls;
 * geometryChanged then gives each part its rectangle, and paint draws inside it. The word group
 * keeps a reference to its notice and reads the word and metrics through it, so the notice must
 * have both ready before it constructs the group.
 */
#include "app/hud/LearnedWordNotice.h"

#include <QPainter>

#include <algorithm>

#include "app/hud/HUDStyle.h"
#include "app/model/Localization.h"
#include "app/ui/IconShape.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/Text.h"

namespace tovik::hud {
namespace {

// Measuring and painting both take their fonts from these two helpers, so a text's rectangle
// matches the text drawn in it.
ui::Font wordFont(const HUDMetrics& metrics) { return ui::Font(metrics.textSize, ui::FontWeight::semibold); }
ui::Font suffixFont(const HUDMetrics& metrics) { return ui::Font(metrics.textSize, ui::FontWeight::medium); }

// The delay is part of the animation, so setAppeared needs no timer of its own.
constexpr ui::Animation kIconSpring =
    ui::Animation::spring(0.35, 0.55).delayed(LearnedWordNotice::kIconDelay);
// Single-line drawing matters because sizeHint reserves the height of one line only.
constexpr int kLineFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;

}  // namespace

// --- the word group ----------------------------------------------------------------------------

LearnedWordNotice::WordGroup::WordGroup(const LearnedWordNotice& notice, bool appeared)
    : notice_(notice), word_(QString::fromStdString(notice.learned_.shownWord())),
      suffix_(QString::fromStdString(app::tr("добавлено в словарь"))) {
  // Starts at the end value for `appeared`, so a notice built as already appeared shows no spring.
  // Each change of the value asks for a repaint.
  iconScale_ = std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), appeared ? 1.0 : kClosedIconScale,
                                                   [this] { update(); });
}

// Defined here because the header only forward-declares AnimatedValue, and unique_ptr needs the
// complete type to delete it.
LearnedWordNotice::WordGroup::~WordGroup() = default;

double LearnedWordNotice::WordGroup::wordWidth() const { return ui::TextMetrics(wordFont(notice_.metrics_)).width(word_); }

double LearnedWordNotice::WordGroup::suffixWidth() const {
  return ui::TextMetrics(suffixFont(notice_.metrics_)).width(suffix_);
}

QSizeF LearnedWordNotice::WordGroup::sizeHint() const {
  const HUDMetrics& m = notice_.metrics_;
  // Icon, gap, word, gap, suffix: with an icon of 16, gaps of 6 and texts of 40 and 120 the width
  // is 188. paint steps through the same sum, so change both together.
  const double width = m.wordIconSize + m.wordSpacing + wordWidth() + m.wordSpacing + suffixWidth();
  const double lines = std::max(ui::TextMetrics(wordFont(m)).lineHeight(), ui::TextMetrics(suffixFont(m)).lineHeight());
  return {width, std::max(m.wordIconSize, lines)};
}

QString LearnedWordNotice::WordGroup::accessibleName() const {
  return QString::fromStdString(notice_.learned_.message());
}

void LearnedWordNotice::WordGroup::setAppeared(bool appeared, bool animated) {
  const double target = appeared ? 1.0 : kClosedIconScale;
  if (animated) {
    iconScale_->animate(target, kIconSpring);
  } else {
    iconScale_->set(target);
  }
  update();
}

double LearnedWordNotice::WordGroup::iconScale() const { return iconScale_->value(); }

void LearnedWordNotice::WordGroup::paint(QPainter& painter) const {
  const HUDMetrics& m = notice_.metrics_;
  const QRectF frame = geometry();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The icon keeps its whole slot; only its drawing scales, about the slot's centre.
  const QRectF slot(frame.left(), frame.center().y() - m.wordIconSize / 2, m.wordIconSize, m.wordIconSize);
  painter.save();
  const double scale = iconScale_->value();
  // Scales about the slot's centre by moving it to the origin and back. A 16-wide slot starting at
  // 10 has its centre at 18, so at 0.6 the icon's left edge is drawn at 18 - 8 × 0.6 = 13.2.
  painter.translate(slot.center());
  painter.scale(scale, scale);
  painter.translate(-slot.center());
  ui::paintIcon(painter, ui::TovikIconName::book, slot, hudWhite(0.7), kIconWeight);
  painter.restore();

  // Measured from the slot, not from the scaled icon, so the texts stand still while the icon
  // springs.
  const double wordLeft = slot.right() + m.wordSpacing;
  const double width = wordWidth();
  painter.setPen(hudWhite(1));
  ui::drawText(painter, wordFont(m), QRectF(wordLeft, frame.top(), width, frame.height()), kLineFlags, word_);
  painter.setPen(hudWhite(0.6));
  ui::drawText(painter, suffixFont(m),
               QRectF(wordLeft + width + m.wordSpacing, frame.top(), suffixWidth(), frame.height()), kLineFlags,
               suffix_);
  painter.restore();
}

// --- the notice --------------------------------------------------------------------------------

LearnedWordNotice::LearnedWordNotice(app::LearnedWord learned, std::optional<UndoCountdown> countdown,
                                     const HUDMetrics& metrics, bool appeared, std::function<void()> undo)
    : learned_(std::move(learned)), metrics_(metrics), appeared_(appeared), words_(*this, appeared),
      undo_(metrics, QString::fromStdString(app::tr("Отменить")), ui::TovikIconName::xmark, std::nullopt,
            std::move(countdown), std::move(undo)) {}

LearnedWordNotice::~LearnedWordNotice() = default;

void LearnedWordNotice::setAppeared(bool appeared) {
  // A repeated call with the same value must not start the spring again.
  if (appeared == appeared_) return;
  appeared_ = appeared;
  words_.setAppeared(appeared, !reduceMotion());
}

double LearnedWordNotice::iconScale() const { return words_.iconScale(); }

QRectF LearnedWordNotice::wordGroupFrame() const { return words_.geometry(); }

QSizeF LearnedWordNotice::sizeHint() const {
  const QSizeF words = words_.sizeHint();
  const QSizeF button = undo_.sizeHint();
  return {words.width() + metrics_.spacing + button.width(), std::max(words.height(), button.height())};
}

std::vector<HUDNode*> LearnedWordNotice::parts() const {
  // The list points at members, so the notice keeps ownership and the pointers last only as long
  // as it does. The casts are needed because this method is const while the list holds mutable
  // nodes.
  return {const_cast<WordGroup*>(&words_), const_cast<UndoButton*>(&undo_)};
}

void LearnedWordNotice::geometryChanged() {
  const QRectF frame = geometry();
  const QSizeF words = words_.sizeHint();
  const QSizeF button = undo_.sizeHint();
  const double middle = frame.center().y();
  // Both parts keep their ideal size and are centred vertically: in a frame 32 high starting at 0,
  // a group 16 high starts at 8. Spare width stays to the right of the button.
  words_.setGeometry(QRectF(frame.left(), middle - words.height() / 2, words.width(), words.height()));
  undo_.setGeometry(QRectF(frame.left() + words.width() + metrics_.spacing, middle - button.height() / 2,
                           button.width(), button.height()));
}

void LearnedWordNotice::paint(QPainter& painter) const {
  words_.paint(painter);
  undo_.paint(painter);
}

}  // namespace tovik::hud
