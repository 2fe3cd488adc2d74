#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace tovik {

// The base of every error the program throws. Besides the Russian description the user may
// read, an error names its type and, for an enumeration-style error, its case, so that
// error codes ("RecorderError.engineStartFailed") can be derived without parsing messages.
// Platform failures (errno, a library's status) also carry a domain and a numeric code.
class Error : public std::exception {
 public:
  struct PlatformCode {
    std::string domain;
    std::int64_t code = 0;
    bool operator==(const PlatformCode&) const = default;
  };

  // An enumeration-style error: "InsertError" / "emptyText".
  Error(std::string typeName, std::string caseName, std::string description);
  // A record-style error that has a type but no case.
  Error(std::string typeName, std::string description);
  // A platform failure: domain and numeric code ("POSIX", ENOENT).
  static Error platform(std::string domain, std::int64_t code, std::string description);

  const std::string& typeName() const noexcept { return typeName_; }
  const std::optional<std::string>& caseName() const noexcept { return caseName_; }
  const std::string& description() const noexcept { return description_; }
  const std::optional<PlatformCode>& platformCode() const noexcept { return platform_; }
  // The model could not be used: its file changed since the load, or it could not be loaded.
  // Work refused for this may succeed once the model is fixed, so what it was for is kept.
  bool isModelFault() const noexcept { return modelFault_; }

  const char* what() const noexcept override { return description_.c_str(); }

 protected:
  Error(std::string typeName, std::optional<std::string> caseName, std::string description,
        std::optional<PlatformCode> platform);
  void markModelFault() noexcept { modelFault_ = true; }

 private:
  friend std::exception_ptr asModelFault(const std::exception_ptr& error);

  std::string typeName_;
  std::optional<std::string> caseName_;
  std::string description_;
  std::optional<PlatformCode> platform_;
  bool modelFault_ = false;
};

// Thrown at a suspension point of a cancelled task. It ends a task like any exception but is
// never a failure: callers that report errors let it pass or turn it into a cancel outcome.
class CancellationError : public Error {
 public:
  CancellationError();
};

// Whether `error` is a CancellationError (false for none).
bool isCancellation(const std::exception_ptr& error);

// Whether `error` is a tovik::Error marked as the model's fault (false for none).
bool isModelFault(const std::exception_ptr& error);

// `error` as the model's fault, for a failure that kept the model from loading, whatever failed:
// a tovik::Error is marked where it is (its type, code and description unchanged); any other
// exception is carried, nested, by a marked Error with its code for type name and its
// description. A cancellation, or no error, is given back as it is.
std::exception_ptr asModelFault(const std::exception_ptr& error);

// Thrown by withTimeout when the time runs out before the operation finishes.
class TimeoutError : public Error {
 public:
  TimeoutError();
};

// The error's own description: a tovik::Error's Russian text, else what().
std::string describe(const std::exception_ptr& error);

}  // namespace tovik
