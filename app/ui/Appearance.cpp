/*
 * Decides whether a widget paints light or dark and whether it drops movement. A value pinned on
 * the widget or inherited from above it wins; otherwise the process-wide AppearanceState answers.
 * Setters there compare the outcome before and after, and on a real change update the palette,
 * repaint the windows and then emit the signal.
 */
#include "app/ui/Appearance.h"

#include <QApplication>
#include <QWidget>

#include "app/ui/InheritedFlags.h"
#include "app/ui/Theme.h"

namespace tovik::ui {
namespace {

constexpr const char* kAppearanceKey = "tovikAppearance";
constexpr const char* kReduceMotionKey = "tovikReduceMotion";

void repaintAllWindows() {
  for (QWidget* window : QApplication::topLevelWidgets()) repaintTree(window);
}

}  // namespace

AppearanceState& AppearanceState::shared() {
  static AppearanceState state;
  return state;
}

Appearance AppearanceState::application() const {
  switch (choice_) {
    case AppearanceChoice::light: return Appearance::light;
    case AppearanceChoice::dark: return Appearance::dark;
    case AppearanceChoice::system: break;
  }
  return system_;
}

void AppearanceState::installPalette() { QApplication::setPalette(tokenPalette(application())); }

void AppearanceState::setChoice(AppearanceChoice choice) {
  // Taken before the member changes, since application() reads it. With a dark system, going from
  // `system` to `dark` leaves the result dark, so nothing is repainted or emitted.
  Appearance before = application();
  choice_ = choice;
  applicationMaybeChanged(before);
}

void AppearanceState::setSystemAppearance(Appearance appearance) {
  Appearance before = application();
  system_ = appearance;
  applicationMaybeChanged(before);
}

void AppearanceState::setSystemReduceMotion(bool reduce) {
  if (reduce == systemReduceMotion_) return;
  systemReduceMotion_ = reduce;
  // State may be set before the QApplication exists; then there is nothing to repaint, but the
  // value is kept and the signal still goes out.
  if (qApp) repaintAllWindows();
  emit reduceMotionChanged(reduce);
}

void AppearanceState::applicationMaybeChanged(Appearance before) {
  Appearance now = application();
  if (now == before) return;
  if (qApp) {
    // Palette first, signal last, so listeners already find the new palette in place.
    QApplication::setPalette(tokenPalette(now));
    repaintAllWindows();
  }
  emit appearanceChanged(now);
}

Appearance effectiveAppearance(const QWidget* widget) {
  if (auto pinned = inheritedValue(widget, kAppearanceKey)) return static_cast<Appearance>(pinned->toInt());
  return AppearanceState::shared().application();
}

void setAppearanceOverride(QWidget* widget, std::optional<Appearance> appearance) {
  // The palette keeps stock widgets inside the pinned tree in step with the tokens.
  widget->setPalette(appearance ? tokenPalette(*appearance) : QPalette());
  // Stored as an int, which effectiveAppearance casts back; nullopt clears the entry.
  setInheritedValue(widget, kAppearanceKey,
                    appearance ? std::optional<QVariant>(static_cast<int>(*appearance)) : std::nullopt);
}

bool reduceMotion(const QWidget* widget) {
  if (auto value = inheritedValue(widget, kReduceMotionKey)) return value->toBool();
  return AppearanceState::shared().systemReduceMotion();
}

void setReduceMotionOverride(QWidget* widget, std::optional<bool> reduce) {
  // Tests whether a value is given, not what it is: an override of false is stored and keeps
  // movement on even when the system asks for less.
  setInheritedValue(widget, kReduceMotionKey, reduce ? std::optional<QVariant>(*reduce) : std::nullopt);
}

}  // namespace tovik::ui
