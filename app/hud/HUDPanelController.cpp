/*
 * Turns changes of the dictation state, the notice action, the pill's size and the tooltip into
 * showing, placing, resizing and hiding one panel. Each subscription goes through mark, which
 * posts a handler; stateDidChange then leads to show or hide. These two move the phase from hidden
 * to shown to collapsing and back, and the delayed steps run as tasks whose handles tell what is
 * still under way. The anchor set by positionOnActiveScreen is the fixed centre around which later
 * resizes grow the panel. Delayed tasks read the model and the pill again after sleeping, since
 * both may have changed meanwhile.
 */
#include "app/hud/HUDPanelController.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/hud/HUDView.h"
#include "app/model/AppViewModel.h"
#include "app/ui/Appearance.h"
#include "core/async/Sleep.h"

namespace tovik::hud {
namespace {

using Kind = DictationState::Kind;
using Phase = HUDPresentation::Phase;

// Its 0.24 s must stay below kHideDelay (0.28 s), or the panel would leave the screen before the
// pill has finished collapsing.
constexpr ui::Animation kCollapseCurve = ui::Animation::curve(ui::CubicBezier{0.4, 0, 0.6, 1}, 0.24);

bool isRecording(const DictationState& state) { return state.kind() == Kind::recording; }

// Fractions are cut towards zero, so a rectangle at (100.7, -3.5) of 112 by 62 reads "100,-3
// 112x62".
std::string describe(const QRectF& r) {
  auto whole = [](double v) { return std::to_string(static_cast<long long>(std::trunc(v))); };
  return whole(r.x()) + "," + whole(r.y()) + " " + whole(r.width()) + "x" + whole(r.height());
}

// For a centre of (960, 1043) and a size of 112 by 62 the top left corner is (904, 1012).
QRectF centeredOn(QPointF center, QSizeF size) {
  return {center.x() - size.width() / 2, center.y() - size.height() / 2, size.width(), size.height()};
}

HUDPanelController::Screen screenOf(const QScreen* screen) {
  return {QRectF(screen->geometry()), QRectF(screen->availableGeometry())};
}

}  // namespace

HUDPanelController::Desktop HUDPanelController::Desktop::system() {
  Desktop desktop;
  desktop.pointer = [] { return QPointF(QCursor::pos()); };
  desktop.screenAt = [](QPointF point) -> std::optional<Screen> {
    if (const QScreen* screen = QGuiApplication::screenAt(point.toPoint())) return screenOf(screen);
    return std::nullopt;
  };
  desktop.primaryScreen = []() -> std::optional<Screen> {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) return screenOf(screen);
    return std::nullopt;
  };
  desktop.reduceMotion = [] { return ui::AppearanceState::shared().systemReduceMotion(); };
  return desktop;
}

// The panel gets references to the model and to presentation_, so both are declared before panel_
// and outlive it. The model must not be null, as it is dereferenced here. An unset makePanel means
// the program's own panel.
HUDPanelController::HUDPanelController(std::shared_ptr<app::AppViewModel> model, Environment environment)
    : model_(std::move(model)), environment_(std::move(environment)),
      panel_((environment_.makePanel ? environment_.makePanel
                                     : panelWithView(environment_.clock, environment_.executor))(*model_, presentation_)),
      tooltip_(environment_.clock, environment_.executor, environment_.tooltipWindow),
      self_(std::make_shared<HUDPanelController*>(this)), scope_(environment_.executor) {
  panel_->setIgnoresMouseEvents(true);
  observe();
}

// Members go in reverse order of declaration: scope_ first, then self_. A handler still queued on
// the executor then finds its weak pointer expired.
HUDPanelController::~HUDPanelController() = default;

// --- observation ---------------------------------------------------------------------------------

void HUDPanelController::observe() {
  // The state and the notice action share one flag, so changing both in a row still gives a single
  // stateDidChange that sees the two together.
  subscriptions_.push_back(model_->dictationState.subscribe(
      [this](const DictationState&) { mark(stateDirty_, &HUDPanelController::stateDidChange); }));
  subscriptions_.push_back(model_->hudNoticeAction.subscribe(
      [this](const auto&) { mark(stateDirty_, &HUDPanelController::stateDidChange); }));
  subscriptions_.push_back(presentation_.pillWidth.subscribe(
      [this](const double&) { mark(sizeDirty_, &HUDPanelController::pillSizeDidChange); }));
  subscriptions_.push_back(presentation_.pillHeight.subscribe(
      [this](const double&) { mark(sizeDirty_, &HUDPanelController::pillSizeDidChange); }));
  subscriptions_.push_back(presentation_.tooltip.subscribe(
      [this](const auto&) { mark(tooltipDirty_, &HUDPanelController::tooltipDidChange); }));
}

