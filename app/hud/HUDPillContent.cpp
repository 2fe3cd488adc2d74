/*
 * Builds, lays out and paints what the pill holds for each dictation state. PillContent::make
 * picks a content for a HUDShown; takes tells whether an existing content can go on with a newer
 * one, and update then alters it in place. Layout gets a left edge and a middle line and has to
 * come before paint, which draws at the stored positions. HUDShown adds the metrics and the insets
 * on either side, and HUDTextNode breaks its text once, when it is made.
 */
#include "app/hud/HUDPillContent.h"

#include <QPainter>

#include <algorithm>

#include "app/hud/HUDActions.h"
#include "app/hud/HUDStyle.h"
#include "app/hud/LearnedWordNotice.h"
#include "app/hud/MessageLines.h"
#include "app/hud/RecordingButton.h"
#include "app/hud/ShimmerBars.h"
#include "app/hud/UndoButton.h"
#include "app/model/AppViewModel.h"
#include "app/model/Localization.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/Text.h"

namespace tovik::hud {
namespace {

using Kind = DictationState::Kind;

constexpr double kIdleWidth = 60, kBarsSpacing = 8;
constexpr double kMessageOpacity = 0.92, kCancelledOpacity = 0.6;
constexpr int kShimmerCount = 9;
constexpr int kMessageLines = 3;

ui::Font textFont(double size) { return ui::Font(size, ui::FontWeight::medium); }

// Paints `node` at `opacity` of what the painter has.
void paintFaded(QPainter& painter, const HUDNode& node, double opacity) {
  if (opacity <= 0) return;
  painter.save();
  // Multiplied because setOpacity replaces the painter's value: buttons at 0.4 inside a content
  // fading at 0.5 are painted at 0.2.
  painter.setOpacity(painter.opacity() * opacity);
  node.paint(painter);
  painter.restore();
}

// Gives the node its preferred size, centred on the line `middle`: a node 24 high at middle 20 has
// its top at 8.
void place(HUDNode& node, double left, double middle) {
  const QSizeF size = node.sizeHint();
  node.setGeometry(QRectF(left, middle - size.height() / 2, size.width(), size.height()));
}

// Paints nothing, yet keeps a width so that the pill has a size when idle.
class IdleContent final : public PillContent {
 public:
  explicit IdleContent(const Context& context) : PillContent(Kind::idle, context) {}
  double idealWidth() const override { return kIdleWidth; }
  void layout(double, double) override {}
  void paint(QPainter&) const override {}
};

// The level bars; a locked recording adds the cancel and finish buttons, fading in either side.
class BarsContent final : public PillContent {
 public:
  // The buttons' opacity starts at its final value, so a recording that is already locked when
  // this is made shows them without a fade.
  BarsContent(const HUDShown& shown, const Context& context)
      : PillContent(Kind::bars, context), context_(context), locked_(shown.state.locked()),
        cancel_(RecordingButton::Kind::cancel, backendCall(context.model, &app::TovikBackend::cancelDictation)),
        done_(RecordingButton::Kind::done, backendCall(context.model, &app::TovikBackend::stopDictation)),
        buttons_(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), locked_ ? 1.0 : 0.0,
                                                     context.repaint)) {}

  void update(const HUDShown& shown, std::optional<ui::Animation> animation) override {
    const bool locked = shown.state.locked();
    if (locked == locked_) return;
    // The flag flips at once while the opacity may take its time. Width, layout and nodes follow
    // the flag; only the painting follows the opacity.
    locked_ = locked;
    if (animation) {
      buttons_->animate(locked ? 1 : 0, *animation);
    } else {
      buttons_->set(locked ? 1 : 0);
    }
  }
  bool locked() const { return locked_; }

