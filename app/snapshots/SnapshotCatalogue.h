#pragma once

#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/InterfaceLanguage.h"
#include "app/model/SettingValues.h"
#include "app/model/ViewRows.h"
#include "core/contracts/Contracts.h"
#include "app/snapshots/DebugSnapshots.h"

class QWidget;

namespace tovik::hud {
class HUDPresentation;
}

namespace tovik::snapshots {

// The values a shot changes and a later one puts back, and the HUD presentation the views of
// a group of shots share. One per catalogue run.
struct CatalogueRun {
  const ShotContext& context;
  std::optional<bool> savedFnKeyIsFree;
  std::optional<app::HotkeyChoice> savedHotkey;
  std::optional<app::InterfaceLanguage> savedLanguage;
  std::shared_ptr<hud::HUDPresentation> presentation;
};

// One shot: its name (without the suffix and ".png"), its frame in points (none: the view's own
// size), the state it sets first, the view it renders and what it puts back afterwards. Every
// shot builds its view anew; state changes go through the model's ordinary setters.
struct Shot {
  std::string name;
  std::optional<QSize> frame;
  std::function<void(CatalogueRun&)> before;
  std::function<std::unique_ptr<QWidget>(CatalogueRun&)> view;
  std::function<void(CatalogueRun&)> after;
};

namespace catalogue {

// Every shot in the order a run renders them.
const std::vector<Shot>& shots();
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
