#pragma once

#include <QString>

#include <utility>
#include <vector>

#include "app/model/AppSettings.h"
#include "app/model/InterfaceLanguage.h"
#include "app/model/ViewRows.h"
#include "app/settings/SettingsSection.h"
#include "app/settings/SettingsView.h"
#include "app/ui/Dropdown.h"
#include "app/ui/SegmentedPicker.h"

namespace tovik::app {
class AppViewModel;
class ViewModelBridge;
}  // namespace tovik::app
namespace tovik::ui {
class SettingRow;
class Toggle;
}  // namespace tovik::ui

namespace tovik::settings {

class PermissionsSection;
class ShortcutBadge;

// The general page: the dictation key and how it is used, the paste-last shortcut, the
// microphone, the permissions, the languages, the theme and the behaviour switches. A view over
// the application state: every control shows a field of AppViewModel::settings and writes it
// (a copy with that field changed: an equal value writes nothing); the interface language goes
// through setInterfaceLanguage. It observes only what it shows, through the bridge, and
// updates its rows in place; the key check and the restart hints show while their state holds.
// The key shown is the one in use (a stored fn is the default key here, so no Fn note exists).
class GeneralSettingsView final : public SettingsPage {
  Q_OBJECT

 public:
  GeneralSettingsView(app::ViewModelBridge& bridge, const SettingsEnvironment& environment, QWidget* parent = nullptr);
  ~GeneralSettingsView() override;

  // The microphone entries: the machine's own (only where the sound server reports one), the
  // system's, each connected device by name, and last the stored device when no connected one
  // has its uid (unplugged: it stays listed and selected until the backend moves the setting
  // back). A connected one with the stored uid is the one selected, whatever name was stored.
  static std::vector<std::pair<app::MicrophoneSetting, QString>> microphoneItems(
      const app::MicrophoneSetting& stored, const std::vector<app::MicrophoneOption>& microphones, bool builtIn);
  static QString microphoneNote(const app::MicrophoneSetting& setting);
  // The widest a device's name shows in the microphone control (the menu shows it whole), so
  // that the row keeps room for its title and note.
  static constexpr double kMicrophoneTitleWidth = 200;
  // The keys offered: every choice but fn, which never reaches X.
  static std::vector<std::pair<app::HotkeyChoice, QString>> keyItems();

  // The parts, for tests and the window's callers.
  ui::SegmentedPicker<app::HotkeyChoice>* keyPicker() const { return keyPicker_; }
  ui::SegmentedPicker<app::ActivationMode>* modePicker() const { return modePicker_; }
  ui::SegmentedPicker<app::AppTheme>* themePicker() const { return themePicker_; }
  ui::TovikDropdown<app::MicrophoneSetting>* microphoneDropdown() const { return microphone_; }
  ui::TovikMultiDropdown<DictationLanguage>* languagesDropdown() const { return languages_; }
  ui::TovikDropdown<app::InterfaceLanguage>* interfaceDropdown() const { return interface_; }
  ui::Toggle* toggle(const QString& title) const;
  ui::SettingRow* keyRow() const { return keyRow_; }
  ui::SettingRow* modeRow() const { return modeRow_; }
  ui::SettingRow* microphoneRow() const { return microphoneRow_; }
  ShortcutBadge* shortcutBadge() const { return badge_; }
  DividedRow* keyCheck() const { return keyCheck_; }
  DividedRow* hotkeyRestart() const { return hotkeyRestart_; }
  DividedRow* languageRestart() const { return languageRestart_; }
  PermissionsSection* permissions() const { return permissions_; }

 private:
  struct ToggleRow {
    QString title;
    bool app::AppSettings::*field;
    ui::Toggle* toggle;
  };

  SettingsSection* keySection();
  SettingsSection* recordingSection();
  SettingsSection* languageSection();
  SettingsSection* appearanceSection();
  SettingsSection* behaviourSection();

  // Writes a copy of the settings with `change` applied.
  template <class Change>
  void write(Change change);
  void followSettings();
  // The entry the microphone control marks (a connected device by its uid, under its name now).
  app::MicrophoneSetting shownMicrophone() const;
  void followMicrophones();
  void followKeyCheck();
  void followHotkeyRestart();
  void followInterfaceLanguage();

  app::ViewModelBridge& bridge_;
  app::AppViewModel& model_;
  SettingsEnvironment environment_;

  ui::SegmentedPicker<app::HotkeyChoice>* keyPicker_ = nullptr;
  ui::SegmentedPicker<app::ActivationMode>* modePicker_ = nullptr;
  ui::SegmentedPicker<app::AppTheme>* themePicker_ = nullptr;
  ui::TovikDropdown<app::MicrophoneSetting>* microphone_ = nullptr;
  ui::TovikMultiDropdown<DictationLanguage>* languages_ = nullptr;
  ui::TovikDropdown<app::InterfaceLanguage>* interface_ = nullptr;
  ui::Toggle* pasteLast_ = nullptr;
  ShortcutBadge* badge_ = nullptr;
  ui::SettingRow* keyRow_ = nullptr;
  ui::SettingRow* modeRow_ = nullptr;
  ui::SettingRow* microphoneRow_ = nullptr;
  DividedRow* keyCheck_ = nullptr;
  DividedRow* hotkeyRestart_ = nullptr;
  DividedRow* languageRestart_ = nullptr;
  PermissionsSection* permissions_ = nullptr;
  std::vector<ToggleRow> toggles_;
};

}  // namespace tovik::settings
