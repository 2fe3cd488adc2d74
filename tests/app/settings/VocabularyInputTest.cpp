// What the vocabulary page makes of typed text, and what the application state stores of it.
#include <gtest/gtest.h>

#include "app/model/AppViewModel.h"
#include "app/settings/VocabularyInput.h"

namespace tovik::settings {
namespace {

// Follows typed vocabulary text to what is stored, with plain function calls and no widgets. A
// written form is only accepted or refused. Spoken forms take two steps: spokenForms() cuts the
// text at commas and leaves blanks alone, then normalize() trims the pieces and drops blank and
// repeated ones. joinedSpokenForms() goes the other way, to show stored forms in a field.
TEST(VocabularyInput, AWrittenFormCountsOnlyWithSomethingBesidesBlanksAndLineBreaks) {
  struct Case {
    QString text;
    bool accepted;
  };
  const Case cases[] = {
      {QString(), false},
      {QStringLiteral("   \t"), false},
      {QStringLiteral("\n\r\n"), false},
      {QStringLiteral("\u2028"), false},  // a pasted line separator
      {QStringLiteral(" \u00a0\u2029 "), false},
      {QStringLiteral("  Kubernetes "), true},
      {QStringLiteral("\nk8s\n"), true},
  };
  for (const Case& c : cases) EXPECT_EQ(VocabularyInput::acceptsWrittenForm(c.text), c.accepted) << c.text.toStdString();
}

TEST(VocabularyInput, SpokenFormsSplitAtCommasAndTheStateKeepsEachOnce) {
  struct Case {
    QString typed;
    std::vector<std::string> pieces;
    std::vector<std::string> stored;
  };
  // In the first case " Кубер" is trimmed and dropped as a repeat of "кубер" despite its capital,
  // and the first spelling stays. Empty pieces go at the split already, blank ones only in
  // normalize(): ", , " gives two pieces and not three, and none is stored.
  const Case cases[] = {
      {QStringLiteral("кубер, Кубер, , k8s"), {"кубер", " Кубер", " ", " k8s"}, {"кубер", "k8s"}},
      {QStringLiteral(", , "), {" ", " "}, {}},
      {QString(), {}, {}},
      {QStringLiteral("один"), {"один"}, {"один"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VocabularyInput::spokenForms(c.typed), c.pieces) << c.typed.toStdString();
    EXPECT_EQ(app::AppViewModel::normalize(VocabularyInput::spokenForms(c.typed)), c.stored) << c.typed.toStdString();
  }
}

TEST(VocabularyInput, StoredFormsShowJoinedAndComeBackUnchanged) {
  const std::vector<std::string> forms = {"a", "b"};
  EXPECT_EQ(VocabularyInput::joinedSpokenForms(forms), QStringLiteral("a, b"));
  // The round trip needs normalize(): "a, b" splits into "a" and " b", and trimming restores "b".
  EXPECT_EQ(app::AppViewModel::normalize(VocabularyInput::spokenForms(VocabularyInput::joinedSpokenForms(forms))), forms);
  EXPECT_EQ(VocabularyInput::joinedSpokenForms({}), QString());
}

}  // namespace
}  // namespace tovik::settings
