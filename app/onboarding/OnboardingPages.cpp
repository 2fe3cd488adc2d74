/*
 * Binds each onboarding step to the class that draws it. Nothing is built here: a factory makes a
 * fresh page whenever it is called, so what has to outlast a page is held by the closures or lives
 * outside them.
 */
#include "app/onboarding/OnboardingPages.h"

#include "app/onboarding/DoneStep.h"
#include "app/onboarding/FnKeyStep.h"
#include "app/onboarding/ImproveStep.h"
#include "app/onboarding/ModelsStep.h"
#include "app/onboarding/PermissionsStep.h"
#include "app/onboarding/PracticeStep.h"
#include "app/onboarding/WelcomeStep.h"

namespace tovik::onboarding {

PageFactories programPages(std::string modelHub, Defaults& defaults) {
  PageFactories pages;
  pages.welcome = [](const PageContext& context) -> QWidget* { return new WelcomeStep(context.bridge); };
  pages.permissions = [](const PageContext& context) -> QWidget* { return new PermissionsStep(context); };
  pages.fnKey = [](const PageContext& context) -> QWidget* { return new FnKeyStep(context); };
  // The closure owns the address and copies it into each page, so the page can be made more than
  // once.
  pages.models = [modelHub = std::move(modelHub)](const PageContext& context) -> QWidget* {
    return new ModelsStep(context.bridge, modelHub);
  };
  pages.practice = [](const PageContext& context) -> QWidget* { return new PracticeStep(context.bridge); };
  // Held by reference: `defaults` must outlive the returned factories and the pages they make.
  pages.improve = [&defaults](const PageContext& context) -> QWidget* { return new ImproveStep(context.bridge, defaults); };
  pages.done = [](const PageContext&) -> QWidget* { return new DoneStep; };
  return pages;
}

}  // namespace tovik::onboarding