// Changes before the handler runs coalesce into one call, which reads the current values.
void HUDPanelController::mark(bool& dirty, void (HUDPanelController::*handler)()) {
  if (dirty) return;
  dirty = true;
  // The flag is a member captured by reference, so the weak pointer has to be locked before the
  // flag is touched.
  environment_.executor.post([weak = std::weak_ptr<HUDPanelController*>(self_), &dirty, handler] {
    const auto self = weak.lock();
    if (!self) return;
    // Cleared before the handler runs, so that a change made during the handler posts another
    // round instead of being lost.
    dirty = false;
    ((*self)->*handler)();
  });
}

// --- handlers ------------------------------------------------------------------------------------

void HUDPanelController::stateDidChange() {
  const DictationState state = model_->dictationState.get();
  panel_->setIgnoresMouseEvents(!HUDView::acceptsClicks(state, model_->hudNoticeAction.get()));
  // Must run before lastState_ is replaced below: it looks there for the cancelled take whose
  // pause has to be lifted.
  followPointerIfNeeded();
  presentation_.tooltip.set(std::nullopt);
  // The tooltip belonged to a control of the earlier state, so it goes in this turn rather than
  // with a posted tooltipDidChange.
  tooltip_.hide(true);
  if (state.kind() == Kind::idle) {
    hide();
  } else {
    // Only the start of a recording moves a visible panel to the pointer's screen. Locking a
    // recording or going on to transcribing leaves it where it stands, unless a collapse was under
    // way.
    show(isRecording(state) && !isRecording(lastState_));
  }
  lastState_ = state;
}

// Growth is applied at once and shrinking waits, each side on its own. A 200x70 panel that needs
// 240x62 becomes 240x70 now and 240x62 after the delay.
void HUDPanelController::pillSizeDidChange() {
  // Restarts the delay, so a pill shrinking in many small steps gives one resize after the last of
  // them.
  shrinkTask_.cancel();
  shrinkTask_ = {};
  const QSizeF needed = panelSizeFor(presentation_.pillWidth.get(), presentation_.pillHeight.get());
  const QRectF frame = panel_->frame();
  const QSizeF size(std::max(needed.width(), frame.width()), std::max(needed.height(), frame.height()));
  if (size != frame.size()) panel_->setFrame(centeredOn(anchor_.value_or(frame.center()), size), true);
  if (size == needed) return;
  shrinkTask_ = scope_.spawn(shrinkLater(this));
}

// Measures again after the sleep and fits the panel around its own centre, so the pill in the
// middle stays in place.
Task<void> HUDPanelController::shrinkLater(HUDPanelController* self) {
  co_await sleep(self->environment_.clock, kShrinkDelay);
  const QSizeF needed =
      self->panelSizeFor(self->presentation_.pillWidth.get(), self->presentation_.pillHeight.get());
  const QRectF frame = self->panel_->frame();
  if (frame.size() != needed) self->panel_->setFrame(centeredOn(frame.center(), needed), true);
}

void HUDPanelController::tooltipDidChange() {
  const std::optional<HUDTooltip>& tooltip = presentation_.tooltip.get();
  if (!tooltip || !panel_->isVisible() || presentation_.phase.get() != Phase::shown ||
      panel_->ignoresMouseEvents()) {
    tooltip_.hide(false);
    return;
  }
  // The tooltip's anchor counts from the panel's left edge, while the height comes from the pill
  // centred in the panel: a centre at y 1043 and a pill 32 high give 1043 - 16 - 8 = 1019.
  const QRectF frame = panel_->frame();
  // 8 pt above the pill's top, over the hovered control.
  const QPointF bottomCenter(frame.left() + tooltip->anchor.center().x(),
                             frame.center().y() - presentation_.pillHeight.get() / 2 - 8);
  std::optional<Screen> screen = panel_->screen();
  if (!screen && environment_.desktop.primaryScreen) screen = environment_.desktop.primaryScreen();
  tooltip_.show(tooltip->text, bottomCenter, screen ? screen->available : frame);
}

// --- the pointer poll ----------------------------------------------------------------------------

void HUDPanelController::followPointerIfNeeded() {
  const DictationState& state = model_->dictationState.get();
  const bool wanted = state.kind() == Kind::cancelled ||
                      (state.kind() == Kind::error && model_->hudNoticeAction.get().has_value());
  if (!wanted) stopPointerPoll();
  // A pause the poll took stops with it: nothing else would ever resume the undo offer.
  if (pointerInside_ && lastState_.kind() == Kind::cancelled) {
    if (app::TovikBackend* backend = model_->backend()) backend->setUndoOfferPaused(false);
  }
  // Forgetting the pointer makes the next poll report one resting on the pill as a fresh entry, so
  // a new state gets its own pause or hover. A poll already running is kept when the new state
  // wants one too.
  pointerInside_ = false;
  if (wanted && !pending(pointerTask_)) pointerTask_ = scope_.spawn(pollPointerLoop(this));
}

