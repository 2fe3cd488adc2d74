#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <string>

#include "app/viewbase/ConfirmationDialog.h"
#include "app/settings/SettingsSection.h"
#include "app/settings/SettingsView.h"
#include "core/async/Observable.h"
#include "core/insights/InsightsSummary.h"
#include "core/text/TextKey.h"

class QVBoxLayout;

namespace tovik {
class InsightsService;
}
namespace tovik::app {
class ViewModelBridge;
}
namespace tovik::ui {
class AnimatedValue;
class Button;
class TextLabel;
}  // namespace tovik::ui

namespace tovik::settings {

class ActivityCard;
class BreakdownCard;
class StatTiles;

// The statistics page: how much the user has dictated and how fast, from the day records of the
// service it is given. It derives the summary again at the clock's now on every change of the
// service's revision, and on a settings change while empty (nothing is cached), and shows either the empty card or the tiles and cards;
// below, the privacy footer with the reset button, disabled at half opacity while there is
// nothing to reset. The reset, once confirmed, empties the page's own service.
class InsightsSettingsView final : public SettingsPage {
  Q_OBJECT

 public:
  InsightsSettingsView(app::ViewModelBridge& bridge, InsightsService& service, const SettingsEnvironment& environment,
                       QWidget* parent = nullptr);
  ~InsightsSettingsView() override;

  const InsightsSummary& summary() const { return summary_; }
  // How many times the summary was derived.
  int derivations() const { return derivations_; }

  // The parts, for tests: null while not shown.
  StatTiles* tiles() const { return tiles_; }
  ActivityCard* activity() const { return activity_; }
  BreakdownCard* breakdown() const { return breakdown_; }
  QWidget* emptyCard() const { return emptyCard_; }
  ui::TextLabel* emptyHint() const { return hint_; }
  ui::Button* resetButton() const { return reset_; }
  // The open reset confirmation, if any.
  ConfirmationDialog* confirmation() const { return confirmation_; }

  // The catalogue's lookup in the interface language, for the rules of core/insights.
  static Translate catalogueTranslate();

 private:
  void refresh();
  void showEmpty();
  void showSummary();
  void clearBody();
  void followSettings();
  void askReset();
  // The body's fade-in, from its animated value.
  void applyBodyOpacity();
  QWidget* footer();

  app::ViewModelBridge& bridge_;
  InsightsService& service_;
  SettingsEnvironment environment_;
  std::string locale_;
  Translate translate_;
  InsightsSummary summary_;
  int derivations_ = 0;

  QWidget* body_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
  StatTiles* tiles_ = nullptr;
  ActivityCard* activity_ = nullptr;
  BreakdownCard* breakdown_ = nullptr;
  QWidget* emptyCard_ = nullptr;
  ui::TextLabel* hint_ = nullptr;
  ui::Button* reset_ = nullptr;
  QPointer<ConfirmationDialog> confirmation_;
  // A confirmed reset shows the empty page in a spring: the body fades in, the button fades to
  // half strength.
  bool animateNextRefresh_ = false;
  std::unique_ptr<ui::AnimatedValue> bodyOpacity_;
  Subscription revision_;
};

}  // namespace tovik::settings
