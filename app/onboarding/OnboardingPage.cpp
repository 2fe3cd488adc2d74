/*
 * Maps each step to the factory that makes its page, with the const overload holding the only
 * switch.
 */
#include "app/onboarding/OnboardingPage.h"

namespace tovik::onboarding {

const PageFactory& PageFactories::of(OnboardingStep step) const {
  switch (step) {
    case OnboardingStep::welcome: return welcome;
    case OnboardingStep::permissions: return permissions;
    case OnboardingStep::fnKey: return fnKey;
    case OnboardingStep::models: return models;
    case OnboardingStep::practice: return practice;
    case OnboardingStep::improve: return improve;
    case OnboardingStep::done: return done;
  }
  // Reached only by a value outside the enum; the function still has to return a reference.
  return welcome;
}

PageFactory& PageFactories::of(OnboardingStep step) {
  // Casting the const away is valid because this overload runs only on a non-const object.
  return const_cast<PageFactory&>(static_cast<const PageFactories*>(this)->of(step));
}

}  // namespace tovik::onboarding
