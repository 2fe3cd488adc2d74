/*
 * Draws the pill and keeps it in step with the model and the panel controller. State changes in
 * the model are gathered into one posted refresh, which compares a fresh snapshot with the shown
 * one and either updates the content in place or swaps it, keeping the old one while it fades out.
 * A phase change is handled without that detour and moves the fades, scales and openness. A new
 * size is published at once, while the drawn size eases towards it. Painting reads the animated
 * values and puts together the capsule, the outgoing contents and the current one.
 */
#include "app/hud/HUDView.h"

#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>

#include "app/hud/HUDStyle.h"
#include "app/hud/OpeningCapsule.h"
#include "app/hud/WaveformView.h"
#include "app/model/AppViewModel.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/Shapes.h"

namespace tovik::hud {
namespace {

using Kind = DictationState::Kind;
using Phase = HUDPresentation::Phase;

// The pill's level bars: nine bars, 2.5 wide and apart, 2.5 to 18 high.
constexpr WaveformMetrics kBars{9, 2.5, 2.5, 2.5, 18, 0.1f, 0.7f, 1.6};

constexpr double kStubFraction = 0.8, kCollapsedContentScale = 0.3, kRimWidth = 0.5, kRimOpacity = 0.12;
const ui::DropShadow kShadow{QColor::fromRgbF(0, 0, 0, 0.22f), 10, QPointF(0, 4)};

// Out ends at 0.07 s, when the next row starts to come in, so the two do not overlap; into the
// large set the new row waits until 0.15 s.
constexpr ui::Animation kSwapOut = ui::Animation::easeOut(0.07);
constexpr ui::Animation kSwapIn = ui::Animation::easeOut(0.14).delayed(0.07);
constexpr ui::Animation kSwapInEmphasized = ui::Animation::easeOut(0.16).delayed(0.15);
constexpr ui::Animation kStateChange = ui::Animation::easeOut(0.18);
constexpr ui::Animation kIntoSmall = ui::Animation::easeOut(0.18).delayed(0.06);
// The pre-opening's end: the pill fades in, its content after the capsule has grown.
constexpr ui::Animation kOpeningFade = ui::Animation::easeOut(0.1);
constexpr ui::Animation kOpeningContent = ui::Animation::easeOut(0.2).delayed(0.12);

// Leaves a value alone that already heads for `target`, since a new animation would restart it.
// Without an animation a value still under way is put there: one going from 84 to 200 jumps to
// 200.
void moveTo(ui::AnimatedValue& value, double target, const std::optional<ui::Animation>& animation) {
  if (value.target() == target && (animation || !value.isAnimating())) return;
  if (animation) {
    value.animate(target, *animation);
  } else {
    value.set(target);
  }
}

}  // namespace

const ui::Animation HUDView::openingSpring = ui::Animation::spring(0.3, 0.9);

HUDView::HUDView(app::AppViewModel& model, HUDPresentation& presentation, Clock& clock, Executor& executor,
                 QWidget* parent)
    : HUDNodeHost(clock, executor, parent), model_(model), presentation_(presentation),
      waveform_(new WaveformView(kBars, Qt::white, this)), self_(std::make_shared<HUDView*>(this)) {
  setPresentation(&presentation_);
  // The bars paint into the pill (faded, scaled and clipped with it), never on their own.
  waveform_->installEventFilter(this);
  waveform_->setListening(true);
  waveform_->setLevels(model_.audioLevelHistory.get());
  waveform_->hide();

  ui::MotionDriver& driver = ui::MotionDriver::current();
  auto value = [&](double initial) { return std::make_unique<ui::AnimatedValue>(driver, initial, [this] { update(); }); };
  phase_ = presentation_.phase.get();
  preOpening_ = phase_ == Phase::hidden && presentation_.reopens.get();
  pillOpacity_ = value(phase_ == Phase::shown ? 1 : 0);
  contentOpacity_ = value(phase_ == Phase::collapsing || preOpening_ ? 0 : 1);
  contentScale_ = value(phase_ == Phase::collapsing ? kCollapsedContentScale : 1);
  collapse_ = value(phase_ == Phase::collapsing ? 1 : 0);
  openness_ = value(preOpening_ ? 0 : 1);

  published_ = QSizeF(presentation_.pillWidth.get(), presentation_.pillHeight.get());
  shown_ = live();
  if (shown_.state.kind() != Kind::idle) lastShown_ = shown_;
  content_ = PillContent::make(shown_, contentContext(), !preOpening_);
  // Measured from content_ and shown_, so both must be set by now. The drawn size starts here and
  // does not grow into it.
  const QSizeF size = pillSize();
  width_ = value(size.width());
  height_ = value(size.height());
  setNodes(content_->nodes());
  waveform_->setVisible(content_->kind() == PillContent::Kind::bars);
  relayout();
  publishSize();

  // Subscribed last, as the callbacks use the content and the animated values. The levels bypass
  // the refresh and go straight to the bars.
  subscriptions_.push_back(model_.dictationState.subscribe([this](const DictationState&) { scheduleRefresh(); }));
  subscriptions_.push_back(model_.hudNoticeAction.subscribe([this](const auto&) { scheduleRefresh(); }));
  subscriptions_.push_back(model_.hudNoticeCountdown.subscribe([this](const auto&) { scheduleRefresh(); }));
  subscriptions_.push_back(model_.undoCountdown.subscribe([this](const auto&) { scheduleRefresh(); }));
  subscriptions_.push_back(
      model_.audioLevelHistory.subscribe([this](const std::vector<float>& levels) { waveform_->setLevels(levels); }));
  subscriptions_.push_back(presentation_.phase.subscribe([this](const Phase&) { phaseChanged(); }));
  subscriptions_.push_back(presentation_.reopens.subscribe([this](const bool&) { phaseChanged(); }));
}

HUDView::~HUDView() {
  // The nodes belong to the contents: they leave the host before the contents go.
  setNodes({});
}

bool HUDView::acceptsClicks(const DictationState& state, const std::optional<app::HUDNoticeAction>& action) {
  switch (state.kind()) {
    case Kind::recording:
      return state.locked();
    case Kind::cancelled:
      return true;
    case Kind::error:
      return action.has_value();
    default:
      return false;
  }
}

HUDShown HUDView::live() const {
  return HUDShown{model_.dictationState.get(), model_.hudNoticeAction.get(), model_.hudNoticeCountdown.get(),
                  model_.undoCountdown.get()};
}

PillContent::Context HUDView::contentContext() {
  // The bars take 9 × 2.5 + 8 × 2.5 = 42.5 by 18. The functions hold `this`, so a content must not
  // outlive the view.
  return PillContent::Context{
      model_, QSizeF(kBars.barCount * kBars.barWidth + (kBars.barCount - 1) * kBars.spacing, kBars.maxHeight),
      [this](QPainter& painter, QPointF topLeft) {
        painter.save();
        painter.translate(topLeft);
        // Lets the paint event that render() sends pass eventFilter(), which swallows the widget's
        // other paint events. The empty flags leave out the widget's window background.
        paintingWaveform_ = true;
        waveform_->render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
        paintingWaveform_ = false;
        painter.restore();
      },
      [this] { update(); }};
}

void HUDView::scheduleRefresh() {
  // The model writes a notice's state, then its action and countdown: one refresh sees them all.
  if (refreshPending_) return;
  refreshPending_ = true;
  // self_ goes with the view, so a task that runs later finds the weak pointer empty and does
  // nothing.
  executor().post([weak = std::weak_ptr<HUDView*>(self_)] {
    if (auto self = weak.lock()) (*self)->refresh();
  });
}

void HUDView::refreshNow() {
  // The posted task still runs afterwards; unless something changed again it finds the snapshot
  // equal to shown_ and returns.
  if (refreshPending_) refresh();
}

void HUDView::refresh() {
  refreshPending_ = false;
  pruneOutgoing();
  const HUDShown now = live();
  if (now.state.kind() != Kind::idle) lastShown_ = now;
  // An idle model keeps the last other state drawn, so the pill does not change while it goes
  // away. After a recording, idle yields the recording's snapshot again, which equals shown_, and
  // the refresh ends below.
  const HUDShown next = now.state.kind() == Kind::idle && lastShown_ ? *lastShown_ : now;
  if (next == shown_) return;
  const HUDMetrics before = shown_.metrics();
  shown_ = next;
  const std::optional<ui::Animation> animation = stateAnimation(before);
  if (content_->takes(shown_)) {
    content_->update(shown_, animation);
  } else {
    std::unique_ptr<PillContent> incoming = PillContent::make(shown_, contentContext(), !preOpening_);
    if (phase_ == Phase::shown) {
      content_->opacity().animate(0, kSwapOut);
      // content_ is empty from here until `incoming` replaces it, so nothing between may use it.
      // The old row lives on to be painted, but setNodes() takes the pointer away from it.
      outgoing_.push_back(std::move(content_));
      incoming->opacity().set(0);
      incoming->opacity().animate(1, shown_.metrics() == HUDMetrics::large ? kSwapInEmphasized : kSwapIn);
    }
    content_ = std::move(incoming);
    setNodes(content_->nodes());
  }
  waveform_->setVisible(content_->kind() == PillContent::Kind::bars);
  // The drawn size eases to this, while layout and the published size take it at once.
  const QSizeF size = pillSize();
  moveTo(*width_, size.width(), animation);
  moveTo(*height_, size.height(), animation);
  relayout();
  publishSize();
  update();
}

std::optional<ui::Animation> HUDView::stateAnimation(const HUDMetrics& before) const {
  if (phase_ != Phase::shown) return std::nullopt;
  if (shown_.metrics() != before) return shown_.metrics() == HUDMetrics::large ? openingSpring : kIntoSmall;
  return kStateChange;
}

void HUDView::phaseChanged() {
  // Runs for a write to either `phase` or `reopens` and reads both anew. When the two are written
  // in turn with an animation, the second run leaves values alone that already head for their
  // target.
  const Phase phase = presentation_.phase.get();
  const bool preOpening = phase == Phase::hidden && presentation_.reopens.get();
  const std::optional<ui::Animation> animation = presentation_.phaseAnimation;
  // Entering or leaving the wait with an animation uses the opening's own three curves; the
  // content's scale and the collapse keep the controller's animation.
  const bool opening = preOpening != preOpening_ && animation.has_value();
  phase_ = phase;
  preOpening_ = preOpening;
  const bool collapsing = phase == Phase::collapsing;
  moveTo(*pillOpacity_, phase == Phase::shown ? 1 : 0, opening ? std::optional(kOpeningFade) : animation);
  moveTo(*contentOpacity_, collapsing || preOpening ? 0 : 1, opening ? std::optional(kOpeningContent) : animation);
  moveTo(*openness_, preOpening ? 0 : 1, opening ? std::optional(openingSpring) : animation);
  moveTo(*contentScale_, collapsing ? kCollapsedContentScale : 1, animation);
  moveTo(*collapse_, collapsing ? 1 : 0, animation);
  content_->setAppeared(!preOpening);
  update();
}

QSizeF HUDView::pillSize() const {
  return {content_->idealWidth() + shown_.leadingInset() + shown_.trailingInset(),
          metrics().height + content_->extraHeight()};
}

void HUDView::relayout() {
  const QPointF center = QRectF(rect()).center();
  const double ideal = content_->idealWidth();
  // Centred between the insets, not in the view. With insets of 6 and 14, a row of 60 and the
  // centre at 100, the pill runs from 60 to 140 and the row starts at 66.
  const double left = center.x() + (shown_.leadingInset() - shown_.trailingInset()) / 2 - ideal / 2;
  content_->layout(left, center.y());
  if (const std::optional<QRectF> bars = content_->waveformFrame()) waveform_->setGeometry(bars->toAlignedRect());
}

void HUDView::publishSize() {
  const QSizeF size = pillSize();
  if (size == published_) return;
  // Stored before the writes, so an observer that leads back here finds nothing left to publish.
  // Width goes first: its observers still read the old height.
  published_ = size;
  presentation_.pillWidth.set(size.width());
  presentation_.pillHeight.set(size.height());
  updateGeometry();
}

std::size_t HUDView::outgoingCount() const {
  return static_cast<std::size_t>(std::count_if(outgoing_.begin(), outgoing_.end(), [](const auto& c) {
    return c->opacityNow() > 0 || c->opacity().isAnimating();
  }));
}

void HUDView::pruneOutgoing() {
  std::erase_if(outgoing_, [](const std::unique_ptr<PillContent>& c) {
    return c->opacityNow() <= 0 && !c->opacity().isAnimating();
  });
}

QRectF HUDView::drawnPillRect() const {
  const QPointF center = QRectF(rect()).center();
  const double w = width_->value(), h = height_->value();
  return {center.x() - w / 2, center.y() - h / 2, w, h};
}

double HUDView::pillOpacity() const { return pillOpacity_->value(); }
double HUDView::contentOpacity() const { return contentOpacity_->value(); }
double HUDView::contentScale() const { return contentScale_->value(); }
double HUDView::openness() const { return openness_->value(); }

QSizeF HUDView::shapeScale() const {
  const double c = collapse_->value();
  // Taken from the final width, not the eased one. With a collapsed width factor of 0.4, a
  // collapse of 0.5 gives 1 - 0.6 × 0.5 = 0.7.
  const QSizeF collapsed = collapsedShapeScale(metrics().height, published_.width());
  return {1 + (collapsed.width() - 1) * c, 1 + (collapsed.height() - 1) * c};
}

void HUDView::setShadowed(bool shadowed) {
  if (shadowed_ == shadowed) return;
  shadowed_ = shadowed;
  update();
}

QSize HUDView::sizeHint() const {
  const QSizeF pill = pillSize();
  return QSize(static_cast<int>(std::ceil(pill.width() + kHorizontalMargin)),
               static_cast<int>(std::ceil(pill.height() + kVerticalMargin)));
}

void HUDView::resizeEvent(QResizeEvent* event) {
  HUDNodeHost::resizeEvent(event);
  relayout();
}

bool HUDView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == waveform_ && event->type() == QEvent::Paint && !paintingWaveform_) return true;
  return HUDNodeHost::eventFilter(watched, event);
}

