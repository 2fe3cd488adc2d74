/*
 * Runs the first-run window: one page at a time slides through the page area above a footer with
 * dots and buttons. `step_` in the view is the only record of where the user is; buttons, Return
 * and a page's `onDone` all end in `go`, which sets it and calls `showStep`. That builds the page,
 * hands it to the area and then refreshes the footer, in this order because the focus chain is
 * read from the page in place. Model, permission and fn-key signals refresh the footer alone and
 * leave the page standing.
 */
#include "app/onboarding/OnboardingView.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/model/Localization.h"
#include "app/ui/Appearance.h"
#include "app/ui/ControlAccessibility.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/Shapes.h"
#include "app/ui/SnapshotMode.h"
#include "app/ui/Theme.h"
#include "app/ui/Transitions.h"
#include "app/viewbase/ViewModelBridge.h"

namespace tovik::onboarding {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

// --- Page area ---------------------------------------------------------------------------

OnboardingPageArea::OnboardingPageArea(QWidget* parent) : QWidget(parent) {}

OnboardingPageArea::~OnboardingPageArea() = default;

// Going forward, the new page starts at +`kSlide`, is at half of it when `p` is 0.5 and rests at
// 0. Going back mirrors the sign.
double OnboardingPageArea::enteringOffset(double p, bool forward) { return (forward ? kSlide : -kSlide) * (1 - p); }

// Runs from 0 to the side opposite the entering page's start, so both move the same way.
double OnboardingPageArea::leavingOffset(double p, bool forward) { return (forward ? -kSlide : kSlide) * p; }

bool OnboardingPageArea::isSliding() const { return progress_ && progress_->isAnimating(); }

// Takes the page over as a child and retires the old one. The old page is gone from the screen at
// once; during the slide only its picture is painted.
void OnboardingPageArea::setPage(QWidget* page, bool forward, bool animated) {
  forward_ = forward;
  QWidget* old = page_;
  // The first page has nothing to slide against, so it appears in place whatever the caller asked
  // for.
  animated = animated && old && ui::animates(this);
  // The page as it stands, on nothing: the canvas under it stays the window's.
  leaving_ = animated ? ui::pictureOf(old) : QPixmap();
  if (old) {
    // Deleted later, not here, because the change may have been started by a button inside that
    // page.
    old->hide();
    old->deleteLater();
  }
  page_ = page;
  page->setParent(this);
  page->setGeometry(rect());
  if (animated) {
    auto* fade = new QGraphicsOpacityEffect(page);
    // Transparent before `show`, or the new page would flash at full strength before the first
    // frame.
    fade->setOpacity(0);
    page->setGraphicsEffect(fade);
    // A new value replaces that of a slide still running, so a quick second change starts again
    // from 0.
    progress_ = std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 0, [this] { frame(); });
    progress_->animate(1, ui::Animation::easeInOut(kDuration));
  } else {
    progress_.reset();
  }
  page->show();
  // Puts the page at its starting offset, or at rest when there is no slide, without waiting for a
  // tick.
  frame();
}

// Applies one moment of the slide. At `p` 0.25 going forward, the page stands at 0.75 of `kSlide`
// with opacity 0.25.
void OnboardingPageArea::frame() {
  const double p = progress_ ? progress_->value() : 1;
  const bool done = !progress_ || !progress_->isAnimating();
  if (page_) {
    page_->move(static_cast<int>(std::round(done ? 0 : enteringOffset(p, forward_))), 0);
    if (done) {
      // Removing the effect also deletes it, so a page at rest is drawn directly.
      page_->setGraphicsEffect(nullptr);
    } else if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(page_->graphicsEffect())) {
      fade->setOpacity(p);
    }
  }
  // The value stays: this may run inside its own frame callback.
  if (done) leaving_ = QPixmap();
  update();
}

// Draws only the leaving page. The entering one is a child widget and is painted over it by Qt.
void OnboardingPageArea::paintEvent(QPaintEvent*) {
  if (leaving_.isNull() || !isSliding()) return;
  QPainter painter(this);
  const double p = progress_->value();
  painter.setOpacity(std::clamp(1 - p, 0.0, 1.0));
  painter.drawPixmap(QPointF(leavingOffset(p, forward_), 0), leaving_);
}

