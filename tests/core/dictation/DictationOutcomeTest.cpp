/*
 * Pins the text forms of dictation outcomes and of the reasons for stopping or cancelling. An
 * outcome is built by a factory, carries its case with an optional text, reason or flag, and is
 * turned into one label; equality looks at the same parts. Reasons are converted to raw strings
 * and back, and the way back accepts exact matches only.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/dictation/DictationOutcome.h"

namespace tovik {
namespace {

using R = DictationCancelReason;

TEST(DictationOutcome, LabelsAreTheStableCodesOfTheEndLine) {
  // Text payloads go between the parentheses unchanged, without trimming or escaping, and an empty
  // one still leaves "failed()". The flag adds a suffix only when true, and its meaning depends on
  // the case: kept for undo while recording, paste already sent while processing.
  const std::pair<DictationOutcome, const char*> cases[] = {
      {DictationOutcome::inserted(), "inserted"},
      {DictationOutcome::clipboard("targetChanged"), "clipboard(targetChanged)"},
      {DictationOutcome::clipboard("insertFailed.InsertError.emptyText"), "clipboard(insertFailed.InsertError.emptyText)"},
      {DictationOutcome::clipboard(" raw ( text "), "clipboard( raw ( text )"},
      {DictationOutcome::cancelledRecording(R::escape, true), "cancelled(escape), kept for undo"},
      {DictationOutcome::cancelledRecording(R::escape, false), "cancelled(escape)"},
      {DictationOutcome::cancelledRecording(R::otherKey, false), "cancelled(otherKey)"},
      {DictationOutcome::cancelledProcessing(R::modelChanged, true),
       "cancelledWhileProcessing(modelChanged), paste already sent"},
      {DictationOutcome::cancelledProcessing(R::quit, false), "cancelledWhileProcessing(quit)"},
      {DictationOutcome::cancelledProcessing(R::settingsChanged, false), "cancelledWhileProcessing(settingsChanged)"},
      {DictationOutcome::failed("URLError.-1009"), "failed(URLError.-1009)"},
      {DictationOutcome::failed(""), "failed()"},
      {DictationOutcome::emptyTranscription(), "dropped.emptyTranscription"},
      {DictationOutcome::emptyAfterCleaning(), "dropped.emptyAfterCleaning"},
      {DictationOutcome::tooShort(), "dropped.tooShort"},
      {DictationOutcome::silent(), "dropped.silent"},
  };
  for (const auto& [outcome, label] : cases) EXPECT_EQ(outcome.label(), label);
}

TEST(DictationOutcome, EqualityComparesCaseAndPayload) {
  EXPECT_EQ(DictationOutcome::clipboard("targetChanged"), DictationOutcome::clipboard("targetChanged"));
  // A trailing space is enough to make two payloads differ, since nothing is trimmed before the
  // comparison.
  EXPECT_NE(DictationOutcome::clipboard("targetChanged"), DictationOutcome::clipboard("targetChanged "));
  EXPECT_NE(DictationOutcome::cancelledRecording(R::quit, true), DictationOutcome::cancelledRecording(R::quit, false));
  EXPECT_NE(DictationOutcome::cancelledRecording(R::quit, true), DictationOutcome::cancelledRecording(R::other, true));
  // Reason and flag are equal here, so the case alone must tell the two apart; the same goes for
  // the shared text "x" in the next line.
  EXPECT_NE(DictationOutcome::cancelledRecording(R::quit, true), DictationOutcome::cancelledProcessing(R::quit, true));
  EXPECT_NE(DictationOutcome::failed("x"), DictationOutcome::clipboard("x"));
  EXPECT_EQ(DictationOutcome::silent(), DictationOutcome::silent());
  // Outcomes without a payload are told apart by their case alone.
  EXPECT_NE(DictationOutcome::silent(), DictationOutcome::tooShort());
}

TEST(DictationReasons, RawValuesRoundTripAndMatchExactly) {
  // The rows are written by hand, so a new reason is not covered until it gets a row here or in
  // the cancel table below.
  const std::pair<DictationStopReason, const char*> stops[] = {
      {DictationStopReason::release, "release"},     {DictationStopReason::stopTap, "stopTap"},
      {DictationStopReason::lengthCap, "lengthCap"}, {DictationStopReason::button, "button"},
      {DictationStopReason::systemSleep, "systemSleep"}, {DictationStopReason::other, "other"},
  };
  for (const auto& [reason, raw] : stops) {
    // Both directions are checked, because a wrong string in one of them would break reading back
    // what the other wrote.
    EXPECT_EQ(rawValue(reason), raw);
    EXPECT_EQ(dictationStopReason(raw), reason);
  }
  const std::pair<R, const char*> cancels[] = {
      {R::escape, "escape"}, {R::otherKey, "otherKey"}, {R::settingsChanged, "settingsChanged"},
      {R::modelChanged, "modelChanged"}, {R::quit, "quit"}, {R::other, "other"},
  };
  for (const auto& [reason, raw] : cancels) {
    EXPECT_EQ(rawValue(reason), raw);
    EXPECT_EQ(dictationCancelReason(raw), reason);
  }
  // Text that does not match gives an empty result and is not turned into the reason "other".
  // "stop" is refused although "stopTap" begins with it, so a prefix is not enough.
  for (const char* bad : {"Escape", "ESCAPE", " escape", "escape ", "", "stop"}) {
    EXPECT_FALSE(dictationCancelReason(bad)) << bad;
    EXPECT_FALSE(dictationStopReason(bad)) << bad;
  }
}

}  // namespace
}  // namespace tovik
