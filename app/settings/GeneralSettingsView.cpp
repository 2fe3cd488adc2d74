/*
 * Builds the general settings page and keeps its widgets in step with the application state. The
 * section methods create the rows from the current state and give most controls a callback that
 * goes through write(), which stores an edited copy of the settings. In the other direction the
 * bridge's signals call the follow methods, which push the state into the existing widgets. The
 * follow methods dereference widgets that the section methods create, so every section has to be
 * built before the first follow call.
 */
#include "app/settings/GeneralSettingsView.h"

#include <QHBoxLayout>

#include <algorithm>

#include "app/model/AppViewModel.h"
#include "app/model/MicrophoneNames.h"
#include "app/settings/GeneralRows.h"
#include "app/settings/HotkeyKeyCheckRow.h"
#include "app/settings/PageHeader.h"
#include "app/settings/PermissionsSection.h"
#include "app/settings/SettingsText.h"
#include "app/ui/SettingRow.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Toggle.h"
#include "app/viewbase/ViewModelBridge.h"
#include "system/hotkey/GlobalShortcut.h"

namespace tovik::settings {

using app::ActivationMode;
using app::AppSettings;
using app::AppTheme;
using app::HotkeyChoice;
using app::InterfaceLanguage;
using app::MicrophoneSetting;

namespace {

// The app functions used here return std::string in UTF-8, which is the encoding fromStdString
// expects.
QString text(const std::string& value) { return QString::fromStdString(value); }

// The name of a recognition language in that language, the same in every interface language.
QString nativeName(DictationLanguage language) {
  // The automatic value has no name of its own and falls through to the empty string. With no
  // default label, a compiler can warn when a new language is not handled here.
  switch (language) {
    case DictationLanguage::en: return QStringLiteral("English");
    case DictationLanguage::es: return QStringLiteral("Español");
    case DictationLanguage::de: return QStringLiteral("Deutsch");
    case DictationLanguage::fr: return QStringLiteral("Français");
    case DictationLanguage::pt: return QStringLiteral("Português");
    case DictationLanguage::ru: return QStringLiteral("Русский");
    case DictationLanguage::automatic: break;
  }
  return {};
}

// A control named by its row's title, as assistive technology reads it.
template <class Control>
Control* named(Control* control, const QString& title) {
  // Returns the same pointer with its concrete type, so a control can be created, named and
  // assigned to its member in one expression.
  control->setAccessibleName(title);
  return control;
}

}  // namespace

GeneralSettingsView::GeneralSettingsView(app::ViewModelBridge& bridge, const SettingsEnvironment& environment,
                                         QWidget* parent)
    : SettingsPage(parent), bridge_(bridge), model_(bridge.viewModel()), environment_(environment) {
  setObjectName(QStringLiteral("general"));
  addPart(new PageHeader(qtr("Основное"), qtr("Как вызывать диктовку и как Tovik себя ведёт.")));
  addSection(keySection());
  addSection(recordingSection());
  permissions_ = new PermissionsSection(bridge_);
  addSection(permissions_);
  addSection(languageSection());
  addSection(appearanceSection());
  addSection(behaviourSection());

  // The signals report later changes only, so each follow method also runs once here. This sets
  // what the sections leave open, such as whether the optional rows show.
  followSettings();
  followMicrophones();
  followKeyCheck();
  followHotkeyRestart();
  followInterfaceLanguage();
  // A settings change also refreshes the microphones, because both the list and the marked entry
  // depend on the stored microphone. An unplugged device, for instance, is listed only while it is
  // the stored one.
  connect(&bridge_, &app::ViewModelBridge::settingsChanged, this, [this] {
    followSettings();
    followMicrophones();
  });
  connect(&bridge_, &app::ViewModelBridge::microphonesChanged, this, &GeneralSettingsView::followMicrophones);
  connect(&bridge_, &app::ViewModelBridge::builtInMicrophoneChanged, this, &GeneralSettingsView::followMicrophones);
  connect(&bridge_, &app::ViewModelBridge::hotkeyActiveChanged, this, &GeneralSettingsView::followKeyCheck);
  connect(&bridge_, &app::ViewModelBridge::hotkeyNeedsRestartChanged, this, &GeneralSettingsView::followHotkeyRestart);
  connect(&bridge_, &app::ViewModelBridge::interfaceLanguageChanged, this,
          &GeneralSettingsView::followInterfaceLanguage);
}

GeneralSettingsView::~GeneralSettingsView() = default;

template <class Change>
void GeneralSettingsView::write(Change change) {
  // The copy is taken when the control changes, not when the page is built, so edits made
  // elsewhere in the meantime are kept. All the changes of one call reach the model in a single
  // set().
  AppSettings next = model_.settings.get();
  change(next);
  model_.settings.set(std::move(next));
}

std::vector<std::pair<HotkeyChoice, QString>> GeneralSettingsView::keyItems() {
  std::vector<std::pair<HotkeyChoice, QString>> items;
  // The items keep the order of allCases, so the order of the segments is decided there.
  for (HotkeyChoice choice : app::HotkeyChoices::allCases) {
    if (choice != HotkeyChoice::fn) items.emplace_back(choice, text(app::title(choice)));
  }
  return items;
}

std::vector<std::pair<MicrophoneSetting, QString>> GeneralSettingsView::microphoneItems(
    const MicrophoneSetting& stored, const std::vector<app::MicrophoneOption>& microphones, bool builtIn) {
  // The order is fixed: the built-in microphone, the system one, the connected devices as given,
  // then the missing stored device. With a built-in microphone, devices A and B connected and C
  // stored, the result is mac, system, A, B, C.
  std::vector<std::pair<MicrophoneSetting, QString>> items;
  const auto add = [&items](const MicrophoneSetting& setting) {
    items.emplace_back(setting, text(app::title(setting)));
  };
  if (builtIn) add(MicrophoneSetting::mac());
  add(MicrophoneSetting::system());
  for (const app::MicrophoneOption& option : microphones) add(MicrophoneSetting::device(option.uid, option.name));
  // Devices are compared by uid, not by name. If the stored device has uid "x" under an old name
  // and "x" is connected under a new one, only the connected entry is listed. A stored mac or
  // system setting never adds an entry here.
  if (stored.mode == MicrophoneSetting::Mode::device &&
      std::none_of(microphones.begin(), microphones.end(),
                   [&](const app::MicrophoneOption& option) { return option.uid == stored.uid; })) {
    add(stored);
  }
  return items;
}

QString GeneralSettingsView::microphoneNote(const MicrophoneSetting& setting) {
  // Each mode returns its own note, and the empty string after the switch serves only a value
  // outside the three modes.
  switch (setting.mode) {
    case MicrophoneSetting::Mode::mac:
      return qtr("Tovik слушает встроенный микрофон компьютера, даже когда подключены наушники.");
    case MicrophoneSetting::Mode::system:
      return qtr("Тот, что выбран в системе. Микрофон Bluetooth-наушников включается с задержкой и портит звук в них.");
    case MicrophoneSetting::Mode::device:
      return qtr(
          "Пока это устройство подключено. Микрофон Bluetooth-наушников включается с задержкой и портит звук в них.");
  }
  return {};
}

SettingsSection* GeneralSettingsView::keySection() {
  auto* section = new SettingsSection(qtr("Клавиша диктовки"));
  const AppSettings& settings = model_.settings.get();

  // The selection comes from keyInUse() and not from the stored hotkey, because a stored fn has no
  // segment in keyItems(). A user's choice is still written to the hotkey field itself.
  keyPicker_ = named(new ui::SegmentedPicker<HotkeyChoice>(settings.keyInUse(), keyItems()), qtr("Клавиша"));
  keyPicker_->onSelectionChanged([this](const HotkeyChoice& choice) { write([&](AppSettings& s) { s.hotkey = choice; }); });
  keyRow_ = new ui::SettingRow(qtr("Клавиша"), text(settings.hotkeyHint()), keyPicker_);
  section->addRow(keyRow_);

  // An empty slot that holds the place between the key row and the mode row. followKeyCheck() puts
  // a row into it while the hotkey is active.
  keyCheck_ = section->addOptionalRow();

  modePicker_ = named(new ui::SegmentedPicker<ActivationMode>(
                          settings.mode, {{ActivationMode::hold, qtr("Удерживать")},
                                          {ActivationMode::toggle, qtr("Переключать")},
                                          {ActivationMode::both, qtr("Оба")}}),
                      qtr("Режим"));
  modePicker_->onSelectionChanged([this](const ActivationMode& mode) { write([&](AppSettings& s) { s.mode = mode; }); });
  // The subtitle describes the selected mode, so the row is kept in a member and followSettings()
  // rewrites the text when the mode changes.
  modeRow_ = new ui::SettingRow(qtr("Режим"), text(app::detail(settings.mode)), modePicker_);
  section->addRow(modeRow_);

  const QString pasteTitle = qtr("Вставить последнюю диктовку");
  // A settings row is given one control widget, so the badge and the switch share this container,
  // without margins of its own and with 10 between them.
  auto* pasteControl = new QWidget;
  auto* pasteLayout = new QHBoxLayout(pasteControl);
  pasteLayout->setContentsMargins(0, 0, 0, 0);
  pasteLayout->setSpacing(10);
  badge_ = new ShortcutBadge(text(GlobalShortcut::Combination::controlOptionV().display));
  pasteLast_ = new ui::Toggle(pasteTitle, settings.pasteLastShortcutEnabled);
  // The row already shows the title, so the switch's own label is hidden. The title is still
  // passed to the switch when it is made.
  pasteLast_->setLabelHidden(true);
  // Unlike toggled, Qt's clicked is not emitted by setChecked(); it reports an activation of the
  // button and carries its checked state.
  connect(pasteLast_, &QAbstractButton::clicked, this,
          [this](bool on) { write([&](AppSettings& s) { s.pasteLastShortcutEnabled = on; }); });
  pasteLayout->addWidget(badge_, 0, Qt::AlignVCenter);
  pasteLayout->addWidget(pasteLast_, 0, Qt::AlignVCenter);
  section->addRow(new ui::SettingRow(
      pasteTitle, qtr("Если текст попал не туда или запись отменена по ошибке (Esc). Ещё есть в меню Tovik."),
      pasteControl));

  // Message and title are passed as plain keys without qtr, because RestartHint takes catalogue
  // keys. followHotkeyRestart() decides whether the row shows.
  hotkeyRestart_ = section->addOptionalRow(new RestartHint(
      model_, "Tovik не смог начать следить за клавишей диктовки. Перезапустите Tovik — и клавиша заработает.",
      "Перезапустить Tovik"));
  return section;
}

SettingsSection* GeneralSettingsView::recordingSection() {
  auto* section = new SettingsSection(qtr("Запись"));
  const AppSettings& settings = model_.settings.get();
  // The list is built from the stored microphone, but the selection is the one shownMicrophone()
  // works out from the stored setting and the microphones present. followMicrophones() pairs the
  // two in the same way later.
  microphone_ = named(new ui::TovikDropdown<MicrophoneSetting>(
                          shownMicrophone(), microphoneItems(settings.microphone, model_.microphones.get(),
                                                             model_.builtInMicrophone.get())),
                      qtr("Микрофон"));
  microphone_->setTitleWidthLimit(kMicrophoneTitleWidth);
  microphone_->onSelectionChanged(
      [this](const MicrophoneSetting& setting) { write([&](AppSettings& s) { s.microphone = setting; }); });
  // The note describes the entry shown, so it is built from shownMicrophone() like the selection
  // above and changes together with it.
  microphoneRow_ = new ui::SettingRow(qtr("Микрофон"), microphoneNote(shownMicrophone()), microphone_);
  section->addRow(microphoneRow_);
  return section;
}

SettingsSection* GeneralSettingsView::languageSection() {
  auto* section = new SettingsSection(qtr("Язык"));
  const AppSettings& settings = model_.settings.get();
  // The entries follow the order of DictationLanguages::supported and carry native names, so they
  // read the same in every interface language.
  ui::dropdown::Items<DictationLanguage> languageItems;
  for (DictationLanguage language : DictationLanguages::supported) languageItems.emplace_back(language, nativeName(language));
  languages_ = named(new ui::TovikMultiDropdown<DictationLanguage>(settings.languages, languageItems), qtr("Языки речи"));
  // The list and the single legacy value are written in one change, so no observer sees a new list
  // beside an old legacy value.
  languages_->onSelectionChanged([this](const std::vector<DictationLanguage>& languages) {
    write([&](AppSettings& s) {
      s.languages = languages;
      s.language = DictationLanguages::legacyValue(languages);
    });
  });
  section->addRow(new ui::SettingRow(qtr("Языки речи"),
                                     qtr("Tovik сам определяет, на каком из выбранных языков вы говорите."), languages_));

  // This value lives in its own model property and not in the settings, so followSettings() does
  // not touch this control; followInterfaceLanguage() does. The two language names bypass qtr and
  // stay the same in every interface language.
  interface_ = named(new ui::TovikDropdown<InterfaceLanguage>(model_.interfaceLanguage.get(),
                                                              {{InterfaceLanguage::system, qtr("Как в системе")},
                                                               {InterfaceLanguage::en, QStringLiteral("English")},
                                                               {InterfaceLanguage::ru, QStringLiteral("Русский")}}),
                     qtr("Язык интерфейса"));
  interface_->onSelectionChanged([this](const InterfaceLanguage& language) { model_.setInterfaceLanguage(language); });
  section->addRow(
      new ui::SettingRow(qtr("Язык интерфейса"), qtr("По умолчанию — язык, выбранный в системе."), interface_));

  // As with the hotkey hint, the texts are catalogue keys. The row is made once and only its
  // visibility changes.
  languageRestart_ = section->addOptionalRow(
      new RestartHint(model_, "Язык интерфейса сменится после перезапуска Tovik.", "Перезапустить сейчас"));
  return section;
}

SettingsSection* GeneralSettingsView::appearanceSection() {
  auto* section = new SettingsSection(qtr("Оформление"));
  // The theme control needs no member for its row, because its subtitle is the same for every
  // theme.
  themePicker_ = named(new ui::SegmentedPicker<AppTheme>(model_.settings.get().theme,
                                                         {{AppTheme::system, qtr("Системная")},
                                                          {AppTheme::light, qtr("Светлая")},
                                                          {AppTheme::dark, qtr("Тёмная")}}),
                       qtr("Тема"));
  themePicker_->onSelectionChanged([this](const AppTheme& theme) { write([&](AppSettings& s) { s.theme = theme; }); });
  section->addRow(new ui::SettingRow(
      qtr("Тема"), qtr("Системная — светлая или тёмная, как настроен рабочий стол. Индикатор записи всегда тёмный."),
      themePicker_));
  return section;
}

SettingsSection* GeneralSettingsView::behaviourSection() {
  auto* section = new SettingsSection(qtr("Поведение"));
  // Inside this method the local ToggleRow hides the class member of the same name. It holds
  // untranslated keys, which the loop passes through qtr; toggles_ stores the member type with the
  // translated title.
  struct ToggleRow {
    const char* title;
    const char* subtitle;
    bool AppSettings::*field;
  };
  const ToggleRow rows[] = {
      {"Приводить текст в порядок",
       "Убирает «эээ», повторы и оговорки, расставляет заглавные и точку. Мгновенно, локально.",
       &AppSettings::cleanupEnabled},
      {"Восстанавливать буфер обмена", "После вставки в буфер возвращается то, что там было.",
       &AppSettings::restoreClipboard},
      {"Звуки", "Тихие щелчки в начале и в конце записи.", &AppSettings::soundsEnabled},
      {"Запускать при входе в систему", nullptr, &AppSettings::launchAtLogin},
  };
  // A further switch over a bool field needs only one more entry in the table: the loop creates
  // its row, its write callback and the record that followSettings() and toggle() use.
  for (const ToggleRow& row : rows) {
    const QString title = qtr(row.title);
    auto* toggle = new ui::Toggle(title, model_.settings.get().*row.field);
    toggle->setLabelHidden(true);
    // The member pointer is copied because the callback outlives this method, while row refers to
    // an element of a local array.
    auto field = row.field;
    connect(toggle, &QAbstractButton::clicked, this, [this, field](bool on) { write([&](AppSettings& s) { s.*field = on; }); });
    std::optional<QString> subtitle;
    // A null subtitle leaves the optional empty, as for the launch-at-login row; it must not reach
    // qtr.
    if (row.subtitle) subtitle = qtr(row.subtitle);
    section->addRow(new ui::SettingRow(title, subtitle, toggle));
    toggles_.push_back({title, field, toggle});
  }
  return section;
}

// Finds a switch by its translated title, matched exactly. The paste-last switch is not in
// toggles_, so it is tested first. An unknown title gives null, which the caller has to handle.
ui::Toggle* GeneralSettingsView::toggle(const QString& title) const {
  if (title == pasteLast_->accessibleName() || title == qtr("Вставить последнюю диктовку")) return pasteLast_;
  for (const ToggleRow& row : toggles_) {
    if (row.title == title) return row.toggle;
  }
  return nullptr;
}

void GeneralSettingsView::followSettings() {
  const AppSettings& settings = model_.settings.get();
  // The comparisons leave a control alone when it already shows the stored value, as after its own
  // edit comes back through settingsChanged. Only controls changed from elsewhere are set.
  if (keyPicker_->selection() != settings.keyInUse()) keyPicker_->setSelection(settings.keyInUse(), isVisible());
  keyRow_->subtitleLabel()->setText(text(settings.hotkeyHint()));
  if (modePicker_->selection() != settings.mode) modePicker_->setSelection(settings.mode, isVisible());
  modeRow_->subtitleLabel()->setText(text(app::detail(settings.mode)));
  badge_->setOpacity(settings.pasteLastShortcutEnabled ? 1 : 0.45);
  if (pasteLast_->isOn() != settings.pasteLastShortcutEnabled) pasteLast_->setOn(settings.pasteLastShortcutEnabled, true);
  if (languages_->selection() != settings.languages) languages_->setSelection(settings.languages);
  if (themePicker_->selection() != settings.theme) themePicker_->setSelection(settings.theme, isVisible());
  // Covers the switches made by behaviourSection(), each read through its member pointer.
  for (const ToggleRow& row : toggles_) {
    const bool on = settings.*row.field;
    if (row.toggle->isOn() != on) row.toggle->setOn(on, true);
  }
}

MicrophoneSetting GeneralSettingsView::shownMicrophone() const {
  return app::shownMicrophone(model_.settings.get().microphone, model_.builtInMicrophone.get(),
                              model_.microphones.get());
}

void GeneralSettingsView::followMicrophones() {
  // The items are replaced before the selection is set, because the entry to mark may exist only
  // in the new list, for example a device that was just connected.
  microphone_->setItems(
      microphoneItems(model_.settings.get().microphone, model_.microphones.get(), model_.builtInMicrophone.get()));
  const MicrophoneSetting shown = shownMicrophone();
  microphone_->setSelection(shown);
  microphoneRow_->subtitleLabel()->setText(microphoneNote(shown));
}

void GeneralSettingsView::followKeyCheck() {
  const bool active = model_.hotkeyActive.get();
  // The presence of a row records whether the check is showing. When active is true and a row
  // exists, the method returns early, so a repeated signal does not replace the row and lose its
  // verdict.
  if (active == (keyCheck_->row() != nullptr)) return;
  // Made afresh each time it shows, so its verdict starts again from "not pressed".
  keyCheck_->setRow(active ? new HotkeyKeyCheckRow(model_, environment_) : nullptr);
  keyCheck_->setVisible(active);
}

void GeneralSettingsView::followHotkeyRestart() { hotkeyRestart_->setVisible(model_.hotkeyNeedsRestart.get()); }

void GeneralSettingsView::followInterfaceLanguage() {
  interface_->setSelection(model_.interfaceLanguage.get());
  // The comparison is with the language at launch, not the previous choice. After a start in
  // English, choosing Russian shows the hint and going back to English hides it.
  languageRestart_->setVisible(model_.interfaceLanguage.get() != model_.launchInterfaceLanguage);
}

}  // namespace tovik::settings