void HUDPanelController::stopPointerPoll() {
  pointerTask_.cancel();
  pointerTask_ = {};
}

Task<void> HUDPanelController::pollPointerLoop(HUDPanelController* self) {
  while (true) {
    // The loop has no end of its own; it runs until stopPointerPoll or the scope cancels the task.
    co_await checkCancellation;
    self->pollPointer();
    co_await sleep(self->environment_.clock, kPollInterval);
  }
}

void HUDPanelController::pollPointer() {
  if (!panel_->isVisible() || presentation_.phase.get() != Phase::shown) return;
  const QRectF frame = panel_->frame();
  // The pointer counts as inside over the pill alone, not over the margins. With a frame of 268x70
  // around (960, 1043) and a pill of 240x40, that is x 840 to 1080 and y 1023 to 1063.
  const QRectF pill = centeredOn(frame.center(), QSizeF(std::min(frame.width(), presentation_.pillWidth.get()),
                                                        std::min(frame.height(), presentation_.pillHeight.get())));
  const bool inside = pill.contains(environment_.desktop.pointer());
  if (inside == pointerInside_) return;
  pointerInside_ = inside;
  if (model_->dictationState.get().kind() == Kind::cancelled) {
    if (app::TovikBackend* backend = model_->backend()) backend->setUndoOfferPaused(inside);
  } else if (model_->hudNoticeHovered.get() != inside) {
    model_->hudNoticeHovered.set(inside);
  }
}

// --- showing and hiding --------------------------------------------------------------------------

void HUDPanelController::show(bool reposition) {
  // Has to be read before the cancel below, which would wipe it out. A show that interrupts a
  // collapse is placed anew, like a first one.
  const bool collapsePending = pending(hideTask_);
  hideTask_.cancel();
  hideTask_ = {};
  bool orderedFront = false;
  if (panel_->isVisible()) {
    if (reposition || collapsePending) positionOnActiveScreen();
  } else {
    // Placed before it is ordered front, so it does not appear at its former position.
    positionOnActiveScreen();
    panel_->orderFront();
    orderedFront = true;
  }
  if (reposition) logShow(orderedFront);
  if (presentation_.phase.get() == Phase::shown || pending(entranceTask_)) return;
  fitPanelToContent();
  if (presentation_.phase.get() == Phase::hidden && reopens()) {
    reopen();
    return;
  }
  presentation_.phaseAnimation.reset();
  presentation_.reopens.set(false);
  // Going to hidden without animation gives the fade its starting point even when a collapse was
  // interrupted halfway.
  setPhase(Phase::hidden, std::nullopt);
  setPhase(Phase::shown, ui::Animation::easeOut(kOpenFade));
}

void HUDPanelController::hide() {
  // A repeated idle state must not restart the delay of a collapse already running.
  if (presentation_.phase.get() == Phase::collapsing && pending(hideTask_)) return;
  hideTask_.cancel();
  hideTask_ = {};
  // The panel is in front but the pill is still hidden, so there is nothing to collapse and the
  // panel goes at once.
  if (pending(entranceTask_)) {
    entranceTask_.cancel();
    entranceTask_ = {};
    panel_->orderOut();
    presentation_.phaseAnimation.reset();
    presentation_.reopens.set(false);
    return;
  }
  if (presentation_.phase.get() == Phase::shown) {
    setPhase(Phase::collapsing, kCollapseCurve);
    hideTask_ = scope_.spawn(hideAfterCollapse(this));
    return;
  }
  if (!panel_->isVisible() && presentation_.phase.get() != Phase::hidden) setPhase(Phase::hidden, std::nullopt);
}

Task<void> HUDPanelController::hideAfterCollapse(HUDPanelController* self) {
  co_await sleep(self->environment_.clock, kHideDelay);
  // The state may have left idle while its handler is still queued, so show has not yet cancelled
  // this task; the model itself is asked.
  if (self->model_->dictationState.get().kind() != Kind::idle) co_return;
  self->panel_->orderOut();
  self->setPhase(Phase::hidden, std::nullopt);
  self->presentation_.reopens.set(false);
  self->hideTask_ = {};
}

// An unset reduceMotion seam counts as motion allowed.
bool HUDPanelController::reopens() const {
  if (!model_->hudNoticeAction.get()) return false;
  return !(environment_.desktop.reduceMotion && environment_.desktop.reduceMotion());
}

