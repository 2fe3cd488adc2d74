/*
 * Checks two rules the onboarding window rests on: the two-way mapping between steps and their
 * numbers, and the test for whether the recommended models are all installed. Both tests walk
 * small tables and attach the failing input to the message where the compared values alone would
 * not identify it.
 */
#include "app/onboarding/OnboardingSteps.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace tovik::onboarding {
namespace {

using app::ModelRow;
using app::ModelStatus;

TEST(OnboardingStepsTest, RawValuesRunFromZeroToSixAndNothingElseIsAStep) {
  for (std::size_t i = 0; i < OnboardingSteps::allCases.size(); ++i) {
    const OnboardingStep step = OnboardingSteps::allCases[i];
    EXPECT_EQ(rawValue(step), static_cast<int>(i));
    EXPECT_EQ(onboardingStep(static_cast<int>(i)), step);
  }
  EXPECT_EQ(onboardingStep(3), OnboardingStep::models);
  // 7 and -1 sit just past either end of 0 to 6 and catch an off-by-one; the int limits catch a
  // conversion that narrows or wraps before the range check.
  for (int outside : {7, -1, INT_MIN, INT_MAX}) EXPECT_EQ(onboardingStep(outside), std::nullopt) << outside;
}

ModelRow row(const char* id, ModelStatus status, bool recommended) {
  ModelRow r;
  r.id = id;
  r.status = status;
  r.recommended = recommended;
  return r;
}

TEST(OnboardingStepsTest, RecommendedModelsInstalledOnlyWhenThereAreSomeAndAllAreInstalled) {
  struct Case {
    const char* what;
    std::vector<ModelRow> rows;
    bool installed;
  };
  // With no recommended rows, a plain "all of them" would be vacuously true, so the first two
  // cases pin that to false. A download at 0.99 still counts as not installed.
  const Case cases[] = {
      {"no rows", {}, false},
      {"no recommended row, even with one installed", {row("a", ModelStatus::installed(), false)}, false},
      {"the recommended one downloading", {row("a", ModelStatus::downloading(0.99), true)}, false},
      {"one of two recommended not installed",
       {row("a", ModelStatus::installed(), true), row("b", ModelStatus::notInstalled(), true)},
       false},
      {"every recommended installed; another one missing does not count",
       {row("a", ModelStatus::installed(), true), row("b", ModelStatus::notInstalled(), false),
        row("c", ModelStatus::installed(), true)},
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(recommendedModelsInstalled(c.rows), c.installed) << c.what;
}

}  // namespace
}  // namespace tovik::onboarding
