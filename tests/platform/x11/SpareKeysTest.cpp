// Which spare keycode carries which characters while text is typed: a run's characters each on
// a level of their own (two a spare), never a remap of a spare a window may still read, a window
// that cannot show it read its keys keeping them while it may still read them, and the keymap
// as another program left it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/x11/SpareKeys.h"

namespace tovik::x11 {
namespace {

using Remap = SpareKeys::Remap;
using Slot = SpareKeys::Slot;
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
SpareKeys::Run typeRun(SpareKeys& spares, const Typist& typist, const std::u32string& text, double now = 0,
                       bool mayWait = true) {
  const auto run = spares.plan(typist, span(text), mayWait);
  spares.hold(run.keycodes);
  spares.apply(run.remaps);
  for (std::size_t i = 0; i < run.length; ++i) spares.pressed(spares.slotOf(text[i])->keycode, typist.target, now);
  spares.release(run.keycodes);
  return run;
}

TEST(SpareKeysTest, ARunHoldsNoMoreDistinctCharactersThanThereAreLevelsForIt) {
  struct Case {
    std::u32string characters;
    std::size_t run;
  };
  for (const Typist& typist : {kEditor, kTerminal}) {
    const SpareKeys three({250, 251, 252});
    for (const auto& [characters, run] : std::vector<Case>{
             {U"", 0},
             {U"абв", 3},
             {U"абабвввба", 9},       // repeats take no level of their own
             {U"абвгдеё", 6},         // the seventh distinct one starts the next run
             {U"аабвбвгдеаёж", 10},
         }) {
      EXPECT_EQ(three.plan(typist, span(characters), true).length, run)
          << characters.size() << " characters, window " << typist.target;
    }
    EXPECT_EQ(SpareKeys(std::vector<std::uint8_t>{}).plan(typist, span(U"а"), true).length, 0u);
  }
}

TEST(SpareKeysTest, EachCharacterOfARunGetsALevelOfItsOwnMappedBeforeTheRun) {
  SpareKeys spares({250, 251, 252});
  const auto run = spares.plan(kEditor, span(U"абавб"), true);
  EXPECT_EQ(run.remaps, (std::vector<Remap>{{250, {U'а', U'б'}}, {251, {U'в', 0}}}));
  EXPECT_EQ(run.keycodes, (std::vector<std::uint8_t>{250, 251}));
  EXPECT_FALSE(run.waitForTarget) << "nothing pressed yet";
  spares.apply(run.remaps);
  EXPECT_EQ(spares.slotOf(U'а'), (Slot{250, 0}));
  EXPECT_EQ(spares.slotOf(U'б'), (Slot{250, 1})) << "pressed with Shift";
  EXPECT_EQ(spares.slotOf(U'в'), (Slot{251, 0}));
  EXPECT_EQ(spares.slotOf(U'г'), std::nullopt);
}

TEST(SpareKeysTest, ASparePressedIsRemappedOnlyAfterItsWindowHasCaughtUp) {
  SpareKeys spares({250, 251, 252});
  typeRun(spares, kEditor, U"абвг");  // 250 а б, 251 в г
  EXPECT_TRUE(spares.inFlight(kEditor.target));

  // A character already carried keeps its level; new ones take the spare never pressed.
  auto run = typeRun(spares, kEditor, U"адж");
  EXPECT_EQ(run.remaps, (std::vector<Remap>{{252, {U'д', U'ж'}}}));
  EXPECT_FALSE(run.waitForTarget);

  // Every spare pressed since: the next new character must wait for the window. Its spare is
  // the one pressed longest ago that the run does not press (в г's, not а's or д's).
  run = spares.plan(kEditor, span(U"дае"), true);
  EXPECT_EQ(run.remaps, (std::vector<Remap>{{251, {U'е', 0}}}));
  EXPECT_TRUE(run.waitForTarget);
  EXPECT_EQ(spares.plan(kEditor, span(U"дае"), false).length, 2u) << "without the wait, the run ends before е";

  spares.caughtUp(kEditor.target, spares.presses());
  EXPECT_FALSE(spares.inFlight(kEditor.target));
  run = spares.plan(kEditor, span(U"дае"), true);
  EXPECT_EQ(run.remaps, (std::vector<Remap>{{251, {U'е', 0}}}));
  EXPECT_FALSE(run.waitForTarget);
}

TEST(SpareKeysTest, ASpareNotInFlightIsTakenBeforeOnePressedLongerAgo) {
  SpareKeys spares({250, 251, 252, 253});
  typeRun(spares, kEditor, U"абвгде");  // 250..252 pressed, 253 never
  spares.caughtUp(kEditor.target, spares.presses());
  typeRun(spares, kEditor, U"а");       // 250 in flight again
  // Four new characters: 253 (never pressed) and then the oldest press among those not in
  // flight (251); 250, in flight, is left alone although в's spare was pressed after it.
  const auto run = spares.plan(kEditor, span(U"жзий"), true);
  EXPECT_EQ(run.remaps, (std::vector<Remap>{{253, {U'ж', U'з'}}, {251, {U'и', U'й'}}}));
  EXPECT_FALSE(run.waitForTarget);
}

TEST(SpareKeysTest, ASpareAnotherWindowMayReadIsNeverRemappedButItsCharactersArePressed) {
  SpareKeys spares({250, 251});
  typeRun(spares, kTerminal, U"аб");
  for (const bool mayWait : {true, false}) {
    const auto run = spares.plan(kEditor, span(U"абвгд"), mayWait);
    EXPECT_EQ(run.length, 4u) << "д has no level: а and б's spare is the terminal's";
    EXPECT_EQ(run.remaps, (std::vector<Remap>{{251, {U'в', U'г'}}})) << "а and б are pressed where they are";
    EXPECT_EQ(run.keycodes, (std::vector<std::uint8_t>{250, 251}));
    EXPECT_FALSE(run.waitForTarget) << "the editor's round trip proves nothing of the terminal";
  }
  typeRun(spares, kEditor, U"абв");
  spares.caughtUp(kEditor.target, spares.presses());
  EXPECT_EQ(spares.idle(), std::vector<std::uint8_t>{251}) << "а's spare: the terminal may still read it";
  EXPECT_EQ(spares.plan(kEditor, span(U"гд"), true).length, 1u);

  spares.gone(kTerminal.target);
  EXPECT_EQ(spares.idle(), (std::vector<std::uint8_t>{250, 251}));
  EXPECT_EQ(spares.plan(kEditor, span(U"гд"), true).length, 2u);
}

// Putting a character on the empty second level changes no press of the first.
TEST(SpareKeysTest, TheEmptySecondLevelOfASpareAnotherWindowMayReadTakesACharacter) {
  SpareKeys spares({250, 251});
  typeRun(spares, kTerminal, U"а");
  const auto run = spares.plan(kEditor, span(U"бв"), true);
  EXPECT_EQ(run.remaps, (std::vector<Remap>{{250, {U'а', U'б'}}, {251, {U'в', 0}}}));
  EXPECT_FALSE(run.waitForTarget);
  spares.hold(run.keycodes);
  EXPECT_EQ(spares.plan(kTerminal, span(U"г"), true).length, 0u) << "a held spare takes none";
}

// Nineteen spares (what a stock Debian keymap leaves free): thirty-eight characters.
TEST(SpareKeysTest, AWindowThatCannotShowItReadItsKeysTakesEveryFreeSpareAndKeepsThem) {
  SpareKeys spares(keycodes(200, 19));
  auto run = typeRun(spares, kTerminal, letters(45));
  EXPECT_EQ(run.length, 38u);
  EXPECT_FALSE(run.waitForTarget);
  for (const bool mayWait : {true, false}) {
    run = spares.plan(kTerminal, span(letters(6, U'а' + 38)), mayWait);
    EXPECT_EQ(run.length, 0u) << "no spare is free, and no round trip frees one";
    EXPECT_FALSE(run.waitForTarget);
  }
  EXPECT_EQ(spares.plan(kTerminal, span(letters(38)), true).length, 38u) << "what it carries is typed again";
  EXPECT_TRUE(spares.idle().empty());
  EXPECT_TRUE(spares.inFlight(kTerminal.target));
}

TEST(SpareKeysTest, AWindowThatCanShowItReadItsKeysKeepsAWorkingSetUnprovenAndLeavesTheRest) {
  SpareKeys spares(keycodes(200, 19));
  auto run = typeRun(spares, kEditor, letters(40));
  EXPECT_EQ(run.length, 2 * SpareKeys::kProvingWorkingSet);
  EXPECT_FALSE(run.waitForTarget);
  run = spares.plan(kEditor, span(letters(4, U'а' + 32)), true);
  EXPECT_TRUE(run.waitForTarget) << "its own spares, once it has shown it read them";
  EXPECT_EQ(run.length, 4u);
  EXPECT_EQ(spares.plan(kEditor, span(letters(4, U'а' + 32)), false).length, 0u);
  EXPECT_EQ(spares.plan(kTerminal, span(letters(8, U'а' + 32)), true).length, 6u) << "the three left are free";

  spares.caughtUp(kEditor.target, spares.presses());
  run = spares.plan(kEditor, span(letters(4, U'а' + 32)), false);
  EXPECT_EQ(run.length, 4u);
  EXPECT_FALSE(run.waitForTarget);
}

TEST(SpareKeysTest, ARoundTripProvesThePressesBeforeItAndNotThoseAfter) {
  SpareKeys spares({250, 251});
  typeRun(spares, kEditor, U"аб");
  const auto upTo = spares.presses();
  typeRun(spares, kEditor, U"в");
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
  const auto other = spares.plan(kTerminal, span(U"бвг"), true);
  EXPECT_EQ(other.length, 2u);
  EXPECT_EQ(other.remaps, (std::vector<Remap>{{251, {U'б', U'в'}}}));
  spares.release(run.keycodes);
  EXPECT_EQ(spares.idle(), std::vector<std::uint8_t>{250});
}

TEST(SpareKeysTest, TheSparesCarryingACharacterAreTheOnesToMapBack) {
  SpareKeys spares({250, 251, 252});
  EXPECT_TRUE(spares.carrying().empty());
  typeRun(spares, kTerminal, U"абв");
  EXPECT_EQ(spares.carrying(), (std::vector<std::uint8_t>{250, 251}));
  spares.mappedBack(spares.carrying());
  EXPECT_TRUE(spares.carrying().empty());
  EXPECT_EQ(spares.slotOf(U'а'), std::nullopt);
}

// What a window answering, a window going, the keymap read again and a minute passing leave
// another typing: the spares a terminal pressed (it cannot show it read them).
TEST(SpareKeysTest, WhatATerminalsSparesAreFreedBy) {
  struct Case {
    const char* what;
    std::function<void(SpareKeys&)> then;
    bool free;  // the editor may remap the terminal's spare
    std::vector<std::uint8_t> idle;
  };
  constexpr double kPressedAt = 1000;
  const auto never = [](SpareKeys::Target) { return false; };
  for (const auto& test : std::vector<Case>{
           {"the editor answers", [](SpareKeys& s) { s.caughtUp(kEditor.target, s.presses()); }, false, {}},
           {"the terminal's window goes", [](SpareKeys& s) { s.gone(kTerminal.target); }, true, {250}},
           {"another program sets the key",
            [](SpareKeys& s) { s.found(std::vector<SpareKeys::Found>{{250, false, {U'x', 0}}}); }, false, {}},
           {"another program replaces the keymap, the key left empty",
            [](SpareKeys& s) { s.found(std::vector<SpareKeys::Found>{{250, true, {}}}); }, true, {}},
           {"the keymap read again as it was left",
            [](SpareKeys& s) { s.found(std::vector<SpareKeys::Found>{{250, false, {U'а', U'б'}}}); }, false, {}},
           {"59 s pass", [&](SpareKeys& s) { s.reclaim(kPressedAt + 59, never); }, false, {}},
           {"a minute passes", [&](SpareKeys& s) { s.reclaim(kPressedAt + 60, never); }, true, {250}},
           {"a minute passes, the terminal's process stopped",
            [&](SpareKeys& s) { s.reclaim(kPressedAt + 60, [](SpareKeys::Target t) { return t == kTerminal.target; }); },
            false, {}},
       }) {
    SCOPED_TRACE(test.what);
    SpareKeys spares({250});
    typeRun(spares, kTerminal, U"аб", kPressedAt);
    test.then(spares);
    EXPECT_EQ(spares.idle(), test.idle);
    const auto run = spares.plan(kEditor, span(U"в"), true);
    EXPECT_EQ(run.length, test.free ? 1u : 0u);
    EXPECT_FALSE(run.waitForTarget);
  }
}

// Keys typed with no window found (the focus on the root, PointerRoot or None) and those of a
// terminal, each pressed at its own time: a minute after each, that one is taken back.
TEST(SpareKeysTest, AMinuteAfterThePressesNoWindowWillShowItReadTheirSparesAreTakenBack) {
  const Typist nobody{0, false};
  SpareKeys spares({250, 251, 252});
  typeRun(spares, nobody, U"аб", 100);
  typeRun(spares, kTerminal, U"вг", 130);
  typeRun(spares, kEditor, U"де", 100);  // it will answer: never taken back by time
  const auto never = [](SpareKeys::Target target) { return target == kEditor.target; };
  spares.reclaim(159, never);
  EXPECT_EQ(spares.plan(kTerminal, span(U"ё"), true).length, 0u);
  spares.reclaim(160, never);
  EXPECT_EQ(spares.plan(kTerminal, span(U"ёжз"), true).remaps, (std::vector<Remap>{{250, {U'ё', U'ж'}}}));
  spares.reclaim(190, never);
  EXPECT_EQ(spares.plan(kTerminal, span(U"ёжзи"), true).length, 4u);
  EXPECT_TRUE(spares.inFlight(kEditor.target));
  // A later press of the same spare starts its minute again.
  typeRun(spares, kTerminal, U"вг", 200);
  spares.reclaim(259, never);
  EXPECT_EQ(spares.plan(kEditor, span(U"жзий"), false).length, 2u);
}

TEST(SpareKeysTest, TheKeymapAsAnotherProgramLeftIt) {
  struct Case {
    const char* what;
    SpareKeys::Found now;
    bool spare;
    std::optional<Slot> carriesА;
    bool changed;
  };
  for (const auto& test : std::vector<Case>{
           {"as it was left", {250, false, {U'а', U'б'}}, true, Slot{250, 0}, false},
           {"emptied (a new keymap)", {250, true, {}}, true, std::nullopt, true},
           {"given another character", {250, false, {U'ж', 0}}, false, std::nullopt, true},
           {"given another second level", {250, false, {U'а', U'ж'}}, false, std::nullopt, true},
           {"given a key of the layout", {250, false, {}}, false, std::nullopt, true},
           {"a keycode newly without symbols", {240, true, {}}, true, Slot{250, 0}, false},
           {"a keycode of the layout", {38, false, {U'a', U'A'}}, false, Slot{250, 0}, false},
       }) {
    SCOPED_TRACE(test.what);
    SpareKeys spares({250, 251});
    typeRun(spares, kTerminal, U"аб");
    const SpareKeys::Found untouched{251, true, {}};
    EXPECT_EQ(spares.found(std::vector<SpareKeys::Found>{test.now, untouched}), test.changed);
    EXPECT_EQ(spares.isSpare(test.now.keycode), test.spare);
    EXPECT_EQ(spares.slotOf(U'а'), test.carriesА);
    EXPECT_TRUE(spares.isSpare(251));
  }
  SpareKeys spares({251});
  const auto run = spares.plan(kEditor, span(U"а"), true);
  spares.apply(run.remaps);
  spares.found(std::vector<SpareKeys::Found>{{251, false, {U'а', 0}}, {250, false, {U'б', 0}}});
  EXPECT_EQ(spares.keycodes(), std::vector<std::uint8_t>{251}) << "a keycode that has symbols is never taken";
}

}  // namespace
}  // namespace tovik::x11
