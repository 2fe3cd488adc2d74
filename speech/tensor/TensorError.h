#pragma once

#include <string>

#include "core/error/Error.h"

namespace tovik::speech {

// A tensor operation given arguments it cannot work on (shapes that do not fit, a data type
// it does not take). Reaching one is a fault of the caller, but it is thrown, never a crash.
class TensorError : public Error {
 public:
  explicit TensorError(const std::string& detail)
      : Error("TensorError", "invalidArgument", "Ошибка вычисления модели: " + detail) {}
};

// The weights file is damaged or is not a safetensors file: the case names what is wrong, the
// description and `detail` (for the log) carry the detail (tensor name, offsets).
class SafetensorsError : public Error {
 public:
  SafetensorsError(std::string caseName, const std::string& detail)
      : Error("SafetensorsError", std::move(caseName), "Файл весов модели повреждён: " + detail), detail_(detail) {
    markModelFault();
  }
  const std::string& detail() const noexcept { return detail_; }

 private:
  std::string detail_;
};

// A set of parameters that does not fit a module: a key it does not have, a parameter left
// without a value, a shape or a data type that differs (`detail`, for the log).
class ParameterUpdateError : public Error {
 public:
  ParameterUpdateError(std::string caseName, const std::string& detail)
      : Error("ParameterUpdateError", std::move(caseName), "Веса не подходят к модели: " + detail), detail_(detail) {
    markModelFault();
  }
  const std::string& detail() const noexcept { return detail_; }

 private:
  std::string detail_;
};

}  // namespace tovik::speech
