#pragma once

#include <QObject>

#include <optional>

class QWidget;

namespace tovik::ui {

enum class Appearance { light, dark };

// The user's theme setting as the interface sees it; the shell maps its settings onto it.
enum class AppearanceChoice { system, light, dark };

// The process's appearance: the application's choice and what the desktop reports (its colour
// scheme and whether animations are wanted). A widget's own appearance is the nearest override
// up its parents, else the choice, else the system's (see effectiveAppearance).
//
// Every change that alters the application's appearance repaints every window with the same
// widgets and sets the token palette on the application, so stock widgets match.
// Lives on the GUI thread.
class AppearanceState final : public QObject {
  Q_OBJECT

 public:
  static AppearanceState& shared();

  AppearanceChoice choice() const { return choice_; }
  void setChoice(AppearanceChoice choice);

  Appearance systemAppearance() const { return system_; }
  void setSystemAppearance(Appearance appearance);

  bool systemReduceMotion() const { return systemReduceMotion_; }
  void setSystemReduceMotion(bool reduce);

  // The choice, or the system's appearance when the choice is `system`.
  Appearance application() const;

  // Sets the application's token palette for the current appearance; the shell calls it once
  // the QApplication exists (later changes set it themselves).
  void installPalette();

 signals:
  void appearanceChanged(tovik::ui::Appearance application);
  void reduceMotionChanged(bool reduce);

 private:
  void applicationMaybeChanged(Appearance before);

  AppearanceChoice choice_ = AppearanceChoice::system;
  Appearance system_ = Appearance::light;
  bool systemReduceMotion_ = false;
};

// The appearance `widget` paints in.
Appearance effectiveAppearance(const QWidget* widget);
// Pins `widget` and everything inside it to one appearance (the always-dark first-run window);
// nullopt makes it follow its parent again.
void setAppearanceOverride(QWidget* widget, std::optional<Appearance> appearance);

// Whether `widget` should drop movement: the nearest override, else the system's setting.
bool reduceMotion(const QWidget* widget);
void setReduceMotionOverride(QWidget* widget, std::optional<bool> reduce);

}  // namespace tovik::ui
