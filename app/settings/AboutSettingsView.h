#pragma once

#include <QPointer>

#include "app/settings/AboutLinks.h"
#include "app/settings/AboutServices.h"
#include "app/settings/SettingsSection.h"
#include "core/async/Observable.h"

namespace tovik::app {
class AppViewModel;
class ViewModelBridge;
}  // namespace tovik::app
namespace tovik::ui {
class Button;
class RevealBox;
class SettingRow;
}  // namespace tovik::ui

namespace tovik::settings {

class ConfirmationDialog;
class DisclosureButton;
class IdentityBlock;
class PageColumn;
class SpeechModelRow;
class SupportSection;
class UninstallConfirmSheet;
class UsageStatisticsCard;

// The about page: who made the program, the speech model, updates, support, the privacy
// promises with the usage statistics and the deletion of the history and caches, the
// acknowledgements behind a disclosure, and the uninstall behind its sheet. It keeps no
// application state of its own: the two questions and the disclosure are view state that
// starts closed each time the page is made. `showsAcknowledgements` and `showsUsageDetails`
// pin those open (the pictures of the page). The acknowledgements fade in and out with
// Theme::quickSpring as the chevron turns, and the uninstall row below moves with them.
class AboutSettingsView final : public SettingsPage {
  Q_OBJECT

 public:
  AboutSettingsView(app::ViewModelBridge& bridge, AboutServices services, AboutLinks links = AboutLinks::fromBuild(),
                    bool showsAcknowledgements = false, bool showsUsageDetails = false, QWidget* parent = nullptr);
  ~AboutSettingsView() override;

  IdentityBlock* identity() const { return identity_; }
  SpeechModelRow* modelRow() const { return modelRow_; }
  ui::SettingRow* versionRow() const { return versionRow_; }
  ui::Button* updateButton() const { return updateButton_; }
  SupportSection* support() const { return support_; }
  UsageStatisticsCard* usageCard() const { return usageCard_; }  // null without a statistics service
  ui::Button* deleteHistoryButton() const { return deleteHistory_; }
  DisclosureButton* acknowledgementsDisclosure() const { return disclosure_; }
  // Whether the acknowledgements are open (or opening); they may still be fading out when not.
  bool acknowledgementsShown() const;
  ui::RevealBox* acknowledgementsBox() const { return acknowledgementsBox_; }
  ui::Button* uninstallButton() const { return uninstall_; }
  UninstallConfirmSheet* uninstallSheet() const;
  ConfirmationDialog* deleteDialog() const;

  // The version row's subtitle for the updater's state: checking off in this build (no update
  // feed), an update waiting, or how the program checks by itself.
  static QString updatesSubtitle(bool checks, bool hasPendingUpdate, const std::string& updateHost);

 private:
  QWidget* makeUpdates();
  QWidget* makePrivacy();
  QWidget* makeTail();
  void followUpdater();
  void toggleAcknowledgements();
  void askDeleteHistory();
  void showUninstallSheet();
  void closeUninstallSheet();

  app::ViewModelBridge& bridge_;
  app::AppViewModel& model_;
  AboutServices services_;
  AboutLinks links_;
  const bool showsAcknowledgements_;
  const bool showsUsageDetails_;
  bool acknowledgementsOpen_ = false;
  IdentityBlock* identity_ = nullptr;
  SpeechModelRow* modelRow_ = nullptr;
  ui::SettingRow* versionRow_ = nullptr;
  ui::Button* updateButton_ = nullptr;
  SupportSection* support_ = nullptr;
  UsageStatisticsCard* usageCard_ = nullptr;
  ui::Button* deleteHistory_ = nullptr;
  PageColumn* tail_ = nullptr;
  DisclosureButton* disclosure_ = nullptr;
  ui::RevealBox* acknowledgementsBox_ = nullptr;
  ui::Button* uninstall_ = nullptr;
  QPointer<UninstallConfirmSheet> sheet_;
  QPointer<ConfirmationDialog> deleteDialog_;
  Subscription canCheck_;
  Subscription pending_;
};

}  // namespace tovik::settings
