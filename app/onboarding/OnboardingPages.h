#pragma once

#include <string>

#include "app/onboarding/OnboardingPage.h"
#include "core/settings/Defaults.h"

namespace tovik::onboarding {

// The program's page for every step of the first-run window. `modelHub`: where the models come
// from (the models page names it when it cannot be reached); `defaults`: the domain the
// statistics question's answer is kept in (RunProfile::defaults()).
PageFactories programPages(std::string modelHub, Defaults& defaults);

}  // namespace tovik::onboarding