void OnboardingPageArea::resizeEvent(QResizeEvent*) {
  // Only the size is changed, so a resize during a slide keeps the page's offset.
  if (page_) page_->resize(size());
}

// --- Progress dots -----------------------------------------------------------------------

ProgressDots::ProgressDots(QWidget* parent) : QWidget(parent) {
  ui::installControlAccessibility();
  // One slot for every step, not just the visible ones, since `lit_` is indexed by the raw value.
  // `setSteps` fills them once a motion driver exists.
  for (std::size_t i = 0; i < OnboardingSteps::allCases.size(); ++i) lit_.push_back(nullptr);
}

ProgressDots::~ProgressDots() = default;

// Updates the hidden steps as well, so a dot that becomes visible later already has the right
// value.
void ProgressDots::setSteps(const std::vector<OnboardingStep>& visible, OnboardingStep current) {
  const bool changed = current != current_;
  visible_ = visible;
  current_ = current;
  for (OnboardingStep step : OnboardingSteps::allCases) {
    auto& value = lit_[static_cast<std::size_t>(rawValue(step))];
    const double target = step == current ? 1 : 0;
    if (!value || !ui::MotionDriver::isInstalled()) {
      if (ui::MotionDriver::isInstalled()) {
        // Created at its target, so the dots do not animate when first shown.
        value = std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), target, [this] { update(); });
      }
    } else if (changed && value->target() != target) {
      if (ui::animates(this)) {
        value->animate(target, ui::Animation::easeInOut(kDuration));
      } else {
        value->set(target);
      }
    }
  }
  updateGeometry();
  update();
}

QSize ProgressDots::sizeHint() const {
  const double n = static_cast<double>(visible_.size());
  // One wide dot, the rest narrow, and a gap between neighbours; with no steps the width is 0
  // before the margin is added.
  const double width = n > 0 ? kCurrent + (n - 1) * kDot + (n - 1) * kSpacing : 0;
  return QSize(static_cast<int>(std::ceil(width)) + 20, static_cast<int>(kHeight));
}

void ProgressDots::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  std::vector<double> widths;
  std::vector<double> lit;
  double total = 0;
  for (OnboardingStep step : visible_) {
    const auto& value = lit_[static_cast<std::size_t>(rawValue(step))];
    // Without a motion driver there are no values, and the current step is simply drawn lit.
    const double l = value ? std::clamp(value->value(), 0.0, 1.0) : (step == current_ ? 1.0 : 0.0);
    lit.push_back(l);
    // Halfway through a move two dots are lit 0.5 each and together take `kDot` + `kCurrent`, as
    // much as at rest, so the row does not change its width.
    widths.push_back(kDot + (kCurrent - kDot) * l);
    total += widths.back();
  }
  // The check also keeps `size() - 1` from wrapping around on an empty list.
  if (!visible_.empty()) total += kSpacing * static_cast<double>(visible_.size() - 1);
  double x = (width() - total) / 2;
  const double y = (height() - kHeight) / 2;
  for (std::size_t i = 0; i < visible_.size(); ++i) {
    ui::fillShape(painter, ui::Shape::capsule(), QRectF(x, y, widths[i], kHeight),
                  ui::mixColors(ui::Site::lineStrong, ui::Site::fg, lit[i]));
    x += widths[i] + kSpacing;
  }
}

// --- Footer ------------------------------------------------------------------------------

OnboardingFooter::OnboardingFooter(QWidget* parent) : QWidget(parent), dots_(new ProgressDots(this)) {}

OnboardingFooter::~OnboardingFooter() = default;

