#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// Why a recording was finished (its audio then goes on to processing). The raw values are
// stable codes of the log.
enum class DictationStopReason { release, stopTap, lengthCap, button, systemSleep, other };

// Why a recording or a job was cancelled.
enum class DictationCancelReason { escape, otherKey, settingsChanged, modelChanged, quit, other };

std::string_view rawValue(DictationStopReason reason);
std::string_view rawValue(DictationCancelReason reason);
// Exact, case-sensitive matches of the raw values; anything else gives absent.
std::optional<DictationStopReason> dictationStopReason(std::string_view raw);
std::optional<DictationCancelReason> dictationCancelReason(std::string_view raw);

// How one recording or job ended, with the stable label of its end line in the log.
class DictationOutcome {
 public:
  enum class Kind {
    inserted,
    clipboard,
    cancelledRecording,
    cancelledProcessing,
    failed,
    emptyTranscription,
    emptyAfterCleaning,
    tooShort,
    silent
  };

  static DictationOutcome inserted() { return DictationOutcome(Kind::inserted); }
  // "targetChanged", or "insertFailed." + the error code of the failed insertion.
  static DictationOutcome clipboard(std::string reason);
  static DictationOutcome cancelledRecording(DictationCancelReason reason, bool keptForUndo);
  static DictationOutcome cancelledProcessing(DictationCancelReason reason, bool pasteSent);
  static DictationOutcome failed(std::string code);
  static DictationOutcome emptyTranscription() { return DictationOutcome(Kind::emptyTranscription); }
  static DictationOutcome emptyAfterCleaning() { return DictationOutcome(Kind::emptyAfterCleaning); }
  static DictationOutcome tooShort() { return DictationOutcome(Kind::tooShort); }
  static DictationOutcome silent() { return DictationOutcome(Kind::silent); }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }  // clipboard reason or failure code
  DictationCancelReason cancelReason() const { return cancelReason_; }
  bool flag() const { return flag_; }  // keptForUndo or pasteSent

  std::string label() const;
  bool operator==(const DictationOutcome& other) const;

 private:
  explicit DictationOutcome(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::string text_;
  DictationCancelReason cancelReason_ = DictationCancelReason::other;
  bool flag_ = false;
};

}  // namespace tovik
