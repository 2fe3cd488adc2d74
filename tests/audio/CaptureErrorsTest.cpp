/*
 * Pins the short codes that CaptureErrorCode::code makes from exceptions, and the parts that the
 * capture error types carry. A table of stored exceptions is run through both overloads, the one
 * taking an exception_ptr and the one taking a std::exception reference, which have to agree.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

#include "audio/CaptureErrors.h"

namespace tovik {
namespace {

TEST(CaptureErrorCode, EveryKindOfError) {
  struct Case {
    std::exception_ptr error;
    std::string code;
  };
  // An error with a status joins prefix, step and number, with spaces in the step turned into
  // hyphens: "enable input" and -50 give hal.enable-input.-50. Zero and positive numbers are kept
  // too. A system_error gives its category and value, another standard exception its bare type
  // name, and a thrown non-exception UnknownError.
  const std::vector<Case> cases = {
      {std::make_exception_ptr(HALInputUnitError::componentMissing()), "hal.componentMissing"},
      {std::make_exception_ptr(HALInputUnitError::formatMismatch()), "hal.formatMismatch"},
      {std::make_exception_ptr(HALInputUnitError::status("new", -6)), "hal.new.-6"},
      {std::make_exception_ptr(HALInputUnitError::status("enable input", -50)), "hal.enable-input.-50"},
      {std::make_exception_ptr(HALInputUnitError::status("device", -5)), "hal.device.-5"},
      {std::make_exception_ptr(HALInputUnitError::status("device format", -1)), "hal.device-format.-1"},
      {std::make_exception_ptr(HALInputUnitError::status("client format", -50)), "hal.client-format.-50"},
      {std::make_exception_ptr(HALInputUnitError::status("callback", 0)), "hal.callback.0"},
      {std::make_exception_ptr(HALInputUnitError::status("initialize", -3)), "hal.initialize.-3"},
      {std::make_exception_ptr(HALInputUnitError::status("start", 12)), "hal.start.12"},
      {std::make_exception_ptr(EngineInputUnitError(EngineInputUnitError::Kind::deviceSelection)),
       "engine.deviceSelection"},
      {std::make_exception_ptr(EngineInputUnitError(EngineInputUnitError::Kind::formatNotUsable)),
       "engine.formatNotUsable"},
      {std::make_exception_ptr(Error::platform("ALSA", -19, "no device")), "ALSA.-19"},
      {std::make_exception_ptr(Error("RecorderError", "unsupportedInputFormat", "x")),
       "RecorderError.unsupportedInputFormat"},
      {std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::permission_denied))),
       "generic.13"},
      {std::make_exception_ptr(std::runtime_error("x")), "runtime_error"},
      {std::make_exception_ptr(42), "UnknownError"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CaptureErrorCode::code(c.error), c.code);
    // Rethrowing is the way to get a reference out of an exception_ptr. The int 42 is no
    // std::exception, so it lands in the catch-all and is checked through the first overload only.
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& e) {
      EXPECT_EQ(CaptureErrorCode::code(e), c.code);
    } catch (...) {
    }
  }
}

TEST(CaptureErrorCode, ErrorsCarryTheirParts) {
  const auto error = HALInputUnitError::status("client format", -50);
  EXPECT_EQ(error.kind(), HALInputUnitError::Kind::status);
  // The step keeps its space here; the hyphen appears only in the code.
  EXPECT_EQ(error.step(), "client format");
  EXPECT_EQ(error.statusValue(), -50);
  EXPECT_FALSE(error.description().empty());
  EXPECT_EQ(EngineInputUnitError(EngineInputUnitError::Kind::formatNotUsable).kind(),
            EngineInputUnitError::Kind::formatNotUsable);
}

}  // namespace
}  // namespace tovik
