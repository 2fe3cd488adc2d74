/*
 * Checks that ErrorCode::code turns an error into a short code and leaves its human-readable
 * message out. The types at the top give the shapes an error can take: an Error with a case name,
 * one without, a nested one, and plain std::exception types. A table test feeds them in as
 * exception_ptr values, one of them caught and rethrown on the way. A second test passes
 * references instead and looks for leaked message text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/error/Error.h"
#include "core/support/JsonCoding.h"
#include "core/error/ErrorCode.h"

namespace tovik {
namespace {

// Error types shaped like the subsystems' own.
class InsertError : public Error {
 public:
  enum class Case { emptyText, accessibilityNotGranted, pasteFailed };
  static InsertError emptyText() { return InsertError("emptyText", "Нечего вставлять."); }
  static InsertError accessibilityNotGranted() { return InsertError("accessibilityNotGranted", "Нет доступа."); }
  // A case that carries a value: the value goes into the description, never into the code.
  static InsertError pasteFailed(const std::string& detail) { return InsertError("pasteFailed", "Ошибка: " + detail); }

 private:
  InsertError(std::string caseName, std::string description)
      : Error("InsertError", std::move(caseName), std::move(description)) {}
};

struct AudioRecorder {
  // The expected code is RecorderError.engineStartFailed, so the enclosing AudioRecorder must not
  // show up in it.
  struct RecorderError : Error {
    RecorderError() : Error("RecorderError", "engineStartFailed", "Не удалось запустить запись.") {}
  };
};

// Built without a case name, so its code is the type name alone, with no dot after it.
struct ModelFileMissing : Error {
  ModelFileMissing() : Error("ModelFileMissing", "Нет файла модели.") {}
};

namespace outer {
// Not an Error, so it passes no type name along; the code has to come from the C++ type, with the
// namespace removed.
struct PlainFailure : std::runtime_error {
  PlainFailure() : std::runtime_error("plain") {}
};
// Template arguments have to go as well as the namespace: outer::Wrapped<int> becomes Wrapped.
template <class T>
struct Wrapped : std::exception {};
}  // namespace outer

// The pointer must not be null, because std::rethrow_exception is undefined for a null one. The
// "no error" row therefore hands its empty pointer straight to ErrorCode::code.
std::exception_ptr passedThroughLayers(std::exception_ptr error) {
  try {
    try {
      std::rethrow_exception(error);
    } catch (...) {
      throw;  // rethrown unchanged by an intermediate layer
    }
  } catch (...) {
    return std::current_exception();
  }
}

TEST(ErrorCode, CoversEveryKindOfError) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    const char* code;
  };
  // Errors with a number give domain, dot, number, and the sign is kept. For std::system_error the
  // domain is the category name, so permission_denied, which is 13 in the generic category,
  // becomes generic.13. A case name with a space or a dot, or an empty one, is dropped and leaves
  // the type name, while Cyrillic letters, digits and underscores pass.
  const Case cases[] = {
      {"URL error", std::make_exception_ptr(ErrorCode::urlError(-1009, "Нет сети.")), "URLError.-1009"},
      {"cancelled URL request", std::make_exception_ptr(ErrorCode::urlError(-999, "Отменено.")), "URLError.-999"},
      {"positive URL code", std::make_exception_ptr(ErrorCode::urlError(404, "x")), "URLError.404"},
      {"cancellation", std::make_exception_ptr(CancellationError()), "CancellationError"},
      {"cancellation through layers", passedThroughLayers(std::make_exception_ptr(CancellationError())),
       "CancellationError"},
      {"platform error", std::make_exception_ptr(Error::platform("POSIX", 28, "Нет места.")), "POSIX.28"},
      {"negative platform code", std::make_exception_ptr(Error::platform("PulseAudio", -3, "x")), "PulseAudio.-3"},
      {"system_error", std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::permission_denied))),
       "generic.13"},
      {"filesystem_error",
       std::make_exception_ptr(std::filesystem::filesystem_error("x", std::error_code(2, std::system_category()))),
       "system.2"},
      {"enumeration case", std::make_exception_ptr(InsertError::emptyText()), "InsertError.emptyText"},
      {"another case", std::make_exception_ptr(InsertError::accessibilityNotGranted()),
       "InsertError.accessibilityNotGranted"},
      {"case with a value", std::make_exception_ptr(InsertError::pasteFailed("code 7 «секрет»")),
       "InsertError.pasteFailed"},
      {"nested type", std::make_exception_ptr(AudioRecorder::RecorderError()), "RecorderError.engineStartFailed"},
      {"decoding error", std::make_exception_ptr(DecodingError(DecodingError::Kind::keyNotFound, "id")),
       "DecodingError.keyNotFound"},
      {"Cyrillic case name", std::make_exception_ptr(Error("VocabularyError", "дубликат_1", "x")),
       "VocabularyError.дубликат_1"},
      {"case name with a space", std::make_exception_ptr(Error("VocabularyError", "bad case", "x")), "VocabularyError"},
      {"case name with a dot", std::make_exception_ptr(Error("VocabularyError", "a.b", "x")), "VocabularyError"},
      {"empty case name", std::make_exception_ptr(Error("VocabularyError", "", "x")), "VocabularyError"},
      {"record error", std::make_exception_ptr(ModelFileMissing()), "ModelFileMissing"},
      {"timeout", std::make_exception_ptr(TimeoutError()), "TimeoutError"},
      {"standard error", std::make_exception_ptr(std::runtime_error("message text")), "runtime_error"},
      {"allocation", std::make_exception_ptr(std::bad_alloc()), "bad_alloc"},
      {"namespaced type", std::make_exception_ptr(outer::PlainFailure()), "PlainFailure"},
      {"template type", std::make_exception_ptr(outer::Wrapped<int>()), "Wrapped"},
      {"not an exception", std::make_exception_ptr(42), "UnknownError"},
      {"no error", std::exception_ptr(), "UnknownError"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorCode::code(c.error), c.code) << c.name;
}

TEST(ErrorCode, WorksOnAReferenceAndNeverCarriesTheMessage) {
  InsertError error = InsertError::pasteFailed("dictated words");
  // Going through the base reference shows that the code follows the dynamic type, not the static
  // one.
  const std::exception& base = error;
  EXPECT_EQ(ErrorCode::code(base), "InsertError.pasteFailed");
  EXPECT_EQ(ErrorCode::code(std::runtime_error("dictated words")).find("dictated"), std::string::npos);
}

}  // namespace
}  // namespace tovik
