/*
 * Builds the program's errors and answers questions about exceptions held as exception_ptr. The
 * query functions rethrow the pointer and let the catch clauses sort it by type, so nothing
 * escapes to the caller. asModelFault adds a mark that isModelFault later reads; cancellations
 * pass through unmarked.
 */
#include "core/error/Error.h"

#include <utility>

#include "core/error/ErrorCode.h"

namespace tovik {

Error::Error(std::string typeName, std::optional<std::string> caseName, std::string description,
             std::optional<PlatformCode> platform)
    : typeName_(std::move(typeName)),
      caseName_(std::move(caseName)),
      description_(std::move(description)),
      platform_(std::move(platform)) {}

Error::Error(std::string typeName, std::string caseName, std::string description)
    : Error(std::move(typeName), std::optional<std::string>(std::move(caseName)), std::move(description),
            std::nullopt) {}

Error::Error(std::string typeName, std::string description)
    : Error(std::move(typeName), std::nullopt, std::move(description), std::nullopt) {}

Error Error::platform(std::string domain, std::int64_t code, std::string description) {
  return Error("Error", std::nullopt, std::move(description), PlatformCode{std::move(domain), code});
}

CancellationError::CancellationError()
    : Error("CancellationError", std::nullopt, "Операция отменена.", std::nullopt) {}

TimeoutError::TimeoutError() : Error("TimeoutError", std::nullopt, "Время ожидания истекло.", std::nullopt) {}

std::string describe(const std::exception_ptr& error) {
  // rethrow_exception must not be given a null pointer, so that case is answered before the try.
  if (!error) return "Неизвестная ошибка.";
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    return e.description();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Неизвестная ошибка.";
  }
}

bool isCancellation(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const CancellationError&) {
    return true;
  } catch (...) {
    return false;
  }
}

namespace {

// What kept a model from loading when it was no tovik::Error: named by its code, told by its
// description, the exception itself nested.
class ForeignModelFault : public Error {
 public:
  // The code goes in as the type name with no case, so ErrorCode::code gives the same text for the
  // wrapper: "generic.13" stays "generic.13".
  ForeignModelFault(std::string code, std::string description) : Error(std::move(code), std::move(description)) {
    markModelFault();
  }
};

}  // namespace

std::exception_ptr asModelFault(const std::exception_ptr& error) {
  if (!error || isCancellation(error)) return error;
  try {
    // Caught by non-const reference, so the mark lands on the exception object itself, and
    // current_exception returns it with its real type kept.
    std::rethrow_exception(error);
  } catch (Error& e) {
    e.modelFault_ = true;
    return std::current_exception();
  } catch (...) {
    try {
      // throw_with_nested picks up the exception being handled, so it has to run inside this catch
      // block. What it throws derives from both ForeignModelFault and std::nested_exception, which
      // lets `catch (const Error&)` still match it.
      std::throw_with_nested(ForeignModelFault(ErrorCode::code(error), describe(error)));
    } catch (...) {
      return std::current_exception();
    }
  }
}

bool isModelFault(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    return e.isModelFault();
  } catch (...) {
    return false;
  }
}

}  // namespace tovik
