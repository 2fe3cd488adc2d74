// The first-run window's navigation as tables over (step × recommended models installed), the
// footer, and the permissions page's content.
#include <gtest/gtest.h>

#include "app/onboarding/OnboardingFlow.h"
#include "app/onboarding/PermissionsStep.h"

namespace tovik::onboarding {
namespace {

using S = OnboardingStep;
using OnboardingFlow::Footer;
using app::PermissionKind;
using app::PermissionStatus;
using app::PermissionsState;

// Checks the first-run navigation and the permissions page's content as functions from facts to
// values, with no window. The step and whether the recommended models are installed decide the
// neighbours and the dots; a wider set of facts decides the footer. The models step is the one
// whose place depends on installed models: with them, fnKey leads to practice and practice back to
// fnKey, yet models keeps both of its own neighbours in case it is current. Nothing is carried
// from one call to the next, so the order of the table rows does not matter.
TEST(OnboardingFlow, NextAndPreviousPassOverModelsOnlyWhileTheRecommendedModelsAreInstalled) {
  struct Case {
    S step;
    // The first pair holds while the recommended models are missing, the second once they are
    // installed; nullopt marks an end of the flow.
    std::optional<S> next, previous, nextInstalled, previousInstalled;
  };
  const Case cases[] = {
      {S::welcome, S::permissions, std::nullopt, S::permissions, std::nullopt},
      {S::permissions, S::fnKey, S::welcome, S::fnKey, S::welcome},
      {S::fnKey, S::models, S::permissions, S::practice, S::permissions},
      {S::models, S::practice, S::fnKey, S::practice, S::fnKey},
      {S::practice, S::improve, S::models, S::improve, S::fnKey},
      {S::improve, S::done, S::practice, S::done, S::practice},
      {S::done, std::nullopt, S::improve, std::nullopt, S::improve},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rawValue(c.step));
    EXPECT_EQ(OnboardingFlow::nextStep(c.step, false), c.next);
    EXPECT_EQ(OnboardingFlow::previousStep(c.step, false), c.previous);
    EXPECT_EQ(OnboardingFlow::nextStep(c.step, true), c.nextInstalled);
    EXPECT_EQ(OnboardingFlow::previousStep(c.step, true), c.previousInstalled);
  }
}

TEST(OnboardingFlow, TheDotsShowSevenStepsOrSixWithTheModelsDotKeptWhileItIsCurrent) {
  for (S step : OnboardingSteps::allCases) {
    SCOPED_TRACE(rawValue(step));
    EXPECT_EQ(OnboardingFlow::visibleSteps(step, false).size(), 7u);
    const std::vector<S> installed = OnboardingFlow::visibleSteps(step, true);
    const bool hasModels = std::find(installed.begin(), installed.end(), S::models) != installed.end();
    // Seven less the models dot is six. At models itself the dot stays, or the current step would
    // have none.
    EXPECT_EQ(installed.size(), step == S::models ? 7u : 6u);
    EXPECT_EQ(hasModels, step == S::models);
  }
}

TEST(OnboardingFlow, TheFooterOfEveryStep) {
  struct Case {
    const char* name;
    // A case names just the facts that differ from the defaults, so {.step = S::permissions}
    // stands for permissions not granted.
    OnboardingFlow::Facts facts;
    // In order: where back leads, where next leads, the button's text, its style, and whether
    // Return presses it.
    Footer footer;
  };
  // No case blocks the way on: missing permissions or models change the button's text or style,
  // not its target. On the models step, one installed model or a running download is enough to
  // turn «Пропустить» into «Далее».
  const Case cases[] = {
      {"welcome: Начать, no back", {.step = S::welcome}, {std::nullopt, S::permissions, "Начать", Footer::Style::primary, true}},
      {"permissions, not granted: a ghost Позже without Return",
       {.step = S::permissions},
       {S::welcome, S::fnKey, "Позже", Footer::Style::ghost, false}},
      {"permissions, granted: Далее on Return",
       {.step = S::permissions, .allGranted = true},
       {S::welcome, S::fnKey, "Далее", Footer::Style::primary, true}},
      {"key, models to come", {.step = S::fnKey}, {S::permissions, S::models, "Далее", Footer::Style::primary, true}},
      {"key, models installed",
       {.step = S::fnKey, .recommendedInstalled = true},
       {S::permissions, S::practice, "Далее", Footer::Style::primary, true}},
      {"models, nothing installed or loading: Пропустить",
       {.step = S::models},
       {S::fnKey, S::practice, "Пропустить", Footer::Style::primary, true}},
      {"models, a download runs",
       {.step = S::models, .downloadingAnyModel = true},
       {S::fnKey, S::practice, "Далее", Footer::Style::primary, true}},
      {"models, one installed",
       {.step = S::models, .hasInstalledModel = true},
       {S::fnKey, S::practice, "Далее", Footer::Style::primary, true}},
      {"models, the recommended ones just installed while shown",
       {.step = S::models, .recommendedInstalled = true, .hasInstalledModel = true},
       {S::fnKey, S::practice, "Далее", Footer::Style::primary, true}},
      {"practice, models installed: back to the key",
       {.step = S::practice, .recommendedInstalled = true},
       {S::fnKey, S::improve, "Далее", Footer::Style::primary, true}},
      {"done: Готово finishes", {.step = S::done}, {S::improve, std::nullopt, "Готово", Footer::Style::primary, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OnboardingFlow::footer(c.facts), c.footer);
  }
}

TEST(OnboardingFlow, TheCurrentPermissionIsTheFirstUserFacingKindNotGranted) {
  using G = PermissionStatus;
  // The fields are microphone, accessibility, input monitoring. Unknown counts as not granted, so
  // the microphone comes first here although accessibility is denied as well.
  EXPECT_EQ(OnboardingFlow::currentPermission({G::unknown, G::denied, G::denied}), PermissionKind::microphone);
  EXPECT_EQ(OnboardingFlow::currentPermission({G::granted, G::denied, G::granted}), PermissionKind::accessibility);
  // Input monitoring is not asked for here.
  EXPECT_EQ(OnboardingFlow::currentPermission({G::granted, G::granted, G::denied}), std::nullopt);
}

TEST(PermissionsContent, IsAFunctionOfPermissionsFlowAndKey) {
  using K = PermissionsStep::Content::Kind;
  using G = PermissionStatus;
  const PermissionsState none{G::denied, G::denied, G::denied};
  const PermissionsState micOnly{G::granted, G::denied, G::denied};
  // "all" means the two permissions this page asks for; input monitoring is denied in all three
  // sets and must not hold the page back.
  const PermissionsState all{G::granted, G::granted, G::denied};
  struct Case {
    const char* name;
    PermissionsState permissions;
    // guided turns the allow button into instructions while something is missing. Once both
    // permissions are granted, active and restart decide: ready needs active without restart, as
    // the last case has active set and still restarts.
    bool guided, active, restart;
    PermissionsStep::Content content;
  };
  const Case cases[] = {
      {"nothing asked yet: Разрешить and the microphone's detail",
       none, false, false, false,
       {K::allow, PermissionKind::microphone, "Чтобы слышать вас, пока нажата клавиша диктовки."}},
      {"the microphone there, accessibility not: its detail",
       micOnly, false, true, false,
       {K::allow, PermissionKind::accessibility, "Чтобы замечать ваши исправления в тексте."}},
      {"no sound server in the flow: what to check, no button",
       none, true, false, false,
       {K::instructions, PermissionKind::microphone,
        "Звуковой сервер не отвечает. Проверьте звук в настройках системы — дальше я сам."}},
      {"the switch refused in the flow",
       micOnly, true, false, false,
       {K::instructions, PermissionKind::accessibility,
        "Включите «Специальные возможности» в настройках системы — дальше я сам."}},
      {"all granted, key working", all, true, true, false, {K::ready, std::nullopt, "Всё готово"}},
      {"all granted, key not working yet",
       all, false, false, false,
       {K::restarting, std::nullopt, "Перезапускаю Tovik, чтобы система применила разрешения…"}},
      {"all granted, restart needed",
       all, false, true, true,
       {K::restarting, std::nullopt, "Перезапускаю Tovik, чтобы система применила разрешения…"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PermissionsStep::content(c.permissions, c.guided, c.active, c.restart), c.content);
  }
}

}  // namespace
}  // namespace tovik::onboarding
