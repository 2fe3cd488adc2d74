// Which spare keycode carries which character while text is typed: a run's characters each on
// a spare of their own, never a remap of a spare a window may still read, a window that cannot
// show it read its keys keeping them, and the keymap as another program left it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/x11/SpareKeys.h"

namespace tovik::x11 {
namespace {

using Remap = SpareKeys::Remap;
using Typist = SpareKeys::Typist;

const Typist kEditor{1, true};     // a window that answers the round trip
const Typist kTerminal{2, false};  // one that cannot (xterm)

std::span<const char32_t> span(const std::u32string& s) { return {s.data(), s.size()}; }

std::vector<std::uint8_t> keycodes(std::uint8_t first, std::size_t count) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(first + i));
  return out;
}

// Distinct letters, as many as asked.
std::u32string letters(std::size_t count, char32_t first = U'а') {
  std::u32string out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<char32_t>(first + i));
  return out;
}

// Plans, holds and applies the run of `text` as a typing does, then presses its characters in
// order; returns the plan.
SpareKeys::Run typeRun(SpareKeys& spares, const Typist& typist, const std::u32string& text, bool mayWait = true) {
  const auto run = spares.plan(typist, span(text), mayWait);
  spares.hold(run.keycodes);
  spares.apply(run.remaps);
  for (std::size_t i = 0; i < run.length; ++i) spares.pressed(*spares.keycodeOf(text[i]), typist.target);
  spares.release(run.keycodes);
  return run;
}

TEST(SpareKeysTest, ARunHoldsNoMoreDistinctCharactersThanThereAreSparesForIt) {
  struct Case {
    std::u32string characters;
    std::size_t run;
  };
  for (const Typist& typist : {kEditor, kTerminal}) {
    const SpareKeys three({250, 251, 252});
    for (const auto& [characters, run] : std::vector<Case>{
             {U"", 0},
             {U"абв", 3},
             {U"абабвввба", 9},  // repeats take no spare of their own
             {U"абвг", 3},       // the fourth distinct one starts the next run
             {U"аабвбвгабв", 6},
         }) {
      EXPECT_EQ(three.plan(typist, span(characters), true).length, run)
          << characters.size() << " characters, window " << typist.target;
    }
    EXPECT_EQ(SpareKeys(std::vector<std::uint8_t>{}).plan(typist, span(U"а"), true).length, 0u);
  }
}

TEST(SpareKeysTest, EachCharacterOfARunGetsASpareOfItsOwnMappedBeforeTheRun) {
  SpareKeys spares({250, 251, 252});
  const auto run = spares.plan(kEditor, span(U"абаб"), true);
  EXPECT_EQ(run.remaps, (std::vector<Remap>{{250, U'а'}, {251, U'б'}}));
  EXPECT_EQ(run.keycodes, (std::vector<std::uint8_t>{250, 251}));
  EXPECT_FALSE(run.waitForTarget) << "nothing pressed yet";
  spares.apply(run.remaps);
  EXPECT_EQ(spares.keycodeOf(U'а'), 250);
  EXPECT_EQ(spares.keycodeOf(U'б'), 251);
  EXPECT_EQ(spares.keycodeOf(U'в'), std::nullopt);
}

TEST(SpareKeysTest, ASparePressedIsRemappedOnlyAfterItsWindowHasCaughtUp) {
  SpareKeys spares({250, 251, 252});
  typeRun(spares, kEditor, U"аб");
  EXPECT_TRUE(spares.inFlight(kEditor.target));

  // A character already carried keeps its spare; a new one takes the spare never pressed.
  auto run = typeRun(spares, kEditor, U"ав");
  EXPECT_EQ(run.remaps, (std::vector<Remap>{{252, U'в'}}));
  EXPECT_FALSE(run.waitForTarget);

  // Every spare pressed since: the next new character must wait for the window. Its spare is
  // the one pressed longest ago that the run does not use (б's, not а's or в's).
  run = spares.plan(kEditor, span(U"ваг"), true);
  EXPECT_EQ(run.remaps, (std::vector<Remap>{{251, U'г'}}));
  EXPECT_TRUE(run.waitForTarget);
  EXPECT_EQ(spares.plan(kEditor, span(U"ваг"), false).length, 2u) << "without the wait, the run ends before г";

  spares.caughtUp(kEditor.target, spares.presses());
  EXPECT_FALSE(spares.inFlight(kEditor.target));
  run = spares.plan(kEditor, span(U"ваг"), true);
  EXPECT_EQ(run.remaps, (std::vector<Remap>{{251, U'г'}}));
  EXPECT_FALSE(run.waitForTarget);
}

