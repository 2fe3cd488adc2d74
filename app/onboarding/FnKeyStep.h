#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/SettingValues.h"
#include "app/onboarding/OnboardingPage.h"
#include "app/ui/Motion.h"
#include "app/ui/PushControl.h"

namespace tovik::ui {
class AnimatedValue;
}  // namespace tovik::ui

namespace tovik::onboarding {

class StepLayout;
class KeyChoiceCard;

// The dictation-key page: one card per key the settings' key picker offers (Fn never reaches X,
// so it is not among them, and there is no Fn key to free); pressing a card sets the key, even
// the chosen one again. The card of the key in use is the selected one. A change of the key
// cross-fades the cards' selection over 0.25 s (ease-in-out).
class FnKeyStep final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kArtHeight = 118, kCardSpacing = 10, kChange = 0.25;

  // The keys the row offers, in the key picker's order.
  static std::vector<app::HotkeyChoice> choices();
  // The line under a card's title, what choosing the key means here: "Рекомендуем" for the
  // default key, which does nothing on its own anywhere; for right Alt, that layouts making it
  // AltGr are not for it; for right Super, that its lone press no longer opens the launcher (the
  // program taps Ctrl while an Alt or Super key is held, so its release is never a lone press).
  static std::string subtitle(app::HotkeyChoice choice);

  explicit FnKeyStep(const PageContext& context, QWidget* parent = nullptr);
  ~FnKeyStep() override;

  const std::vector<KeyChoiceCard*>& cards() const { return cards_; }
  StepLayout* layout() const { return layout_; }

 private:
  void refresh();
  void choose(app::HotkeyChoice choice);

  app::ViewModelBridge& bridge_;
  std::vector<KeyChoiceCard*> cards_;
  StepLayout* layout_;
};

// One key of the row: its title (13-pt medium, Site.fg) over its subtitle (11.5 pt, Site.muted),
// 185 wide, 9 pt above and below, on a radius-12 card: Site.surface2 with a 1.5-pt Site.fg
// border when chosen, Site.surface with a 1-pt Site.line border otherwise. The whole card takes
// clicks; read out as a button named by its title, its subtitle as the description.
class KeyChoiceCard final : public ui::PushControl {
  Q_OBJECT

 public:
  static constexpr double kWidth = 185, kPadY = 9, kSpacing = 3, kRadius = 12;

  KeyChoiceCard(app::HotkeyChoice choice, QWidget* parent = nullptr);

  ~KeyChoiceCard() override;

  app::HotkeyChoice choice() const { return choice_; }
  const QString& subtitle() const { return subtitle_; }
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
  QString subtitle_;
  bool selected_ = false;
  std::unique_ptr<ui::AnimatedValue> selection_;
};

}  // namespace tovik::onboarding
