#include "app/onboarding/OnboardingPages.h"

#include "app/onboarding/FnKeyStep.h"
#include "app/onboarding/PermissionsStep.h"
#include "app/onboarding/WelcomeStep.h"

namespace tovik::onboarding {

PageFactories programPages() {
  PageFactories pages;
  pages.welcome = [](const PageContext& context) -> QWidget* { return new WelcomeStep(context.bridge); };
  pages.permissions = [](const PageContext& context) -> QWidget* { return new PermissionsStep(context); };
  pages.fnKey = [](const PageContext& context) -> QWidget* { return new FnKeyStep(context); };
  return pages;
}

}  // namespace tovik::onboarding