  // A waveform 40 wide with buttons of 24 would need 2 * (24 + 8) + 40 = 104 when locked and 40
  // when not. It must agree with the steps taken in layout.
  double idealWidth() const override {
    const double bars = context_.waveformSize.width();
    return locked_ ? 2 * (RecordingButton::kSize + kBarsSpacing) + bars : bars;
  }
  void layout(double left, double middle) override {
    double x = left;
    // Unlocked, the buttons are not placed again, so while fading out they are painted where they
    // last stood.
    if (locked_) {
      place(cancel_, x, middle);
      x += RecordingButton::kSize + kBarsSpacing;
    }
    barsTopLeft_ = QPointF(x, middle - context_.waveformSize.height() / 2);
    x += context_.waveformSize.width() + kBarsSpacing;
    if (locked_) place(done_, x, middle);
  }
  void paint(QPainter& painter) const override {
    const double buttons = buttons_->value();
    if (locked_ || buttons > 0) {
      paintFaded(painter, cancel_, buttons);
      paintFaded(painter, done_, buttons);
    }
    context_.paintWaveform(painter, barsTopLeft_);
  }
  std::vector<HUDNode*> nodes() const override {
    // Buttons that are fading out are left out as soon as the lock is gone, though they may still
    // be painted.
    if (!locked_) return {};
    return {const_cast<RecordingButton*>(&cancel_), const_cast<RecordingButton*>(&done_)};
  }
  std::optional<QRectF> waveformFrame() const override { return QRectF(barsTopLeft_, context_.waveformSize); }

 private:
  Context context_;
  bool locked_;
  RecordingButton cancel_, done_;
  std::unique_ptr<ui::AnimatedValue> buttons_;
  QPointF barsTopLeft_;
};

// One node in the row: the shimmer, the notice or the message.
class SingleNodeContent final : public PillContent {
 public:
  // `extraHeight` is what the node needs beyond a single line; only a message of several lines
  // passes one.
  SingleNodeContent(Kind kind, const Context& context, std::unique_ptr<HUDNode> node, double extraHeight = 0)
      : PillContent(kind, context), node_(std::move(node)), extraHeight_(extraHeight) {}
  HUDNode& node() const { return *node_; }

  double idealWidth() const override { return node_->sizeHint().width(); }
  double extraHeight() const override { return extraHeight_; }
  void layout(double left, double middle) override { place(*node_, left, middle); }
  void paint(QPainter& painter) const override { node_->paint(painter); }
  std::vector<HUDNode*> nodes() const override { return {node_.get()}; }

 private:
  std::unique_ptr<HUDNode> node_;
  double extraHeight_;
};

class NoticeContent final : public PillContent {
 public:
  // Reads the action without a check, so it may be built only when hasNoticeAction holds, as make
  // ensures. The callback keeps a reference to the model, which must outlive this content.
  NoticeContent(const HUDShown& shown, const Context& context, bool appeared)
      : PillContent(Kind::notice, context),
        notice_(shown.action->undoLearnedWord, shown.noticeCountdown, HUDMetrics::large, appeared,
                [&model = context.model] { model.performHUDNoticeAction(); }) {}

  // The same learned word keeps the notice and only renews its countdown; another word needs a new
  // content. The base version refuses any error that has an action, hence the override.
  bool takes(const HUDShown& shown) const override {
    return shown.hasNoticeAction() && shown.action->undoLearnedWord == notice_.learned();
  }
  void update(const HUDShown& shown, std::optional<ui::Animation>) override {
    notice_.setCountdown(shown.noticeCountdown);
  }
  void setAppeared(bool appeared) override { notice_.setAppeared(appeared); }

  double idealWidth() const override { return notice_.sizeHint().width(); }
  void layout(double left, double middle) override { place(notice_, left, middle); }
  void paint(QPainter& painter) const override { notice_.paint(painter); }
  std::vector<HUDNode*> nodes() const override { return {const_cast<LearnedWordNotice*>(&notice_)}; }

 private:
  LearnedWordNotice notice_;
};

