/*
 * Builds the two capture error types with their case names and Russian descriptions, and turns a
 * caught exception into a short dotted code. For these two types the code comes from the kind,
 * step and status, not from the description, so the wording can change without changing the code.
 * Errors of other types are passed on to ErrorCode.
 */
#include "audio/CaptureErrors.h"

#include <algorithm>
#include <utility>

#include "core/error/ErrorCode.h"

namespace tovik {

HALInputUnitError::HALInputUnitError(Kind kind, std::string caseName, std::string step, std::int32_t status,
                                     std::string description)
    : Error("UnitError", std::move(caseName), std::move(description)),
      kind_(kind),
      step_(std::move(step)),
      status_(status) {}

HALInputUnitError HALInputUnitError::status(std::string step, std::int32_t status) {
  // Built before the return statement, which moves step away.
  std::string description = "Не удалось подключиться к микрофону (шаг «" + step + "», код " +
                            std::to_string(status) + ").";
  return HALInputUnitError(Kind::status, "status", std::move(step), status, std::move(description));
}

HALInputUnitError HALInputUnitError::componentMissing() {
  return HALInputUnitError(Kind::componentMissing, "componentMissing", "", 0, "Звуковая система недоступна.");
}

HALInputUnitError HALInputUnitError::formatMismatch() {
  return HALInputUnitError(Kind::formatMismatch, "formatMismatch", "", 0,
                           "Формат микрофона не совпадает с ожидаемым.");
}

namespace {
// Used by both the constructor and code(), so the case name and the dotted code agree. A kind
// added later would get the second name until it is handled here.
const char* engineCaseName(EngineInputUnitError::Kind kind) {
  return kind == EngineInputUnitError::Kind::deviceSelection ? "deviceSelection" : "formatNotUsable";
}
const char* engineDescription(EngineInputUnitError::Kind kind) {
  return kind == EngineInputUnitError::Kind::deviceSelection ? "Не удалось выбрать микрофон."
                                                             : "Микрофон работает в неподдерживаемом формате.";
}
}  // namespace

EngineInputUnitError::EngineInputUnitError(Kind kind)
    : Error("EngineError", engineCaseName(kind), engineDescription(kind)), kind_(kind) {}

namespace CaptureErrorCode {

std::string code(const std::exception& error) {
  if (const auto* hal = dynamic_cast<const HALInputUnitError*>(&error)) {
    switch (hal->kind()) {
      case HALInputUnitError::Kind::componentMissing: return "hal.componentMissing";
      case HALInputUnitError::Kind::formatMismatch: return "hal.formatMismatch";
      case HALInputUnitError::Kind::status: {
        std::string step = hal->step();
        // Step "device format" with status -22 gives "hal.device-format.-22", with no spaces left
        // from the step.
        std::replace(step.begin(), step.end(), ' ', '-');
        return "hal." + step + "." + std::to_string(hal->statusValue());
      }
    }
  }
  if (const auto* engine = dynamic_cast<const EngineInputUnitError*>(&error)) {
    return std::string("engine.") + engineCaseName(engine->kind());
  }
  return ErrorCode::code(error);
}

std::string code(const std::exception_ptr& error) {
  // A null pointer must not be rethrown, so it goes straight to ErrorCode.
  if (!error) return ErrorCode::code(error);
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // Caught by reference, so the dynamic type survives for the casts in the other overload.
    return code(e);
  } catch (...) {
    return ErrorCode::code(error);
  }
}

}  // namespace CaptureErrorCode
}  // namespace tovik
