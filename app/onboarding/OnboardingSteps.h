#pragma once

#include <array>
#include <optional>
#include <span>

#include "app/model/ViewRows.h"

namespace tovik::onboarding {

// The pages of the first-run window, in order. The raw value is what the shell stores to
// resume after a relaunch; steps compare by it ("after", "before").
enum class OnboardingStep { welcome = 0, permissions = 1, fnKey = 2, models = 3, practice = 4, improve = 5, done = 6 };

namespace OnboardingSteps {
inline constexpr std::array<OnboardingStep, 7> allCases = {
    OnboardingStep::welcome,  OnboardingStep::permissions, OnboardingStep::fnKey, OnboardingStep::models,
    OnboardingStep::practice, OnboardingStep::improve,     OnboardingStep::done};
}

constexpr int rawValue(OnboardingStep step) { return static_cast<int>(step); }
// The step of a stored raw value: 0 to 6; any other value (negative ones too) is no step.
constexpr std::optional<OnboardingStep> onboardingStep(int raw) {
  if (raw < rawValue(OnboardingStep::welcome) || raw > rawValue(OnboardingStep::done)) return std::nullopt;
  return static_cast<OnboardingStep>(raw);
}

// Whether the models page has nothing to do: there is at least one recommended row and every
// recommended row is installed (one downloading or not installed makes it false).
bool recommendedModelsInstalled(std::span<const app::ModelRow> rows);

}  // namespace tovik::onboarding
