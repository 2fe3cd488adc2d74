#pragma once

#include <QString>
#include <QWidget>

#include "app/onboarding/OnboardingPage.h"
#include "app/ui/TovikIconCatalog.h"

namespace tovik::app {
class ViewModelBridge;
}

namespace tovik::onboarding {

class StepLayout;
class WelcomeArt;

// The first page: the dictation scene pressing the chosen key, a greeting, one sentence on how
// dictation works with that key (both follow the settings while shown), and three chips naming
// what the program is good at.
class WelcomeStep final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kArtHeight = 292, kChipSpacing = 10;

  explicit WelcomeStep(app::ViewModelBridge& bridge, QWidget* parent = nullptr);

  // "Удерживайте <key>, говорите, отпустите — текст появится там, где курсор.", localised.
  static QString subtitle(const app::ViewModelBridge& bridge);

  StepLayout* layout() const { return layout_; }
  WelcomeArt* art() const { return art_; }

 private:
  app::ViewModelBridge& bridge_;
  WelcomeArt* art_;
  StepLayout* layout_;
};

// A chip of the welcome page: a 14-pt icon in Site.fg2, 6 pt, a 12-pt medium label in Site.fg,
// padded 12 by 7 on a Site.surface capsule with a 1-pt Site.line border. The label is read out.
class WelcomeChip final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kIcon = 14, kSpacing = 6, kPadX = 12, kPadY = 7;

  WelcomeChip(ui::TovikIconName icon, const QString& label, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* icon_;
  QWidget* label_;
};

}  // namespace tovik::onboarding
