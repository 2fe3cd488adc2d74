/*
 * Draws a looping scene as a function of time. On each paint, frame() turns the clock's loop time
 * into opacities, bar levels and a character count, and paintEvent() hands these to the key, text
 * window and pill painters. No animation state is carried between paints, so a frame can be
 * computed for any time on its own. The part positions all derive from sceneOrigin() and therefore
 * move together.
 */
#include "app/onboarding/WelcomeArt.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/model/Localization.h"
#include "app/onboarding/KeyCapArt.h"
#include "app/onboarding/LoopClock.h"
#include "app/onboarding/SceneGeometry.h"
#include "app/onboarding/MockTextWindow.h"
#include "app/ui/ControlAccessibility.h"
#include "app/ui/OnboardingStyle.h"
#include "core/unicode/Unicode.h"

namespace tovik::onboarding {
namespace {

constexpr double kKey = 96, kSpacing = 44, kColumnSpacing = 26, kPillFrame = 48, kDrop = 8;
constexpr double kStaticLevelsTime = 2.1;

// 96 + 44 + 340 = 480 wide, and 112 + 26 + 48 = 186 high.
QSizeF sceneSize() {
  const double height = MockTextWindow::kSize.height() + kColumnSpacing + kPillFrame;
  return {kKey + kSpacing + MockTextWindow::kSize.width(), height};
}

QString fromUnicode(const unicode::UnicodeString& text) {
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace

WelcomeArt::Sentence::Sentence(const QString& text) : text_(text) {
  const unicode::UnicodeString units(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::int32_t>(text.size()));
  boundaries_ = unicode::graphemeBoundaries(units);
}

// boundaries_ has one entry more than there are characters, so n = length() is a valid index and
// yields the whole text. An emoji of two UTF-16 units is taken whole or not at all.
QString WelcomeArt::Sentence::prefix(int characters) const {
  const int n = std::clamp(characters, 0, length());
  return text_.left(boundaries_[static_cast<std::size_t>(n)]);
}

WelcomeArt::WelcomeArt(QWidget* parent)
    : QWidget(parent), clock_(new LoopClock(this, kPeriod)),
      sentence_(fromUnicode(unicode::fromUtf8(app::tr("Сделай рефакторинг useEffect и закоммить в main")))) {
  ui::installControlAccessibility();
  setAttribute(Qt::WA_TranslucentBackground);
}

WelcomeArt::~WelcomeArt() = default;

void WelcomeArt::setKey(KeyCapArt::Face key) {
  key_ = std::move(key);
  update();
}

std::array<float, HUDPillMirror::kBarCount> WelcomeArt::levels(double t) {
  std::array<float, HUDPillMirror::kBarCount> out{};
  for (int i = 0; i < HUDPillMirror::kBarCount; ++i) {
    // Bar i has the phase bar i + 1 had 0.09 s earlier (0.45 / 5), which makes the wave run
    // leftwards. The last factor below stays within 0.1 and 1, so a level never exceeds 0.25 +
    // 0.65 = 0.9.
    const double b = 5 * t - 0.45 * (12 - i);
    out[static_cast<std::size_t>(i)] =
        static_cast<float>(0.25 + 0.65 * std::abs(std::sin(1.3 * b)) * (0.55 + 0.45 * std::sin(0.37 * b)));
  }
  return out;
}

WelcomeArt::Frame WelcomeArt::frame(std::optional<double> time, int sentenceLength) {
  const auto bars = [](double t) {
    const auto l = levels(t);
    return HUDPillMirror::Bars{{l.begin(), l.end()}};
  };
  // A still that tells the whole story at once: key down, pill visible and sentence complete, a
  // combination the running loop never reaches.
  if (!time) return {1, 1, bars(kStaticLevelsTime), sentenceLength, 1, 1};
  const double t = *time;
  Frame f{};
  // A rise multiplied by one minus a later fall: the value is held at 1 between the two ramps and
  // is 0 outside them.
  f.key = smoothStep(0.8, 1.0, t) * (1 - smoothStep(3.4, 3.6, t));
  f.pill = smoothStep(0.9, 1.2, t) * (1 - smoothStep(4.4, 4.7, t));
  if (t < 3.6) {
    f.content = bars(t);
  } else {
    f.content = HUDPillMirror::Shimmer{t};
  }
  // Typing takes 1.4 s: for 50 characters, t = 5.2 gives 0.5 and so 25. The count then stays full
  // until the loop restarts, which goes unseen because the text has faded by 7.8.
  f.characters = static_cast<int>(std::round(std::clamp((t - 4.5) / 1.4, 0.0, 1.0) * sentenceLength));
  f.textOpacity = 1 - smoothStep(7.3, 7.8, t);
  const bool typing = 4.5 < t && t < 5.9;
  // Steady while typing, otherwise blinking every 1.1 s; the -0.2 threshold keeps it lit for
  // slightly more than half of each blink.
  f.caret = typing || std::sin(2 * std::numbers::pi * t / 1.1) > -0.2 ? 1 : 0;
  return f;
}

QPointF WelcomeArt::sceneOrigin() const {
  const QSizeF scene = sceneSize();
  return sceneRect(*this, scene, kDrop).topLeft();
}

QRectF WelcomeArt::keyRect() const {
  const QSizeF key(kKey, kKey * 1.07);
  return QRectF(sceneOrigin() + QPointF(0, (sceneSize().height() - key.height()) / 2), key);
}

QRectF WelcomeArt::windowRect() const { return QRectF(sceneOrigin() + QPointF(kKey + kSpacing, 0), MockTextWindow::kSize); }

QPointF WelcomeArt::pillCentre() const {
  const QRectF window = windowRect();
  return {window.center().x(), window.bottom() + kColumnSpacing + kPillFrame / 2};
}

QSize WelcomeArt::sizeHint() const {
  const QSizeF scene = sceneSize();
  // Centring puts the scene 8 down and the drop adds 8 more, so a height of 186 + 16 = 202 just
  // contains its bottom edge.
  return QSize(static_cast<int>(std::ceil(scene.width())), static_cast<int>(std::ceil(scene.height() + 2 * kDrop)));
}

void WelcomeArt::paintEvent(QPaintEvent*) {
  const Frame f = frame(clock_->time(), sentence_.length());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  KeyCapArt(key_, kKey, f.key, ui::Site::accent).paint(painter, keyRect().topLeft());
  MockTextWindow(sentence_.prefix(f.characters), f.textOpacity, f.caret).paint(painter, windowRect().topLeft());
  if (f.pill > 0) {
    const HUDPillMirror pill(f.content);
    painter.save();
    painter.setOpacity(f.pill);
    // The origin moves to the pill's centre before scaling, so the pill grows evenly around that
    // point.
    painter.translate(pillCentre());
    painter.scale(kPillScale, kPillScale);
    pill.paint(painter, QPointF(-pill.size().width() / 2, -pill.size().height() / 2));
    painter.restore();
  }
}

}  // namespace tovik::onboarding
