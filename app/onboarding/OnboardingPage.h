#pragma once

#include <QWidget>

#include <functional>

#include "app/onboarding/OnboardingSteps.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"

namespace tovik::app {
class ViewModelBridge;
}

namespace tovik::onboarding {

// Where the first-run pages run their waits: the main executor and the engine's clock.
struct OnboardingEnvironment {
  Executor& executor;
  Clock& clock;
};

// What a page is made with: the application state (through its Qt bridge), the environment,
// and the action that moves the window on from this page (it does nothing once the page is no
// longer the one shown).
struct PageContext {
  app::ViewModelBridge& bridge;
  OnboardingEnvironment environment;
  std::function<void()> onDone;
};

// Makes one page; the window owns what it returns and deletes it when the page leaves.
using PageFactory = std::function<QWidget*(const PageContext&)>;

// One factory per step, every one set.
struct PageFactories {
  PageFactory welcome, permissions, fnKey, models, practice, improve, done;

  const PageFactory& of(OnboardingStep step) const;
  PageFactory& of(OnboardingStep step);
};

// A page's button that Return presses while it is shown and enabled carries this object name;
// the window presses it in place of the footer's (a page shows one only while the footer's
// right button is not bound to Return).
inline constexpr const char* kReturnButtonName = "OnboardingReturnButton";

}  // namespace tovik::onboarding