// Called on every refresh, often with nothing new. Callbacks and dots are always renewed, but the
// buttons are rebuilt only when the footer differs, so a progress signal does not replace a button
// being pressed.
void OnboardingFooter::present(const OnboardingFlow::Footer& footer, const std::vector<OnboardingStep>& visible,
                               OnboardingStep current, std::function<void(OnboardingStep)> back,
                               std::function<void(std::optional<OnboardingStep>)> right) {
  onBack_ = std::move(back);
  onRight_ = std::move(right);
  static_cast<ProgressDots*>(dots_)->setSteps(visible, current);
  if (built_ && footer == shown_) {
    place();
    return;
  }
  built_ = true;
  shown_ = footer;
  // The old buttons may be the ones being clicked: they go later.
  for (ui::SiteButton* button : {back_, right_}) {
    if (!button) continue;
    button->hide();
    button->deleteLater();
  }
  back_ = nullptr;
  right_ = nullptr;
  if (footer.back) {
    back_ = new ui::SiteButton(text(app::tr("Назад")), ui::SiteButtonStyle::ghost, this);
    connect(back_, &QAbstractButton::clicked, this, [this] {
      // The target is read from `shown_` at the time of the click.
      if (shown_.back && onBack_) onBack_(*shown_.back);
    });
    back_->show();
  }
  right_ = new ui::SiteButton(text(footer.title),
                              footer.style == OnboardingFlow::Footer::Style::primary ? ui::SiteButtonStyle::primary
                                                                                       : ui::SiteButtonStyle::ghost,
                              this);
  connect(right_, &QAbstractButton::clicked, this, [this] {
    // An empty target is passed on as it is; it tells the view to finish.
    if (onRight_) onRight_(shown_.target);
  });
  right_->show();
  place();
}

QSize OnboardingFooter::sizeHint() const {
  // 36 stands in until a right button exists. The view fixes the footer's height from this hint
  // before the first `present`, so the height is the same on every step.
  const int button = right_ ? right_->sizeHint().height() : 36;
  return QSize(720, kTop + button + kBottom);
}

void OnboardingFooter::resizeEvent(QResizeEvent*) { place(); }

// Both buttons and the dots share one middle line. The dots are centred on the full width, not
// between the buttons, so a longer title does not shift them.
void OnboardingFooter::place() {
  const int inner = height() - kTop - kBottom;
  const int middle = kTop + inner / 2;
  if (back_) {
    const QSize size = back_->sizeHint();
    back_->setGeometry(kSide, middle - size.height() / 2, size.width(), size.height());
  }
  if (right_) {
    const QSize size = right_->sizeHint();
    right_->setGeometry(width() - kSide - size.width(), middle - size.height() / 2, size.width(), size.height());
  }
  const QSize dots = dots_->sizeHint();
  dots_->setGeometry((width() - dots.width()) / 2, middle - dots.height() / 2, dots.width(), dots.height());
}

// --- View --------------------------------------------------------------------------------

OnboardingView::OnboardingView(app::ViewModelBridge& bridge, OnboardingEnvironment environment, PageFactories factories,
                               OnboardingStep first, std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent),
      bridge_(bridge),
      environment_(environment),
      factories_(std::move(factories)),
      onFinish_(std::move(onFinish)),
      step_(first),
      area_(new OnboardingPageArea(this)),
      footer_(new OnboardingFooter(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(area_, 1);
  layout->addWidget(footer_, 0);
  footer_->setFixedHeight(footer_->sizeHint().height());
  ui::setAppearanceOverride(this, ui::Appearance::dark);

  // Two shortcuts, because the main Return key and the keypad's Enter have different key codes.
  // Either works wherever the focus is in the window.
  for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &OnboardingView::pressReturn);
  }
  for (auto signal : {&app::ViewModelBridge::modelsChanged, &app::ViewModelBridge::permissionsChanged,
                      &app::ViewModelBridge::fnKeyIsFreeChanged}) {
    connect(&bridge_, signal, this, &OnboardingView::refreshFooter);
  }
  // The opening page is put in place without a slide.
  showStep(false);
}

OnboardingView::~OnboardingView() = default;

QWidget* OnboardingView::page() const { return area_->page(); }

bool OnboardingView::recommendedInstalled() const {
  return onboarding::recommendedModelsInstalled(bridge_.viewModel().models.get());
}

