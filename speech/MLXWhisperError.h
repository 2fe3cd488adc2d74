#pragma once

#include "core/error/Error.h"

namespace tovik::speech {

// The recogniser's own errors: no runtime after a preparation (the transcriber), model work
// asked of a runtime after it was unloaded (the runtime), and a window whose features or
// logits came out NaN or infinite (the decoder: a NaN or an infinity in the input, a weight or
// a cached row), which would otherwise turn into plausible tokens.
class MLXWhisperError : public Error {
 public:
  enum class Case { notPrepared, unloaded, nonFinite };
  explicit MLXWhisperError(Case c);
  static MLXWhisperError notPrepared() { return MLXWhisperError(Case::notPrepared); }
  static MLXWhisperError unloaded() { return MLXWhisperError(Case::unloaded); }
  static MLXWhisperError nonFinite() { return MLXWhisperError(Case::nonFinite); }
  Case errorCase() const { return case_; }

 private:
  Case case_;
};

}  // namespace tovik::speech
