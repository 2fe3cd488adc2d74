#pragma once

#include <QObject>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::settings {

// The tabs of the settings window, in the sidebar's order.
enum class SettingsTab { general, insights, vocabulary, history, about };

namespace SettingsTabs {
inline constexpr std::array<SettingsTab, 5> allCases = {SettingsTab::general, SettingsTab::insights,
                                                        SettingsTab::vocabulary, SettingsTab::history,
                                                        SettingsTab::about};
}

// "general", "insights", …: the tab's identity, as launch switches and callers name it.
std::string_view rawValue(SettingsTab tab);
// Exactly one of the five raw values gives a tab; anything else (another case, spaces) none.
std::optional<SettingsTab> settingsTab(std::string_view raw);
// The sidebar title in the interface language, looked up on every call.
std::string title(SettingsTab tab);

// The one selected tab of the process: the window follows it, and whoever opens the window on
// a tab writes it. Never stored: a relaunch starts on general. GUI thread only.
class SettingsSelection final : public QObject {
  Q_OBJECT

 public:
  explicit SettingsSelection(QObject* parent = nullptr) : QObject(parent) {}
  static SettingsSelection& shared();

  SettingsTab tab() const { return tab_; }
  // Stores and announces a different tab; the tab already selected changes nothing.
  void setTab(SettingsTab tab);

 signals:
  void tabChanged(tovik::settings::SettingsTab tab);

 private:
  SettingsTab tab_ = SettingsTab::general;
};

}  // namespace tovik::settings
