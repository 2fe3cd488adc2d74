/*
 * Scans the rows once and stops at the first recommended one not installed; `any` makes a list
 * without recommended rows answer false.
 */
#include "app/onboarding/OnboardingSteps.h"

namespace tovik::onboarding {

bool recommendedModelsInstalled(std::span<const app::ModelRow> rows) {
  bool any = false;
  for (const app::ModelRow& row : rows) {
    if (!row.recommended) continue;
    if (row.status.kind != app::ModelStatus::Kind::installed) return false;
    any = true;
  }
  return any;
}

}  // namespace tovik::onboarding
