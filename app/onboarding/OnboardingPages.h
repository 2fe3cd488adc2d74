#pragma once

#include "app/onboarding/OnboardingPage.h"

namespace tovik::onboarding {

// The program's page for every step of the first-run window.
PageFactories programPages();

}  // namespace tovik::onboarding
