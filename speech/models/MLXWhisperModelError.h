#pragma once

#include <cstdint>
#include <string>

#include "core/error/Error.h"

namespace tovik {

// The model manager's errors. The payload accessors answer what the case carries: the model
// id or file name (`value`), the HTTP status and request URL, the missing byte count.
class MLXWhisperModelError : public Error {
 public:
  enum class Case { notInstalled, modelNotFound, httpStatus, invalidResponse, integrityCheckFailed, notEnoughSpace, unsafePath, cancelled };

  static MLXWhisperModelError notInstalled(std::string id);
  static MLXWhisperModelError modelNotFound(std::string id);
  static MLXWhisperModelError httpStatus(long status, std::string url);
  static MLXWhisperModelError invalidResponse(std::string url);
  static MLXWhisperModelError integrityCheckFailed(std::string name);
  static MLXWhisperModelError notEnoughSpace(std::int64_t bytes);
  static MLXWhisperModelError unsafePath(std::string value);
  static MLXWhisperModelError cancelled();

  Case kind() const noexcept { return case_; }
  const std::string& value() const noexcept { return value_; }
  long status() const noexcept { return status_; }
  std::int64_t bytes() const noexcept { return bytes_; }

 private:
  MLXWhisperModelError(Case kind, const char* caseName, std::string description);

  Case case_;
  std::string value_;
  long status_ = 0;
  std::int64_t bytes_ = 0;
};

}  // namespace tovik
