#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/model/ViewRows.h"
#include "app/onboarding/OnboardingSteps.h"

namespace tovik::onboarding {

// The first-run window's navigation as pure functions of the state they read. The models page
// is passed over while the recommended models are installed (`recommendedInstalled`); each
// caller tests that anew on every call.
namespace OnboardingFlow {

// The first step after `step` (none after done).
std::optional<OnboardingStep> nextStep(OnboardingStep step, bool recommendedInstalled);
// The first step before `step` (none before welcome).
std::optional<OnboardingStep> previousStep(OnboardingStep step, bool recommendedInstalled);
// The steps the progress dots show: all, without models while it is passed over and not the
// current step.
std::vector<OnboardingStep> visibleSteps(OnboardingStep current, bool recommendedInstalled);

// What the footer reads of the application state.
struct Facts {
  OnboardingStep step = OnboardingStep::welcome;
  bool recommendedInstalled = false;
  bool allGranted = false;           // both permissions the permissions page asks for
  bool hasInstalledModel = false;    // some speech model is installed
  bool downloadingAnyModel = false;
};

// The forward button's title, localised: "Начать" on welcome, "Позже" on permissions while
// not all is granted, "Пропустить" on models with no model installed or downloading, else
// "Далее".
std::string nextTitle(const Facts& facts);

// The footer as it is drawn: the back button's target (none: no back button) and the right
// button. The right button finishes on done; elsewhere it goes to `target`. Only a primary
// button is bound to Return; the permissions page's "Позже" is a ghost without it.
struct Footer {
  enum class Style { primary, ghost };
  std::optional<OnboardingStep> back;
  std::optional<OnboardingStep> target;  // none: the button finishes
  std::string title;
  Style style = Style::primary;
  bool returnKey = true;

  bool operator==(const Footer&) const = default;
};
Footer footer(const Facts& facts);

// The kind the permissions page asks for now: the first user-facing kind not granted.
std::optional<app::PermissionKind> currentPermission(const app::PermissionsState& permissions);

}  // namespace OnboardingFlow

}  // namespace tovik::onboarding
