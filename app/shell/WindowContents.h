#pragma once

#include <functional>
#include <string>

#include "core/reporting/ProblemReportOrigin.h"

class QWidget;

namespace tovik::app {

// What the program's windows hold. Each maker is called once per window it fills.
struct WindowContents {
  // The settings contents on the given tab (its raw name: "general", "history", …).
  std::function<QWidget*(const std::string& tab)> settings = {};
  // Selects a tab in the settings contents already made.
  std::function<void(const std::string& tab)> selectSettingsTab = {};
  // The first-run contents starting at a step (0 to 6), with the finish callback.
  std::function<QWidget*(int step, std::function<void()> finish)> onboarding = {};
  // A problem report collected afresh for its origin.
  std::function<QWidget*(ProblemReportOrigin origin)> problemReport = {};
};

}  // namespace tovik::app
