#pragma once

#include "core/error/Error.h"

namespace tovik::speech {

// The recogniser's own errors: no runtime after a preparation (the transcriber), model work
// asked of a runtime after it was unloaded (the runtime).
class MLXWhisperError : public Error {
 public:
  enum class Case { notPrepared, unloaded };
  explicit MLXWhisperError(Case c);
  static MLXWhisperError notPrepared() { return MLXWhisperError(Case::notPrepared); }
  static MLXWhisperError unloaded() { return MLXWhisperError(Case::unloaded); }
  Case errorCase() const { return case_; }

 private:
  Case case_;
};

}  // namespace tovik::speech
