#pragma once

#include <cstdint>
#include <string>

#include "core/error/Error.h"

namespace tovik {

// The recorder's errors. The engine reports `engineStartFailed` (with a capture error code)
// and `noInputDevice`; `start()` throws `alreadyRecording`. `unsupportedInputFormat` stays
// inside the engine, which turns it into `engineStartFailed`; `deviceSelectionFailed` is kept
// for callers that name it.
class RecorderError : public Error {
 public:
  enum class Kind { engineStartFailed, deviceSelectionFailed, unsupportedInputFormat, alreadyRecording, noInputDevice };

  static RecorderError engineStartFailed(std::string detail);
  static RecorderError deviceSelectionFailed(std::string detail);
  static RecorderError unsupportedInputFormat(double sampleRate, std::int64_t channels);
  static RecorderError alreadyRecording();
  static RecorderError noInputDevice();

  Kind kind() const noexcept { return kind_; }
  // The string of `engineStartFailed` / `deviceSelectionFailed`; empty otherwise.
  const std::string& detail() const noexcept { return detail_; }

  bool operator==(const RecorderError& other) const {
    return kind_ == other.kind_ && detail_ == other.detail_ && description() == other.description();
  }

 private:
  RecorderError(Kind kind, std::string caseName, std::string description, std::string detail = {});
  Kind kind_;
  std::string detail_;
};

}  // namespace tovik
