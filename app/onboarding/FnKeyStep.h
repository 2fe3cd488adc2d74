#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "app/model/SettingValues.h"
#include "app/onboarding/OnboardingPage.h"
#include "app/ui/Motion.h"
#include "app/ui/PushControl.h"
#include "core/async/Task.h"
#include "core/async/TaskScope.h"

namespace tovik::ui {
class AnimatedValue;
class Fade;
}  // namespace tovik::ui

namespace tovik::onboarding {

class StepLayout;
class KeyChoiceCard;

// The dictation-key page: one card per key the settings' key picker offers (Fn never reaches X,
// so it is not among them); pressing a card sets the key, even the chosen one again. While the
// chosen key is fn and the desktop binds Fn (`fnKeyIsFree` not true, no value counting as
// bound) a card under the row says how to free it; when the user frees it while the page is
// shown, a confirmation takes its place (both 576 × 82, so nothing moves), the window comes to
// the front and 1.2 s later the page moves the window on, if fn is still chosen and free.
//
// The watch is a task of the page while it is shown (never in a shot): it re-reads the Fn state
// every 1.0 s on the clock; only a change from false to true counts as freed here.
//
// Changes of the key and of Fn's state animate over 0.25 s (ease-in-out): a card coming under
// the row fades in, one going is hidden at once while its picture fades out, and the cards'
// selection cross-fades.
class FnKeyStep final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kArtHeight = 118, kContentSpacing = 14, kCardSpacing = 10;
  static constexpr double kPollInterval = 1.0, kConfirmDelay = 1.2, kChange = 0.25;
  static constexpr int kLowerWidth = 576, kLowerHeight = 82;

  // The keys the row offers, in the key picker's order.
  static std::vector<app::HotkeyChoice> choices();
  // fn is chosen and not known to be free.
  static bool fnBusy(app::HotkeyChoice chosen, std::optional<bool> fnKeyIsFree);

  explicit FnKeyStep(const PageContext& context, QWidget* parent = nullptr);
  ~FnKeyStep() override;

  const std::vector<KeyChoiceCard*>& cards() const { return cards_; }
  // The card under the row: the instructions, the confirmation, or none.
  QWidget* instructionsCard() const { return instructions_; }
  QWidget* freedCard() const { return freed_; }
  bool freedHere() const { return freedHere_; }
  bool watching() const { return watch_.has_value() && !watch_->isDone(); }
  StepLayout* layout() const { return layout_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void refresh();
  void showCard(QWidget* card, ui::Fade& fade, bool shown, const std::optional<ui::Animation>& animation);
  void choose(app::HotkeyChoice choice);
  static Task<void> watch(FnKeyStep* page);

  app::ViewModelBridge& bridge_;
  OnboardingEnvironment environment_;
  std::function<void()> onDone_;
  std::vector<KeyChoiceCard*> cards_;
  QWidget* instructions_;
  QWidget* freed_;
  std::unique_ptr<ui::Fade> instructionsFade_;
  std::unique_ptr<ui::Fade> freedFade_;
  QWidget* lower_;
  StepLayout* layout_;
  bool freedHere_ = false;
  TaskScope scope_;
  std::optional<TaskHandle> watch_;
};

// One key of the row: its title (13-pt medium, Site.fg) over "Без настройки системы" (11.5 pt,
// Site.muted), 185 wide, 9 pt above and below, on a radius-12 card: Site.surface2 with a 1.5-pt
// Site.fg border when chosen, Site.surface with a 1-pt Site.line border otherwise. The whole card
// takes clicks; read out as a button named by its title.
class KeyChoiceCard final : public ui::PushControl {
  Q_OBJECT

 public:
  static constexpr double kWidth = 185, kPadY = 9, kSpacing = 3, kRadius = 12;

  KeyChoiceCard(app::HotkeyChoice choice, QWidget* parent = nullptr);

  ~KeyChoiceCard() override;

  app::HotkeyChoice choice() const { return choice_; }
  bool isSelected() const { return selected_; }
  // Selects the card with `animation` (the fill and the border cross-fade), or at once.
  void setSelected(bool selected, const std::optional<ui::Animation>& animation = std::nullopt);
  // How selected the card is drawn now: 0 … 1.
  double selection() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  QPainterPath hitShape() const override;

 private:
  app::HotkeyChoice choice_;
  bool selected_ = false;
  std::unique_ptr<ui::AnimatedValue> selection_;
};

}  // namespace tovik::onboarding
