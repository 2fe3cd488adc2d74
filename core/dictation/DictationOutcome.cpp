/*
 * Gives dictation endings their fixed log wording and their equality. Two tables pair each reason
 * with its code and are read in both directions, by reason for rawValue and by text for the
 * parsers. The factories set the kind and only the fields that kind uses; label and the comparison
 * then switch on the kind and read just those fields, so a new kind has to be handled in both.
 */
#include "core/dictation/DictationOutcome.h"

#include <array>
#include <utility>

namespace tovik {
namespace {

// The size is written out, so a new enumerator needs both a row and a larger number. A size larger
// than the rows would add pairs with an empty text, which find would then match for an empty
// string.
constexpr std::array<std::pair<DictationStopReason, std::string_view>, 6> kStopReasons = {{
    {DictationStopReason::release, "release"},
    {DictationStopReason::stopTap, "stopTap"},
    {DictationStopReason::lengthCap, "lengthCap"},
    {DictationStopReason::button, "button"},
    {DictationStopReason::systemSleep, "systemSleep"},
    {DictationStopReason::other, "other"},
}};

constexpr std::array<std::pair<DictationCancelReason, std::string_view>, 6> kCancelReasons = {{
    {DictationCancelReason::escape, "escape"},
    {DictationCancelReason::otherKey, "otherKey"},
    {DictationCancelReason::settingsChanged, "settingsChanged"},
    {DictationCancelReason::modelChanged, "modelChanged"},
    {DictationCancelReason::quit, "quit"},
    {DictationCancelReason::other, "other"},
}};

// A reason without a row comes out as "other", so a forgotten row shows up in the log as that code
// and not as an error.
template <class Table, class Reason>
std::string_view lookUp(const Table& table, Reason reason) {
  for (const auto& [value, raw] : table) {
    if (value == reason) return raw;
  }
  return "other";
}

// Reason stands first because it has to be named by the caller, while Table is deduced from the
// argument.
template <class Reason, class Table>
std::optional<Reason> find(const Table& table, std::string_view raw) {
  for (const auto& [value, text] : table) {
    if (text == raw) return value;
  }
  return std::nullopt;
}

}  // namespace

std::string_view rawValue(DictationStopReason reason) { return lookUp(kStopReasons, reason); }
std::string_view rawValue(DictationCancelReason reason) { return lookUp(kCancelReasons, reason); }

std::optional<DictationStopReason> dictationStopReason(std::string_view raw) {
  return find<DictationStopReason>(kStopReasons, raw);
}

std::optional<DictationCancelReason> dictationCancelReason(std::string_view raw) {
  return find<DictationCancelReason>(kCancelReasons, raw);
}

DictationOutcome DictationOutcome::clipboard(std::string reason) {
  DictationOutcome outcome(Kind::clipboard);
  outcome.text_ = std::move(reason);
  return outcome;
}

DictationOutcome DictationOutcome::cancelledRecording(DictationCancelReason reason, bool keptForUndo) {
  DictationOutcome outcome(Kind::cancelledRecording);
  outcome.cancelReason_ = reason;
  outcome.flag_ = keptForUndo;
  return outcome;
}

// Shares flag_ with cancelledRecording; the kind decides whether it reads as a paste already sent
// or a take kept for undo.
DictationOutcome DictationOutcome::cancelledProcessing(DictationCancelReason reason, bool pasteSent) {
  DictationOutcome outcome(Kind::cancelledProcessing);
  outcome.cancelReason_ = reason;
  outcome.flag_ = pasteSent;
  return outcome;
}

DictationOutcome DictationOutcome::failed(std::string code) {
  DictationOutcome outcome(Kind::failed);
  outcome.text_ = std::move(code);
  return outcome;
}

// For example, cancelledRecording(escape, true) gives "cancelled(escape), kept for undo", and
// clipboard("targetChanged") gives "clipboard(targetChanged)".
std::string DictationOutcome::label() const {
  switch (kind_) {
    case Kind::inserted: return "inserted";
    case Kind::clipboard: return "clipboard(" + text_ + ")";
    case Kind::cancelledRecording:
      return "cancelled(" + std::string(rawValue(cancelReason_)) + ")" + (flag_ ? ", kept for undo" : "");
    case Kind::cancelledProcessing:
      return "cancelledWhileProcessing(" + std::string(rawValue(cancelReason_)) + ")" +
             (flag_ ? ", paste already sent" : "");
    case Kind::failed: return "failed(" + text_ + ")";
    case Kind::emptyTranscription: return "dropped.emptyTranscription";
    case Kind::emptyAfterCleaning: return "dropped.emptyAfterCleaning";
    case Kind::tooShort: return "dropped.tooShort";
    case Kind::silent: return "dropped.silent";
  }
  return "";
}

// Kinds that carry no detail are equal as soon as the kinds match.
bool DictationOutcome::operator==(const DictationOutcome& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::clipboard:
    case Kind::failed: return text_ == other.text_;
    case Kind::cancelledRecording:
    case Kind::cancelledProcessing: return cancelReason_ == other.cancelReason_ && flag_ == other.flag_;
    default: return true;
  }
}

}  // namespace tovik
