/*
 * Checks the two pure functions behind an insertion: one turns what is known of the front window
 * into a target, the other flattens text meant for a terminal. Neither needs a desktop, so the
 * first is a table of inputs with the target each must give.
 */
#include <gtest/gtest.h>

#include "system/insertion/InsertionTarget.h"

namespace tovik {
namespace {

// A password field wins by its role or by the focus events heard: a read that got no answer in
// time (unknown), or one that still found the object focused before, never makes it a field.
TEST(InsertionTargetTest, TheWindowInFrontTheFocusedRoleAndTheFocusEventsGiveTheTarget) {
  using R = FocusedRole;
  struct Case {
    std::optional<std::string> windowClass;
    bool inFront;
    FocusedRole role;
    InsertionTarget expected;
    bool passwordFocusHeard = false;
  };
  // The order of precedence shows in the rows: no window in front beats even a heard password
  // focus, and a password role or focus beats a known terminal class. After those, the class picks
  // the shortcut (XTerm takes Shift+Insert), and a terminal role with an unknown class falls back
  // to Ctrl+Shift+V.
  const std::vector<Case> cases{
      {std::nullopt, false, R::unknown, InsertionTarget::nothing()},
      {"Mousepad", true, R::other, InsertionTarget::field()},
      {"firefox-esr", true, R::passwordText, InsertionTarget::passwordField()},
      {std::nullopt, true, R::unknown, InsertionTarget::field()},
      {"XTerm", true, R::unknown, InsertionTarget::terminal(PasteShortcut::shiftInsert)},
      {"UXTerm", true, R::unknown, InsertionTarget::terminal(PasteShortcut::shiftInsert)},
      {"Xfce4-terminal", true, R::terminal, InsertionTarget::terminal(PasteShortcut::controlShiftV)},
      {"konsole", true, R::unknown, InsertionTarget::terminal(PasteShortcut::controlShiftV)},
      {"SomeNewTerminal", true, R::terminal, InsertionTarget::terminal(PasteShortcut::controlShiftV)},
      {"Xfce4-terminal", true, R::passwordText, InsertionTarget::passwordField()},  // sudo's prompt is no field
      {"firefox-esr", true, R::unknown, InsertionTarget::passwordField(), true},
      {"firefox-esr", true, R::other, InsertionTarget::passwordField(), true},
      {std::nullopt, true, R::unknown, InsertionTarget::passwordField(), true},
      {"Xfce4-terminal", true, R::terminal, InsertionTarget::passwordField(), true},
      {"XTerm", true, R::unknown, InsertionTarget::passwordField(), true},
      {std::nullopt, false, R::unknown, InsertionTarget::nothing(), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InsertionTargets::classify(c.windowClass, c.inFront, c.role, c.passwordFocusHeard), c.expected)
        << c.windowClass.value_or("(none)") << " role " << static_cast<int>(c.role) << " heard "
        << c.passwordFocusHeard;
  }
}

TEST(InsertionTargetTest, TextForATerminalHasNoLineBreaks) {
  // Each break becomes one space, and CR LF counts as one break, so three breaks give three
  // spaces.
  EXPECT_EQ(InsertionTargets::withoutLineBreaks("ls -l\nrm -rf x\r\ny\rz"), "ls -l rm -rf x y z");
  EXPECT_EQ(InsertionTargets::withoutLineBreaks("привет 😀"), "привет 😀");
  EXPECT_EQ(InsertionTargets::withoutLineBreaks("\n\n"), "  ");
}

}  // namespace
}  // namespace tovik