OnboardingFlow::Facts OnboardingView::facts() const {
  const app::AppViewModel& model = bridge_.viewModel();
  return OnboardingFlow::Facts{.step = step_,
                               .recommendedInstalled = recommendedInstalled(),
                               .allGranted = model.permissions.get().allGranted(),
                               .hasInstalledModel = model.hasInstalledASRModel(),
                               .downloadingAnyModel = model.isDownloadingAnyModel()};
}

void OnboardingView::go(OnboardingStep step, bool forward) {
  // Both fields must be set before `showStep`, which takes the direction and the step from them.
  forward_ = forward;
  step_ = step;
  showStep(true);
}

void OnboardingView::advance(OnboardingStep from) {
  // Ignores a page that is no longer shown. If the permissions page reports done twice, the first
  // call moves to fnKey and the second finds another step and does nothing.
  if (step_ != from) return;
  bridge_.viewModel().refreshFnKeyState();
  if (const std::optional<OnboardingStep> next = OnboardingFlow::nextStep(from, recommendedInstalled())) {
    go(*next, true);
  }
}

// The page's own button goes first; the footer's is pressed only if none is visible and enabled.
// On permissions not yet granted `returnKey` is false, so Return cannot skip the page.
void OnboardingView::pressReturn() {
  if (QWidget* page = area_->page()) {
    for (auto* button : page->findChildren<QAbstractButton*>(kReturnButtonName)) {
      if (button->isVisibleTo(page) && button->isEnabled()) {
        button->click();
        return;
      }
    }
  }
  if (footer_->shown().returnKey && footer_->rightButton()) footer_->rightButton()->click();
}

void OnboardingView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Runs for the first real showing only; later shows must not move the user.
  if (appeared_ || ui::snapshotMode(this)) return;
  appeared_ = true;
  bridge_.viewModel().refreshFnKeyState();
  // A window opened at the models page with nothing to do there starts at the next one.
  if (step_ == OnboardingStep::models && recommendedInstalled()) {
    // Passing true skips models, so the window opens at practice.
    if (const std::optional<OnboardingStep> next = OnboardingFlow::nextStep(step_, true)) {
      step_ = *next;
      showStep(false);
    }
  }
}

void OnboardingView::showStep(bool animated) {
  const OnboardingStep step = step_;
  // The step is captured by value and the view through a `QPointer`, so a late `onDone` neither
  // acts for another step nor reaches a deleted view.
  PageContext context{bridge_, environment_, [view = QPointer<OnboardingView>(this), step] {
                        if (view) view->advance(step);
                      }};
  QWidget* page = factories_.of(step)(context);
  area_->setPage(page, forward_, animated);
  refreshFooter();
}

void OnboardingView::refreshFooter() {
  // Read once, so the buttons and the dots are drawn from the same facts.
  const OnboardingFlow::Facts now = facts();
  footer_->present(
      OnboardingFlow::footer(now), OnboardingFlow::visibleSteps(step_, now.recommendedInstalled), step_,
      [this](OnboardingStep back) { go(back, false); },
      [this](std::optional<OnboardingStep> target) {
        if (target) {
          go(*target, true);
        } else if (onFinish_) {
          onFinish_();
        }
      });
  // Needed after every `present`, which may have made new buttons that are not yet in the right
  // place in the tab order.
  orderFocus();
}

// Makes Tab run through the page, then back, then the right button: fields A and B give A, B,
// back, right.
void OnboardingView::orderFocus() {
  std::vector<QWidget*> chain;
  if (QWidget* page = area_->page()) {
    QWidget* start = window();
    // The chain is a ring, so the walk ends on returning to the window. The widgets are collected
    // first because `setTabOrder` rearranges the very chain being walked.
    for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain()) {
      if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) chain.push_back(w);
    }
  }
  if (footer_->backButton()) chain.push_back(footer_->backButton());
  if (footer_->rightButton()) chain.push_back(footer_->rightButton());
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

}  // namespace tovik::onboarding
