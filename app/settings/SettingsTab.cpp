/*
 * Gives each settings tab its raw name and its title, and holds the process-wide selection.
 * Parsing searches the same switch that names the tabs, so the two directions agree.
 */
#include "app/settings/SettingsTab.h"

#include "app/model/Localization.h"

namespace tovik::settings {

std::string_view rawValue(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::general: return "general";
    case SettingsTab::insights: return "insights";
    case SettingsTab::vocabulary: return "vocabulary";
    case SettingsTab::history: return "history";
    case SettingsTab::about: return "about";
  }
  // The switch has no default, so a compiler can warn about a tab without a case; only a value
  // outside the enumerators gets here.
  return "general";
}

std::optional<SettingsTab> settingsTab(std::string_view raw) {
  for (SettingsTab tab : SettingsTabs::allCases) {
    if (rawValue(tab) == raw) return tab;
  }
  return std::nullopt;
}

std::string title(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::general: return app::tr("Основное");
    case SettingsTab::insights: return app::tr("Статистика");
    case SettingsTab::vocabulary: return app::tr("Словарь");
    case SettingsTab::history: return app::tr("История");
    case SettingsTab::about: return app::tr("О программе");
  }
  return {};
}

SettingsSelection& SettingsSelection::shared() {
  static SettingsSelection* selection = new SettingsSelection;  // lives as long as the process
  return *selection;
}

void SettingsSelection::setTab(SettingsTab tab) {
  if (tab == tab_) return;
  // Stored before the signal: a slot reading tab() sees the new tab, and one writing it back stops
  // at the check above.
  tab_ = tab;
  emit tabChanged(tab);
}

}  // namespace tovik::settings
