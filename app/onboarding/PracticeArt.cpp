/*
 * Paints a key cap and a status pill side by side from the view model's dictation state, sound
 * levels and settings. A state change sets the key moving and, when the pill visibly differs,
 * keeps the old content in before_ and runs change_ from 0 to 1. paintEvent() reads the current
 * pill afresh and blends it with before_ by that value. In snapshot mode both movements are drawn
 * at their end.
 */
#include "app/onboarding/PracticeArt.h"

#include <QPainter>

#include <cmath>

#include "app/model/Localization.h"
#include "app/onboarding/LoopClock.h"
#include "app/onboarding/SceneGeometry.h"
#include "app/ui/ControlAccessibility.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/SnapshotMode.h"
#include "app/viewbase/ViewModelBridge.h"

namespace tovik::onboarding {
namespace {

constexpr double kKey = 96, kSpacing = 48, kPillFrameWidth = 150, kPillFrameHeight = 56, kPillScale = 1.4, kDrop = 8;

// The width is 96 + 48 + 150 = 294 and the height the larger of 102.72 and 56, so the key decides
// it.
QSizeF sceneSize() { return {kKey + kSpacing + kPillFrameWidth, std::max(kKey * 1.07, kPillFrameHeight)}; }

bool isRecording(const DictationState& state) { return state.kind() == DictationState::Kind::recording; }

// Whether going from one pill to the other shows as a change (live bars or a moving shimmer
// replacing themselves do not).
bool differs(const HUDPillMirror::Content& a, const HUDPillMirror::Content& b) {
  if (a.index() != b.index()) return true;
  // get_if gives null for the other alternatives, so two Bars or two Shimmers compare as
  // unchanged. Two messages differ by their text, as when an error gives way to "Отменено".
  const auto* ma = std::get_if<HUDPillMirror::Message>(&a);
  const auto* mb = std::get_if<HUDPillMirror::Message>(&b);
  return ma && mb && ma->text != mb->text;
}

}  // namespace

// An art built during a recording starts with the key already down, without a movement. change_
// starts at 1, which means no fade is under way.
PracticeArt::PracticeArt(app::ViewModelBridge& bridge, QWidget* parent)
    : QWidget(parent), bridge_(bridge), clock_(new LoopClock(this, kPeriod)),
      pressed_(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(),
                                                   isRecording(bridge.viewModel().dictationState.get()) ? 1 : 0,
                                                   [this] { update(); })),
      change_(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 1, [this] { update(); })) {
  ui::installControlAccessibility();
  setAttribute(Qt::WA_TranslucentBackground);
  shown_ = before_ = currentPill();
  connect(&bridge_, &app::ViewModelBridge::dictationStateChanged, this, [this] { dictationStateChanged(); });
  // A repaint is enough here, since paintEvent() fetches the levels and the settings itself.
  connect(&bridge_, &app::ViewModelBridge::audioLevelHistoryChanged, this, qOverload<>(&QWidget::update));
  connect(&bridge_, &app::ViewModelBridge::settingsChanged, this, qOverload<>(&QWidget::update));
}

PracticeArt::~PracticeArt() = default;

KeyCapArt::Face PracticeArt::keyFace(app::HotkeyChoice hotkey) {
  switch (hotkey) {
    case app::HotkeyChoice::fn: return KeyCapArt::Fn{};
    case app::HotkeyChoice::rightOption: return KeyCapArt::Glyph{QStringLiteral("Alt")};
    case app::HotkeyChoice::rightCommand: return KeyCapArt::Glyph{QStringLiteral("Super")};
    case app::HotkeyChoice::rightControl: return KeyCapArt::Glyph{QStringLiteral("Ctrl")};
  }
  // Reached only by a value outside the listed choices; the switch has no default, so compilers
  // can warn when a choice is added.
  return KeyCapArt::Fn{};
}

