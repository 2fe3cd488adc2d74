// Which spare keycode carries which character while text is typed: a run's characters each on
// a spare of their own, and never a remap of a spare the target may not have read yet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/x11/SpareKeys.h"

namespace tovik::x11 {
namespace {

using Remap = SpareKeys::Remap;

std::span<const char32_t> span(const std::u32string& s) { return {s.data(), s.size()}; }

// Plans and applies a run, then presses its characters in order; returns the plan.
SpareKeys::Plan typeRun(SpareKeys& spares, const std::u32string& run) {
  const auto plan = spares.plan(span(run));
  spares.apply(plan.remaps);
  for (const char32_t c : run) spares.pressed(*spares.keycodeOf(c));
  return plan;
}

TEST(SpareKeysTest, ARunHoldsNoMoreDistinctCharactersThanThereAreSpares) {
  const SpareKeys three({250, 251, 252});
  struct Case {
    std::u32string characters;
    std::size_t run;
  };
  for (const auto& [characters, run] : std::vector<Case>{
           {U"", 0},
           {U"абв", 3},
           {U"абабвввба", 9},       // repeats take no spare of their own
           {U"абвг", 3},            // the fourth distinct one starts the next run
           {U"аабвбвгабв", 6},
       }) {
    EXPECT_EQ(three.runLength(span(characters)), run) << characters.size() << " characters";
  }
  EXPECT_EQ(SpareKeys({}).runLength(span(U"а")), 0u);
}

TEST(SpareKeysTest, EachCharacterOfARunGetsASpareOfItsOwnMappedBeforeTheRun) {
  SpareKeys spares({250, 251, 252});
  const auto plan = spares.plan(span(U"абаб"));
  EXPECT_EQ(plan.remaps, (std::vector<Remap>{{250, U'а'}, {251, U'б'}}));
  EXPECT_FALSE(plan.waitForTarget) << "nothing pressed yet";
  spares.apply(plan.remaps);
  EXPECT_EQ(spares.keycodeOf(U'а'), 250);
  EXPECT_EQ(spares.keycodeOf(U'б'), 251);
  EXPECT_EQ(spares.keycodeOf(U'в'), std::nullopt);
}

TEST(SpareKeysTest, APressedSpareIsRemappedOnlyAfterTheTargetHasCaughtUp) {
  SpareKeys spares({250, 251, 252});
  typeRun(spares, U"аб");
  EXPECT_TRUE(spares.anyInFlight());

  // A character already carried keeps its spare; a new one takes the spare never pressed.
  auto plan = typeRun(spares, U"ав");
  EXPECT_EQ(plan.remaps, (std::vector<Remap>{{252, U'в'}}));
  EXPECT_FALSE(plan.waitForTarget);

  // Every spare pressed since: the next new character must wait for the target. Its spare is
  // the one pressed longest ago that the run does not use (б's, not а's or в's).
  plan = spares.plan(span(U"ваг"));
  EXPECT_EQ(plan.remaps, (std::vector<Remap>{{251, U'г'}}));
  EXPECT_TRUE(plan.waitForTarget);

  spares.targetCaughtUp();
  EXPECT_FALSE(spares.anyInFlight());
  plan = spares.plan(span(U"ваг"));
  EXPECT_EQ(plan.remaps, (std::vector<Remap>{{251, U'г'}}));
  EXPECT_FALSE(plan.waitForTarget);
}

TEST(SpareKeysTest, ASpareNotInFlightIsTakenBeforeOnePressedLongerAgo) {
  SpareKeys spares({250, 251, 252, 253});
  typeRun(spares, U"абв");  // 250..252 pressed, 253 never
  spares.targetCaughtUp();
  typeRun(spares, U"а");    // 250 in flight again
  // Two new characters: 253 (never pressed) and then the oldest press among those not in
  // flight (251); 250, in flight, is left alone although б's spare was pressed after it.
  const auto plan = spares.plan(span(U"гд"));
  EXPECT_EQ(plan.remaps, (std::vector<Remap>{{253, U'г'}, {251, U'д'}}));
  EXPECT_FALSE(plan.waitForTarget);
}

TEST(SpareKeysTest, TheSparesCarryingACharacterAreTheOnesToMapBack) {
  SpareKeys spares({250, 251, 252});
  EXPECT_TRUE(spares.carrying().empty());
  typeRun(spares, U"аб");
  EXPECT_EQ(spares.carrying(), (std::vector<std::uint8_t>{250, 251}));
  spares.mappedBack();
  EXPECT_TRUE(spares.carrying().empty());
  EXPECT_EQ(spares.keycodeOf(U'а'), std::nullopt);
}

}  // namespace
}  // namespace tovik::x11