void HUDView::paintEvent(QPaintEvent*) {
  // Before the early return, so that faded rows go even when the pill is transparent.
  pruneOutgoing();
  const double whole = pillOpacity();
  if (whole <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(whole);
  const QRectF pill = drawnPillRect();
  const QPointF center = pill.center();
  const OpeningCapsule capsule{openness(), kStubFraction * metrics().height, 0};
  const ui::Shape outline = ui::Shape::capsule();

  // Saved apart, because the collapse scales the capsule in both directions and the content below
  // only in width.
  painter.save();
  const QSizeF scale = shapeScale();
  painter.translate(center);
  painter.scale(scale.width(), scale.height());
  painter.translate(-center);
  const QRectF background = capsule.outlineRect(pill);
  if (!background.isEmpty()) {
    // On whole points: the cached shadow's stretched middle leaves a seam at a fractional edge.
    if (shadowed_) ui::drawShadow(painter, outline, QRectF(background.toRect()), kShadow);
    ui::fillShape(painter, outline, background, hudBackground());
    ui::strokeInside(painter, outline, background, kRimWidth, hudWhite(kRimOpacity));
  }
  painter.restore();

  const double content = contentOpacity();
  if (content <= 0) return;
  // Set before the content's scale, so the clip keeps the drawn pill's size while the row shrinks
  // towards the centre.
  painter.setClipPath(capsule.path(pill));
  painter.setOpacity(whole * content);
  painter.translate(center);
  painter.scale(contentScale(), 1);
  painter.translate(-center);
  auto paintContent = [&](const PillContent& c) {
    const double opacity = c.opacityNow();
    if (opacity <= 0) return;
    painter.save();
    // Multiplies onto the pill's and the content's fades: 0.5 × 0.8 × 0.5 draws at 0.2.
    painter.setOpacity(painter.opacity() * opacity);
    c.paint(painter);
    painter.restore();
  };
  // Outgoing rows first, so the current one lies on top.
  for (const auto& c : outgoing_) paintContent(*c);
  paintContent(*content_);
}

}  // namespace tovik::hud