HUDPillMirror::Content PracticeArt::pill(const DictationState& state, const std::vector<float>& levels,
                                         std::optional<double> t) {
  switch (state.kind()) {
    case DictationState::Kind::recording: return HUDPillMirror::Bars{levels};
    // These three states share one alternative, so passing from one to the next causes no fade and
    // the shimmer runs on.
    case DictationState::Kind::transcribing:
    case DictationState::Kind::cleaning:
    case DictationState::Kind::inserting: return HUDPillMirror::Shimmer{t.value_or(kStaticShimmer)};
    case DictationState::Kind::error: return HUDPillMirror::Message{QString::fromStdString(state.message())};
    case DictationState::Kind::cancelled: return HUDPillMirror::Message{QString::fromStdString(app::tr("Отменено"))};
    case DictationState::Kind::idle: return HUDPillMirror::Idle{};
  }
  return HUDPillMirror::Idle{};
}

HUDPillMirror::Content PracticeArt::currentPill() const {
  const app::AppViewModel& model = bridge_.viewModel();
  return pill(model.dictationState.get(), model.audioLevelHistory.get(), clock_->time());
}

// A shot takes the value the key is heading for, not a point halfway.
double PracticeArt::pressed() const { return ui::snapshotMode(this) ? pressed_->target() : pressed_->value(); }

void PracticeArt::dictationStateChanged() {
  // While hidden, the key jumps to its new position and the pill starts no fade.
  const bool animated = isVisible();
  const double down = isRecording(bridge_.viewModel().dictationState.get()) ? 1 : 0;
  // Compared with the target, not the value: if the key stands at 0.4 on its way to 1 and a second
  // recording signal comes, the movement goes on undisturbed.
  if (down != pressed_->target()) {
    if (animated) {
      pressed_->animate(down, ui::Animation::easeInOut(kChange));
    } else {
      pressed_->set(down);
    }
  }
  HUDPillMirror::Content next = currentPill();
  if (differs(shown_, next) && animated) {
    before_ = shown_;
    // The last fade left the value at 1, so it has to return to 0 before it can run again. A
    // change during a fade also restarts it, from the latest content.
    change_->set(0);
    change_->animate(1, ui::Animation::easeOut(kChange));
  }
  // Stored even without a fade, so the next one starts from the newest levels or shimmer.
  shown_ = std::move(next);
  update();
}

QSize PracticeArt::sizeHint() const {
  const QSizeF scene = sceneSize();
  // The drop counts twice because the scene is centred before it moves down: 8 more below needs 8
  // more above. This gives 294 × 119, from 118.72 rounded up.
  return QSize(static_cast<int>(std::ceil(scene.width())), static_cast<int>(std::ceil(scene.height() + 2 * kDrop)));
}

void PracticeArt::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QSizeF scene = sceneSize();
  const QPointF origin = sceneRect(*this, scene, kDrop).topLeft();

  const app::AppViewModel& model = bridge_.viewModel();
  const KeyCapArt key(keyFace(model.settings.get().keyInUse()), kKey, pressed(), ui::Site::accent);
  key.paint(painter, origin + QPointF(0, (scene.height() - key.frameSize().height()) / 2));

  // The pill, 1.4 times its size about the middle of its 150 × 56 frame.
  // The frame offers the pill 150: a long message is cut to fit it.
  const HUDPillMirror now(currentPill(), kPillFrameWidth);
  const double change = ui::snapshotMode(this) ? 1 : change_->value();
  const HUDPillMirror before(before_, kPillFrameWidth);
  // The capsule's width moves along with the fade: from 40 to 100, a change of 0.25 gives 55.
  const double width = before.size().width() + (now.size().width() - before.size().width()) * change;
  // The origin goes to the middle of the pill's frame, 219 right and 51.36 down in the scene,
  // before scaling, so the pill grows evenly around that point.
  painter.translate(origin + QPointF(kKey + kSpacing + kPillFrameWidth / 2, scene.height() / 2));
  painter.scale(kPillScale, kPillScale);
  const QRectF pillRect(-width / 2, -HUDPillMirror::kHeight / 2, width, HUDPillMirror::kHeight);
  HUDPillMirror::paintCapsule(painter, pillRect);
  // The capsule above is painted at full opacity; only the contents fade. At 0.25 the old one has
  // opacity 0.75 and the new one 0.25.
  if (change < 1) {
    painter.setOpacity(1 - change);
    before.paintContent(painter, pillRect);
  }
  painter.setOpacity(change);
  now.paintContent(painter, pillRect);
}

}  // namespace tovik::onboarding