void HUDPanelController::reopen() {
  presentation_.phaseAnimation.reset();
  presentation_.reopens.set(true);
  // Called for its effect, not its result: it makes the pill take in the model's changes before
  // the entrance begins.
  panel_->fittingWidth();
  entranceTask_ = scope_.spawn(enterLater(this));
}

Task<void> HUDPanelController::enterLater(HUDPanelController* self) {
  co_await sleep(self->environment_.clock, kEntranceDelay);
  self->entranceTask_ = {};
  if (self->presentation_.phase.get() != Phase::hidden) co_return;
  if (self->model_->dictationState.get().kind() == Kind::idle) {
    self->panel_->orderOut();
    co_return;
  }
  self->fitPanelToContent();
  self->setPhase(Phase::shown, HUDView::openingSpring);
}

// The animation is present only while the phase is being set, so whoever reacts to the phase must
// read it during that call. Clearing it afterwards keeps it from leaking into a later change.
void HUDPanelController::setPhase(Phase phase, std::optional<ui::Animation> animation) {
  presentation_.phaseAnimation = animation;
  presentation_.phase.set(phase);
  presentation_.phaseAnimation.reset();
}

// --- size and place ------------------------------------------------------------------------------

QSizeF HUDPanelController::panelSizeFor(double pillWidth, double pillHeight) const {
  // Rounding up before adding the margins keeps the size whole, so it can equal a frame read back
  // from integer geometry: a pill of 83.2x32 gives 84 + 28 = 112 by 62.
  return {std::ceil(pillWidth) + kHorizontalMargin, std::ceil(pillHeight) + kVerticalMargin};
}

// A width outside 20 to 2000 is not taken as a measurement, and the last published pill width
// stands in. Measuring may also renew the pill's height, so callers ask for the width first.
double HUDPanelController::pillWidthNow() const {
  const double fitting = panel_->fittingWidth();
  return fitting >= 20 && fitting <= 2000 ? fitting : presentation_.pillWidth.get();
}

double HUDPanelController::pillHeightNow() const {
  const DictationState& state = model_->dictationState.get();
  if (state.kind() == Kind::cancelled) return 40;
  // A notice of more lines is higher: as the pill measured it for the state (pillWidthNow
  // brings the pill's measure up to date).
  if (state.kind() == Kind::error) return std::max(40.0, presentation_.pillHeight.get());
  return 32;
}

void HUDPanelController::fitPanelToContent() {
  shrinkTask_.cancel();
  shrinkTask_ = {};
  // Kept in a variable because C++ leaves the order of arguments open, and the width must be
  // measured before pillHeightNow reads the height.
  const double width = pillWidthNow();
  const QSizeF size = panelSizeFor(width, pillHeightNow());
  const QRectF frame = panel_->frame();
  if (frame.size() == size) return;
  panel_->setFrame(centeredOn(anchor_.value_or(frame.center()), size), true);
}

// Takes the screen under the pointer, else the primary one; with neither, the panel and the anchor
// stay as they are.
void HUDPanelController::positionOnActiveScreen() {
  const Desktop& desktop = environment_.desktop;
  std::optional<Screen> screen = desktop.screenAt ? desktop.screenAt(desktop.pointer()) : std::nullopt;
  if (!screen && desktop.primaryScreen) screen = desktop.primaryScreen();
  if (!screen) return;
  const double width = pillWidthNow();
  QSizeF size = panelSizeFor(width, pillHeightNow());
  // A pill in view may still be drawn at its larger size, so the panel does not shrink under it
  // here.
  if (panel_->isVisible() && presentation_.phase.get() == Phase::shown) {
    const QSizeF current = panel_->frame().size();
    size = QSizeF(std::max(size.width(), current.width()), std::max(size.height(), current.height()));
  }
  // An available area of 1920x1080 at the origin puts the anchor at (960, 1043), and a 112x62
  // panel then spans y 1012 to 1074.
  anchor_ = QPointF(screen->available.center().x(), screen->available.bottom() - kAnchorAboveBottom);
  panel_->setFrame(centeredOn(*anchor_, size), false);
}

void HUDPanelController::logShow(bool orderedFront) {
  const std::optional<Screen> screen = panel_->screen();
  // The panel stands on every desktop (override-redirect), so it is always on the active one.
  const std::string line = std::string("HUD: show · ordered ") + (orderedFront ? "front" : "already") + " · " +
                           "activeSpace yes" + " · level " + std::to_string(kLevel) + " · " + "frame " +
                           describe(panel_->frame()) + " · " + "screen " + (screen ? describe(screen->frame) : "none");
  app::writeLog(environment_.log, TovikLog::Level::info, line);
}

}  // namespace tovik::hud