TEST(SpareKeysTest, ASpareNotInFlightIsTakenBeforeOnePressedLongerAgo) {
  SpareKeys spares({250, 251, 252, 253});
  typeRun(spares, kEditor, U"абв");  // 250..252 pressed, 253 never
  spares.caughtUp(kEditor.target, spares.presses());
  typeRun(spares, kEditor, U"а");    // 250 in flight again
  // Two new characters: 253 (never pressed) and then the oldest press among those not in
  // flight (251); 250, in flight, is left alone although б's spare was pressed after it.
  const auto run = spares.plan(kEditor, span(U"гд"), true);
  EXPECT_EQ(run.remaps, (std::vector<Remap>{{253, U'г'}, {251, U'д'}}));
  EXPECT_FALSE(run.waitForTarget);
}

TEST(SpareKeysTest, ASpareAnotherWindowMayReadIsNeverRemappedButItsCharacterIsPressed) {
  SpareKeys spares({250, 251});
  typeRun(spares, kTerminal, U"а");
  for (const bool mayWait : {true, false}) {
    const auto run = spares.plan(kEditor, span(U"абв"), mayWait);
    EXPECT_EQ(run.length, 2u) << "в has no spare: а's is the terminal's";
    EXPECT_EQ(run.remaps, (std::vector<Remap>{{251, U'б'}})) << "а is pressed where it is";
    EXPECT_EQ(run.keycodes, (std::vector<std::uint8_t>{250, 251}));
    EXPECT_FALSE(run.waitForTarget) << "the editor's round trip proves nothing of the terminal";
  }
  typeRun(spares, kEditor, U"аб");
  spares.caughtUp(kEditor.target, spares.presses());
  EXPECT_EQ(spares.idle(), std::vector<std::uint8_t>{251}) << "а's spare: the terminal may still read it";
  EXPECT_EQ(spares.plan(kEditor, span(U"вг"), true).length, 1u);

  spares.gone(kTerminal.target);
  EXPECT_EQ(spares.idle(), (std::vector<std::uint8_t>{250, 251}));
  EXPECT_EQ(spares.plan(kEditor, span(U"вг"), true).length, 2u);
}

// Nineteen spares (what a stock Debian keymap leaves free).
TEST(SpareKeysTest, AWindowThatCannotShowItReadItsKeysTakesEveryFreeSpareAndKeepsThem) {
  SpareKeys spares(keycodes(200, 19));
  auto run = typeRun(spares, kTerminal, letters(25));
  EXPECT_EQ(run.length, 19u);
  EXPECT_FALSE(run.waitForTarget);
  for (const bool mayWait : {true, false}) {
    run = spares.plan(kTerminal, span(letters(6, U'а' + 19)), mayWait);
    EXPECT_EQ(run.length, 0u) << "no spare is free, and no round trip frees one";
    EXPECT_FALSE(run.waitForTarget);
  }
  EXPECT_EQ(spares.plan(kTerminal, span(letters(19)), true).length, 19u) << "what it carries is typed again";
  EXPECT_TRUE(spares.idle().empty());
  EXPECT_TRUE(spares.inFlight(kTerminal.target));
}

TEST(SpareKeysTest, AWindowThatCanShowItReadItsKeysKeepsAWorkingSetUnprovenAndLeavesTheRest) {
  SpareKeys spares(keycodes(200, 19));
  auto run = typeRun(spares, kEditor, letters(20));
  EXPECT_EQ(run.length, SpareKeys::kProvingWorkingSet);
  EXPECT_FALSE(run.waitForTarget);
  run = spares.plan(kEditor, span(letters(4, U'а' + 16)), true);
  EXPECT_TRUE(run.waitForTarget) << "its own spares, once it has shown it read them";
  EXPECT_EQ(run.length, 4u);
  EXPECT_EQ(spares.plan(kEditor, span(letters(4, U'а' + 16)), false).length, 0u);
  EXPECT_EQ(spares.plan(kTerminal, span(letters(4, U'а' + 16)), true).length, 3u) << "the three left are free";

  spares.caughtUp(kEditor.target, spares.presses());
  run = spares.plan(kEditor, span(letters(4, U'а' + 16)), false);
  EXPECT_EQ(run.length, 4u);
  EXPECT_FALSE(run.waitForTarget);
}

