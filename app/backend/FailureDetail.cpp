/*
 * Recovers an error's type by rethrowing the held exception and matching it in catch clauses, then
 * joins the detail found there, if any, to the error's code.
 */
#include "app/backend/FailureDetail.h"

#include "core/error/ErrorCode.h"
#include "speech/WhisperModel.h"
#include "speech/tensor/TensorError.h"

namespace tovik::app {

std::optional<std::string> failureDetail(const std::exception_ptr& error) {
  try {
    // Rethrowing a null pointer is undefined, so null skips the throw and ends at the nullopt
    // below.
    if (error) std::rethrow_exception(error);
  } catch (const speech::SafetensorsError& e) {
    return e.detail();
  } catch (const speech::ParameterUpdateError& e) {
    return e.detail();
  } catch (const speech::WhisperModelError& e) {
    // Which file or tensor the damage was found in.
    switch (e.errorCase()) {
      case speech::WhisperModelError::Case::resized:
      case speech::WhisperModelError::Case::changed:
      case speech::WhisperModelError::Case::untrained: return e.payload();
      default: break;
    }
  } catch (...) {
  }
  // Reached by a null pointer, by unlisted types and by the model error cases that break out of
  // the switch.
  return std::nullopt;
}

std::string codeWithDetail(const std::exception_ptr& error) {
  const std::optional<std::string> detail = failureDetail(error);
  return ErrorCode::code(error) + (detail ? " (" + *detail + ")" : "");
}

}  // namespace tovik::app