// "Отменено" and the undo button of the cancelled take.
class CancelledContent final : public PillContent {
 public:
  // The label's maximum width of 0 means no limit, so it stays on one line.
  CancelledContent(const HUDShown& shown, const Context& context)
      : PillContent(Kind::cancelled, context),
        label_(QString::fromStdString(app::tr("Отменено")), HUDMetrics::large.textSize, kCancelledOpacity, 0),
        undo_(HUDMetrics::large, QString::fromStdString(app::tr("Вернуть")), ui::TovikIconName::paste, std::nullopt,
              shown.undoCountdown, backendCall(context.model, &app::TovikBackend::recoverCancelledDictation)) {}

  void update(const HUDShown& shown, std::optional<ui::Animation>) override { undo_.setCountdown(shown.undoCountdown); }

  // Must add up the same parts as layout, or the undo button would not end at the content's right
  // edge.
  double idealWidth() const override {
    return label_.sizeHint().width() + HUDMetrics::large.spacing + undo_.sizeHint().width();
  }
  void layout(double left, double middle) override {
    place(label_, left, middle);
    place(undo_, left + label_.sizeHint().width() + HUDMetrics::large.spacing, middle);
  }
  void paint(QPainter& painter) const override {
    label_.paint(painter);
    undo_.paint(painter);
  }
  std::vector<HUDNode*> nodes() const override {
    return {const_cast<HUDTextNode*>(&label_), const_cast<UndoButton*>(&undo_)};
  }

 private:
  HUDTextNode label_;
  UndoButton undo_;
};

}  // namespace

// --- HUDShown ------------------------------------------------------------------------------------

const HUDMetrics& HUDShown::metrics() const {
  const Kind kind = state.kind();
  return kind == Kind::error || kind == Kind::cancelled ? HUDMetrics::large : HUDMetrics::small;
}

// Only a locked recording starts with a button, the cancel one; everything else starts with text
// or bars and takes the text inset.
double HUDShown::leadingInset() const {
  const bool control = state.kind() == Kind::recording && state.locked();
  return control ? metrics().controlInset : metrics().textInset;
}

// More states end in a control than start with one: the finish button, the undo button and the
// notice. A cancelled take therefore has the text inset on the left and the control inset on the
// right.
double HUDShown::trailingInset() const {
  const bool control =
      (state.kind() == Kind::recording && state.locked()) || state.kind() == Kind::cancelled || hasNoticeAction();
  return control ? metrics().controlInset : metrics().textInset;
}

// --- HUDTextNode ---------------------------------------------------------------------------------

HUDTextNode::HUDTextNode(QString text, double size, double opacity, double maxWidth, int maxLines)
    : text_(std::move(text)), size_(size), opacity_(opacity), maxWidth_(maxWidth) {
  const ui::TextMetrics metrics(textFont(size_));
  // A positive width breaks the text into at most maxLines lines. Otherwise the text is one line
  // as wide as it measures, and maxLines has no effect.
  if (maxWidth_ > 0) {
    MessageLines broken = MessageLines::of(text_, metrics, maxWidth_, maxLines);
    lines_ = std::move(broken.lines);
    width_ = broken.width;
    cut_ = broken.cut;
  } else {
    lines_ = {text_};
    width_ = metrics.width(text_);
  }
}

HUDTextNode::~HUDTextNode() = default;

double HUDTextNode::lineHeight() const { return ui::TextMetrics(textFont(size_)).lineHeight(); }

// Three lines of 18 make a height of 54.
QSizeF HUDTextNode::sizeHint() const { return {width_, lineHeight() * static_cast<double>(lines_.size())}; }

void HUDTextNode::paint(QPainter& painter) const {
  const QRectF frame = geometry();
  painter.setPen(hudWhite(opacity_));
  if (lines_.size() == 1) {
    const ui::TextMetrics metrics(textFont(size_));
    // Elided against the frame given by the layout, which may be narrower than the text; a node
    // without a maximum width is drawn whole.
    const QString shown = maxWidth_ > 0 ? metrics.elided(lines_.front(), frame.width()) : lines_.front();
    ui::drawText(painter, textFont(size_), frame.adjusted(0, 0, 1, 0),
                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    return;
  }
  // Lines of a longer notice, each centred under the one before.
  const double height = lineHeight();
  // With a top of 10 and a line height of 18, the lines start at 10, 28 and 46.
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const QRectF line(frame.left(), frame.top() + height * static_cast<double>(i), frame.width() + 1, height);
    ui::drawText(painter, textFont(size_), line, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, lines_[i]);
  }
}