TEST(SpareKeysTest, ARoundTripProvesThePressesBeforeItAndNotThoseAfter) {
  SpareKeys spares({250, 251});
  typeRun(spares, kEditor, U"а");
  const auto upTo = spares.presses();
  typeRun(spares, kEditor, U"б");
  spares.caughtUp(kEditor.target, upTo);
  EXPECT_TRUE(spares.inFlight(kEditor.target));
  EXPECT_EQ(spares.idle(), std::vector<std::uint8_t>{250});
  spares.caughtUp(kEditor.target, spares.presses());
  EXPECT_EQ(spares.idle(), (std::vector<std::uint8_t>{250, 251}));
}

TEST(SpareKeysTest, AHeldSpareIsNeitherTakenByAnotherTypingNorMappedBack) {
  SpareKeys spares({250, 251});
  const auto run = spares.plan(kEditor, span(U"а"), true);
  spares.hold(run.keycodes);
  spares.apply(run.remaps);
  EXPECT_TRUE(spares.idle().empty()) << "planned, not pressed yet";
  const auto other = spares.plan(kTerminal, span(U"бв"), true);
  EXPECT_EQ(other.length, 1u);
  EXPECT_EQ(other.remaps, (std::vector<Remap>{{251, U'б'}}));
  spares.release(run.keycodes);
  EXPECT_EQ(spares.idle(), std::vector<std::uint8_t>{250});
}

TEST(SpareKeysTest, TheSparesCarryingACharacterAreTheOnesToMapBack) {
  SpareKeys spares({250, 251, 252});
  EXPECT_TRUE(spares.carrying().empty());
  typeRun(spares, kTerminal, U"аб");
  EXPECT_EQ(spares.carrying(), (std::vector<std::uint8_t>{250, 251}));
  spares.mappedBack(spares.carrying());
  EXPECT_TRUE(spares.carrying().empty());
  EXPECT_EQ(spares.keycodeOf(U'а'), std::nullopt);
}

TEST(SpareKeysTest, TheKeymapAsAnotherProgramLeftIt) {
  struct Case {
    const char* what;
    SpareKeys::Found now;
    bool spare;
    std::optional<std::uint8_t> carriesА;
  };
  for (const auto& test : std::vector<Case>{
           {"as it was left", {250, false, U'а'}, true, 250},
           {"emptied (a new keymap)", {250, true, 0}, true, std::nullopt},
           {"given another character", {250, false, U'ж'}, false, std::nullopt},
           {"given a key of the layout", {250, false, 0}, false, std::nullopt},
           {"a keycode newly without symbols", {240, true, 0}, true, 250},
           {"a keycode of the layout", {38, false, U'a'}, false, 250},
       }) {
    SCOPED_TRACE(test.what);
    SpareKeys spares({250, 251});
    typeRun(spares, kTerminal, U"а");
    const SpareKeys::Found untouched{251, true, 0};
    spares.found(std::vector<SpareKeys::Found>{test.now, untouched});
    EXPECT_EQ(spares.isSpare(test.now.keycode), test.spare);
    EXPECT_EQ(spares.keycodeOf(U'а'), test.carriesА);
    EXPECT_TRUE(spares.isSpare(251));
  }
  SpareKeys spares({251});
  const auto run = spares.plan(kEditor, span(U"а"), true);
  spares.apply(run.remaps);
  spares.found(std::vector<SpareKeys::Found>{{251, false, U'а'}, {250, false, U'б'}});
  EXPECT_EQ(spares.keycodes(), std::vector<std::uint8_t>{251}) << "a keycode that has symbols is never taken";
}

}  // namespace
}  // namespace tovik::x11
