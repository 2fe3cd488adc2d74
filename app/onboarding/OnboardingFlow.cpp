/*
 * Decides where the first-run window can go and what its footer says, from plain values and
 * without keeping any state. `passedOver` is the single rule for leaving out a step, and both
 * directions and the dots go through it, so they agree. `footer` combines the neighbouring steps
 * with `nextTitle` into one comparable value.
 */
#include "app/onboarding/OnboardingFlow.h"

#include "app/model/Localization.h"

namespace tovik::onboarding::OnboardingFlow {
namespace {

bool passedOver(OnboardingStep step, bool recommendedInstalled) {
  return step == OnboardingStep::models && recommendedInstalled;
}

}  // namespace

std::optional<OnboardingStep> nextStep(OnboardingStep step, bool recommendedInstalled) {
  // Relies on `allCases` being in ascending order, so the first match is the nearest. From fnKey
  // (2) with the models installed, models (3) is skipped and practice (4) returned.
  for (OnboardingStep candidate : OnboardingSteps::allCases) {
    if (rawValue(candidate) > rawValue(step) && !passedOver(candidate, recommendedInstalled)) return candidate;
  }
  return std::nullopt;
}

std::optional<OnboardingStep> previousStep(OnboardingStep step, bool recommendedInstalled) {
  // Walks backwards for the same reason: from practice (4) the first smaller step that is not
  // passed over is fnKey (2).
  for (auto it = OnboardingSteps::allCases.rbegin(); it != OnboardingSteps::allCases.rend(); ++it) {
    if (rawValue(*it) < rawValue(step) && !passedOver(*it, recommendedInstalled)) return *it;
  }
  return std::nullopt;
}

std::vector<OnboardingStep> visibleSteps(OnboardingStep current, bool recommendedInstalled) {
  std::vector<OnboardingStep> steps;
  for (OnboardingStep step : OnboardingSteps::allCases) {
    // The current step stays in even when passed over, so the dots do not lose the lit one when
    // the download finishes on the models page.
    if (step == current || !passedOver(step, recommendedInstalled)) steps.push_back(step);
  }
  return steps;
}

std::string nextTitle(const Facts& facts) {
  switch (facts.step) {
    case OnboardingStep::models:
      return facts.hasInstalledModel || facts.downloadingAnyModel ? app::tr("Далее") : app::tr("Пропустить");
    case OnboardingStep::permissions:
      return facts.allGranted ? app::tr("Далее") : app::tr("Позже");
    case OnboardingStep::welcome:
      return app::tr("Начать");
    default:
      return app::tr("Далее");
  }
}

Footer footer(const Facts& facts) {
  Footer f;
  f.back = previousStep(facts.step, facts.recommendedInstalled);
  f.target = nextStep(facts.step, facts.recommendedInstalled);
  // No step follows, so the button finishes. `nextTitle` is not asked, and the defaults keep the
  // button primary and bound to Return.
  if (!f.target) {
    f.title = app::tr("Готово");
    return f;
  }
  f.title = nextTitle(facts);
  if (facts.step == OnboardingStep::permissions && !facts.allGranted) {
    // Style and key change together, so that pressing Return does not put off the permissions.
    f.style = Footer::Style::ghost;
    f.returnKey = false;
  }
  return f;
}

std::optional<app::PermissionKind> currentPermission(const app::PermissionsState& permissions) {
  for (app::PermissionKind kind : app::PermissionKinds::userFacing) {
    if (permissions.status(kind) != app::PermissionStatus::granted) return kind;
  }
  return std::nullopt;
}

}  // namespace tovik::onboarding::OnboardingFlow
