#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

#include "app/ui/PushControl.h"
#include "app/ui/TovikIconCatalog.h"

namespace tovik {
class Defaults;
}
namespace tovik::app {
class ViewModelBridge;
struct AppSettings;
}  // namespace tovik::app
namespace tovik::ui {
class AnimatedValue;
class TextLabel;
class TovikIcon;
}  // namespace tovik::ui

namespace tovik::onboarding {

class ImproveArt;
class MarkedTitle;
class StepLayout;

// One answer of the usage-statistics question as a card (236 wide, radius 12): a check circle
// (filled when chosen), the title over its detail, and the answer's icon at the end. Chosen:
// Site.surface2 with a 1.5-pt Site.fg border; otherwise Site.surface with a 1-pt Site.line
// border; a change of choice eases over 0.2 s (ease-in-out) while shown. A radio button for
// accessibility, named by its title and detail, checked while chosen; a click or Space chooses it.
class AnswerCard final : public ui::PushControl {
  Q_OBJECT

 public:
  static constexpr double kWidth = 236, kRadius = 12, kInsetX = 14, kInsetY = 11, kSpacing = 10;
  static constexpr double kCheckSize = 20, kIconSize = 17, kChange = 0.2;

  AnswerCard(ui::TovikIconName icon, const QString& title, const QString& detail, QWidget* parent = nullptr);
  ~AnswerCard() override;

  void setChosen(bool chosen);
  bool isChosen() const { return isChecked(); }
  ui::TextLabel* titleLabel() const { return title_; }
  ui::TextLabel* detailLabel() const { return detail_; }
  // The look as drawn now: the border's colour and width and the fill.
  QColor borderColor() const;
  double borderWidth() const;
  QColor fillColor() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void checkStateSet() override;
  void nextCheckState() override {}

 private:
  void restyle();
  // How far the look has gone to the chosen one (0…1); a shot draws where it is going.
  double chosenAmount() const;

  ui::TovikIcon* check_;
  ui::TextLabel* title_;
  ui::TextLabel* detail_;
  ui::TovikIcon* icon_;
  std::unique_ptr<ui::AnimatedValue> chosen_;
};

// The privacy promise above the answers: the lock on a soft success tile and the sentence,
// 484 wide, on Site.surface with a success-tinted border.
class PrivacyCard final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kWidth = 484, kRadius = 12, kInsetX = 14, kInsetY = 11, kSpacing = 12;
  static constexpr double kTile = 36, kTileRadius = 10, kLock = 20;

  explicit PrivacyCard(QWidget* parent = nullptr);
  ui::TextLabel* textLabel() const { return text_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  double textWidth() const;
  ui::TovikIcon* lock_;
  ui::TextLabel* text_;
};

// The first-run page that asks whether the anonymous usage statistics may be sent. The answer
// "yes" is preselected: the first showing with the question unanswered answers yes at once
// (the setting switches sharing on). Once answered, the page shows the stored answer, the
// sharing setting. Each card press stores its answer at once. Nothing is stored in a shot.
class ImproveStep final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kArtHeight = 226, kSpacing = 14, kCardSpacing = 12;
  static const std::vector<double> kBarHeights;

  // `defaults`: the domain the answer's flag is kept in (the program's RunProfile::defaults(),
  // the one the application state writes).
  ImproveStep(app::ViewModelBridge& bridge, Defaults& defaults, QWidget* parent = nullptr);

  // Whether the question has been answered: the flag is the Boolean true (anything else, a
  // text included, counts as unanswered).
  static bool choiceMade(const Defaults& defaults);
  // The answer shown when the page is made: the stored sharing setting once answered, else yes.
  static bool initialChoice(bool answered, const app::AppSettings& settings);
  // The page title with the brand mark before "Tovik".
  static QString title();

  bool choice() const { return choice_; }
  StepLayout* stepLayout() const { return layout_; }
  MarkedTitle* titleView() const { return title_; }
  AnswerCard* yesCard() const { return yes_; }
  AnswerCard* noCard() const { return no_; }
  PrivacyCard* privacyCard() const { return privacy_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void choose(bool share);
  void showChoice();

  app::ViewModelBridge& bridge_;
  Defaults& defaults_;
  bool choice_;
  StepLayout* layout_;
  MarkedTitle* title_;
  ImproveArt* art_;
  PrivacyCard* privacy_;
  AnswerCard* yes_;
  AnswerCard* no_;
};

}  // namespace tovik::onboarding