// --- PillContent ---------------------------------------------------------------------------------

PillContent::PillContent(Kind kind, const Context& context)
    : kind_(kind), opacity_(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 1, context.repaint)) {}

PillContent::~PillContent() = default;

double PillContent::opacityNow() const { return opacity_->value(); }

// Transcribing, cleaning and inserting share the shimmer, so passing from one to the next keeps
// the same bars instead of starting new ones.
bool PillContent::takes(const HUDShown& shown) const {
  switch (shown.state.kind()) {
    case DictationState::Kind::idle:
      return kind_ == PillContent::Kind::idle;
    case DictationState::Kind::recording:
      return kind_ == PillContent::Kind::bars;
    case DictationState::Kind::transcribing:
    case DictationState::Kind::cleaning:
    case DictationState::Kind::inserting:
      return kind_ == PillContent::Kind::shimmer;
    case DictationState::Kind::cancelled:
      return kind_ == PillContent::Kind::cancelled;
    case DictationState::Kind::error:
      if (kind_ != PillContent::Kind::message || shown.hasNoticeAction()) return false;
      // The cast holds because make gives the message kind to SingleNodeContent alone; a new class
      // using that kind would break it. The comparison needs accessibleName to return the text the
      // node was made with, so that a different message gets a new content.
      return static_cast<const SingleNodeContent*>(this)->node().accessibleName() ==
             QString::fromStdString(shown.state.message());
  }
  return false;
}

// Does nothing by default: the idle content, the shimmer and the message hold nothing that changes
// while takes accepts them.
void PillContent::update(const HUDShown&, std::optional<ui::Animation>) {}

// Its choices must match takes: a content made for a HUDShown has to accept that same HUDShown, or
// it would count as outdated from the start.
std::unique_ptr<PillContent> PillContent::make(const HUDShown& shown, const Context& context, bool appeared) {
  switch (shown.state.kind()) {
    case DictationState::Kind::idle:
      return std::make_unique<IdleContent>(context);
    case DictationState::Kind::recording:
      return std::make_unique<BarsContent>(shown, context);
    case DictationState::Kind::transcribing:
    case DictationState::Kind::cleaning:
    case DictationState::Kind::inserting:
      return std::make_unique<SingleNodeContent>(PillContent::Kind::shimmer, context,
                                                 std::make_unique<ShimmerBars>(kShimmerCount));
    case DictationState::Kind::cancelled:
      return std::make_unique<CancelledContent>(shown, context);
    case DictationState::Kind::error:
      // An error with an action becomes the notice, and its message text is then not shown.
      if (shown.hasNoticeAction()) return std::make_unique<NoticeContent>(shown, context, appeared);
    {
      // The message is the engine's own text, shown as it stands, whole: on further lines where
      // one does not hold it.
      auto text = std::make_unique<HUDTextNode>(QString::fromStdString(shown.state.message()),
                                                HUDMetrics::large.textSize, kMessageOpacity,
                                                HUDMetrics::large.messageMaxWidth, kMessageLines);
      // The height beyond the first line: three lines of 18 give 54 - 18 = 36, a single line gives
      // 0. It is read before `text` is moved away.
      const double extra = text->sizeHint().height() - text->lineHeight();
      return std::make_unique<SingleNodeContent>(PillContent::Kind::message, context, std::move(text), extra);
    }
  }
  // Reached only by a value outside the cases above, which then shows as idle.
  return std::make_unique<IdleContent>(context);
}

}  // namespace tovik::hud
