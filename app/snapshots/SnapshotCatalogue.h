#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/model/InterfaceLanguage.h"
#include "app/model/SettingValues.h"
#include "app/model/ViewRows.h"
#include "core/contracts/Contracts.h"
#include "core/history/HistoryStore.h"
#include "app/snapshots/DebugSnapshots.h"
#include <QSize>

class QWidget;

namespace tovik::app {
class ProblemReportSession;
}
namespace tovik::hud {
class HUDPresentation;
}

namespace tovik::snapshots {

// The values shots change and a later shot puts back, and what a group of shots shares (the HUD
// presentation, the problem report's session). One per catalogue run.
struct CatalogueRun {
  explicit CatalogueRun(const ShotContext& context) : context(context) {}

  const ShotContext& context;
  std::optional<bool> savedFnKeyIsFree;
  std::optional<app::HotkeyChoice> savedHotkey;
  std::optional<app::InterfaceLanguage> savedLanguage;
  std::optional<std::vector<app::ModelRow>> savedModels;
  std::optional<app::ASRReadiness> savedReadiness;
  std::optional<app::PermissionsState> savedPermissions;
  std::optional<bool> savedHotkeyActive;
  std::optional<bool> savedSharing;
  std::optional<HistoryRetention> savedRetention;
  std::optional<std::vector<app::HistoryRow>> savedHistory;
  std::shared_ptr<hud::HUDPresentation> presentation;
  std::shared_ptr<app::ProblemReportSession> report;
};

// One shot: its name (without the suffix and ".png"), its frame in points (none: the view's own
// size; a height of 0: that width and the view's own height; `atLeast`: that width and at least
// that height, a taller view shown whole), the state it sets first, the view it renders and
// what it puts back afterwards. Every shot builds its view anew; state changes go through the
// model's ordinary setters. A shot that writes itself (`write`, the uninstall sheet) has no view.
struct Shot {
  std::string name;
  std::optional<QSize> frame;
  std::function<void(CatalogueRun&)> before;
  std::function<std::unique_ptr<QWidget>(CatalogueRun&)> view;
  std::function<void(CatalogueRun&)> after;
  std::function<void(const ShotContext&, const std::filesystem::path& folder, const std::string& suffix)> write = {};
  bool atLeast = false;
};

namespace catalogue {

// Every shot in the order a run renders them.
const std::vector<Shot>& shots();
// The first-run window's block of them (renderOnboarding's), a part of shots().
std::span<const Shot> onboardingShots();
// Their names, in order.
std::vector<std::string> shotNames();

// The 48 levels of the demo pattern, |sin(0.6 i)| × 0.7 × (0.5 sin(0.17 i) + 0.5) + 0.3 for i from
// 0, computed in double and stored as float: a fixed, repeatable waveform within 0.3 … 1.0.
std::vector<float> demoLevels();

// The HUD state cases in order: the name after "hud-" and whether a menu panel shot follows.
struct HUDCase {
  const char* name;
  DictationState state;
  bool menuShot;
};
std::vector<HUDCase> hudCases();

}  // namespace catalogue
}  // namespace tovik::snapshots
