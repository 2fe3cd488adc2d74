#pragma once

#include <mutex>

#include "speech/tensor/Tensor.h"

namespace tovik::speech {

// A form of a weight made once and kept beside it, shared by copies of its QuantizedMatrix:
// made under the mutex, and made again when the matrix's weight is replaced.
struct KeptForm {
  KeptForm() = default;
  KeptForm(const KeptForm&) = delete;
  KeptForm& operator=(const KeptForm&) = delete;
  std::mutex mutex;
  Tensor source;  // the weight the form was made from
  bool madeFrom(const Tensor& weight) const { return source.bytes() == weight.bytes(); }
};

}  // namespace tovik::speech
