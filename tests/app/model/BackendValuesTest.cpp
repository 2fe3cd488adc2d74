/*
 * Checks the texts and equality of a learned word, and the privacy default of a backend. The word
 * tests build a LearnedWord through one helper and compare the word it shows, its message and the
 * undo action made from it. Russian is the language in force unless a LanguageGuard changes it for
 * the length of a test. The last test calls the base class through a backend that overrides just
 * the required methods and counts the history clears.
 */
#include <gtest/gtest.h>

#include "app/model/TovikBackend.h"
#include "core/unicode/Unicode.h"
#include "tests/app/model/LanguageGuard.h"

namespace tovik::app {
namespace {

// The Russian ending of the message; tests using it need Russian to be the language in force.
const std::string kSuffix = " добавлено в словарь";

// The replaced text is the same "old" in each word built here, so two results can differ just by
// the word, the flag or the entry. Tests of the text leave out the entry, while equality tests
// pass one because it takes part in the comparison.
LearnedWord learned(std::string word, bool atSentenceStart = false, Uuid entry = Uuid()) {
  return LearnedWord{CorrectionCandidate("old", std::move(word), atSentenceStart), VocabularyLearnChange::createdEntry(entry)};
}

// Decodes and encodes again: if the decoder had to drop or replace a broken byte, the result no
// longer equals the input.
bool isValidUtf8(const std::string& text) { return unicode::toUtf8(unicode::fromUtf8(text)) == text; }

TEST(LearnedWord, MessageCutsPastSixteenCharactersAtCharacterBoundaries) {
  // "👨‍👩‍👧" is one character of five scalars joined by zero-width joiners; "й" below is
  // "и" with a combining breve, one character of two scalars; "👍🏽" a thumb with a skin-tone
  // modifier, one character of two scalars; "ё̈" an "е" with two combining diaereses.
  const std::string family = "👨‍👩‍👧";
  const std::string shortI = "и\u0306";
  const std::string thumb = "\U0001F44D\U0001F3FD";
  const std::string marked = "е\u0308\u0308";
  struct Case {
    std::string word;
    std::string shown;
  };
  // The limit is 16 characters as a reader counts them, and a longer word keeps 15 plus the
  // ellipsis. For example, 13 letters, the family and "опр" make 17, so the 13 letters, the family
  // and "о" stay. Counting bytes or scalars would cut the Cyrillic and emoji rows too early.
  const Case cases[] = {
      {"Kubernetes", "Kubernetes"},
      {"abcdefghijklmnop", "abcdefghijklmnop"},      // 16: whole
      {"abcdefghijklmnopq", "abcdefghijklmno…"},     // 17: 15 and an ellipsis
      {"Достопримечательн", "Достопримечател…"},     // 17 Cyrillic letters
      {"Достопримечатель", "Достопримечатель"},      // 16
      {"абвгдежзиклмноп" + family, "абвгдежзиклмноп" + family},
      {"абвгдежзиклмн" + family + "опр", "абвгдежзиклмн" + family + "о…"},
      {"абвгдежзиклмно" + family + "пр", "абвгдежзиклмно" + family + "…"},
      {"абвгдежзиклмн" + shortI + shortI + "пр", "абвгдежзиклмн" + shortI + shortI + "…"},
      {"абвгдежзиклмноп" + thumb, "абвгдежзиклмноп" + thumb},                  // 16 with the thumb
      {"абвгдежзиклмно" + thumb + thumb + thumb, "абвгдежзиклмно" + thumb + "…"},  // 17: never half a thumb
      {"абвгдежзиклмноп" + marked, "абвгдежзиклмноп" + marked},                // 16 with the marked letter
      {"абвгдежзиклмн" + marked + marked + "пр", "абвгдежзиклмн" + marked + marked + "…"},  // 17
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(learned(c.word).shownWord(), c.shown) << "the notice shows the word cut the same way";
    const std::string message = learned(c.word).message();
    EXPECT_EQ(message, c.shown + kSuffix);
    EXPECT_TRUE(isValidUtf8(message));
  }
  EXPECT_EQ(learned("abcdefghijklmnopq").message(), "abcdefghijklmno…" + kSuffix);
  // The byte C3 opens a two-byte sequence that has no second byte here. The word has only 8
  // characters, so cutting cannot remove the broken end and the message has to repair it.
  EXPECT_TRUE(isValidUtf8(learned("broken \xC3").message()));
}

// The entry and the alias belong to the change that an undo would reverse, so they must keep two
// words apart. The sentence-start flag does not, and the undo action compares the same way as the
// word it carries.
TEST(LearnedWord, EqualityIgnoresTheSentenceStartButNotTheChange) {
  const Uuid entry = Uuid::random();
  EXPECT_EQ(learned("Kubernetes", true, entry), learned("Kubernetes", false, entry));
  EXPECT_NE(learned("Kubernetes", false, entry), learned("Kubernetes", false, Uuid::random()));
  EXPECT_NE(learned("Kubernetes", false, entry), learned("Terraform", false, entry));
  // Candidate and entry are equal in both, which leaves the alias text as the sole difference.
  const LearnedWord alias{CorrectionCandidate("a", "b", false), VocabularyLearnChange::addedAlias(entry, "x")};
  const LearnedWord otherAlias{CorrectionCandidate("a", "b", false), VocabularyLearnChange::addedAlias(entry, "y")};
  EXPECT_NE(alias, otherAlias);
  EXPECT_EQ(HUDNoticeAction::undo(learned("K", true, entry)), HUDNoticeAction::undo(learned("K", false, entry)));
}

TEST(LearnedWord, TextsInEnglish) {
  // Must stand before the texts are read, and its destructor puts Russian back for the tests that
  // follow.
  testing::LanguageGuard english(UiLanguage::en);
  EXPECT_EQ(learned("Kubernetes").message(), "Kubernetes added to the vocabulary");
  EXPECT_EQ(HUDNoticeAction::undo(learned("K")).title(), "Undo");
}

// The privacy action of a backend without its own deletion empties the history.
class HistoryOnlyBackend final : public TovikBackend {
 public:
  // Counts calls of clearHistory, so a second clear would show as well as a missing one.
  int cleared = 0;
  void attach(AppViewModel&) override {}
  void downloadModel(const std::string&) override {}
  void cancelDownload(const std::string&) override {}
  void deleteModel(const std::string&) override {}
  void retryModelPreparation() override {}
  void refreshPermissions() override {}
  void requestPermission(PermissionKind) override {}
  void openPermissionSettings(PermissionKind) override {}
  void settingsDidChange(const AppSettings&) override {}
  void vocabularyDidChange(const std::vector<VocabularyRow>&) override {}
  void clearHistory() override { ++cleared; }
  void deleteHistoryItem(const Uuid&) override {}
  void stopDictation() override {}
  void cancelDictation() override {}
  void recoverCancelledDictation() override {}
  void setUndoOfferPaused(bool) override {}
  void pasteLastDictation(bool) override {}
  void performHUDNoticeAction(const HUDNoticeAction&) override {}
  void dismissHUDNotice() override {}
  void willTerminate() override {}
};

TEST(TovikBackend, DeletingHistoryAndCachesDefaultsToClearingTheHistory) {
  HistoryOnlyBackend backend;
  // HistoryOnlyBackend does not override deleteHistoryAndCaches, so the call runs the base
  // version, which reaches clearHistory by virtual dispatch.
  TovikBackend& contract = backend;
  contract.deleteHistoryAndCaches();
  EXPECT_EQ(backend.cleared, 1);
}

}  // namespace
}  // namespace tovik::app
