#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "core/error/Error.h"

namespace tovik {

// Failures of the direct capture unit. Their codes ("hal.…") keep the shape the logs and the
// statistics already carry; a step's status is the sound server's negative error number.
class HALInputUnitError : public Error {
 public:
  enum class Kind { status, componentMissing, formatMismatch };

  // Steps, in the order a unit is built: "new", "device", "device format", "client format",
  // "callback", "initialize"; then "start" from start().
  static HALInputUnitError status(std::string step, std::int32_t status);
  static HALInputUnitError componentMissing();
  static HALInputUnitError formatMismatch();

  Kind kind() const noexcept { return kind_; }
  const std::string& step() const noexcept { return step_; }
  std::int32_t statusValue() const noexcept { return status_; }

 private:
  HALInputUnitError(Kind kind, std::string caseName, std::string step, std::int32_t status, std::string description);
  Kind kind_;
  std::string step_;
  std::int32_t status_ = 0;
};

// Failures of the fallback capture unit.
class EngineInputUnitError : public Error {
 public:
  enum class Kind {
    deviceSelection,  // the device could not be opened or set up, or a disposed unit was started
    formatNotUsable,  // the device's format lies outside 8000–768000 Hz or 1–64 channels
  };
  explicit EngineInputUnitError(Kind kind);
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

// The short dotted code of a capture error, for log lines, a fallback's reason and the
// recorder's error:
//   HALInputUnitError      "hal.componentMissing", "hal.formatMismatch",
//                          "hal." + step (spaces as "-") + "." + status: "hal.client-format.-50"
//   EngineInputUnitError   "engine.deviceSelection", "engine.formatNotUsable"
//   anything else          the program-wide ErrorCode ("ALSA.-19", "RecorderError.…")
namespace CaptureErrorCode {
std::string code(const std::exception& error);
std::string code(const std::exception_ptr& error);
}  // namespace CaptureErrorCode

}  // namespace tovik
