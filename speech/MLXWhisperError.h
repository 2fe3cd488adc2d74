#pragma once

#include "core/error/Error.h"

namespace tovik::speech {

// The recogniser's own errors: no runtime after a preparation (the transcriber), model work
// asked of a runtime after it was unloaded (the runtime), a window whose features or logits
// came out NaN or infinite (the decoder: a NaN or an infinity in the input, a weight or a
// cached row), which would otherwise turn into plausible tokens, and model work whose weights
// file changed on disk since the load, before or while it ran (the runtime): its result would
// come from other weights, or from zeros where the file was cut.
class MLXWhisperError : public Error {
 public:
  enum class Case { notPrepared, unloaded, nonFinite, modelFileChanged };
  explicit MLXWhisperError(Case c);
  static MLXWhisperError notPrepared() { return MLXWhisperError(Case::notPrepared); }
  static MLXWhisperError unloaded() { return MLXWhisperError(Case::unloaded); }
  static MLXWhisperError nonFinite() { return MLXWhisperError(Case::nonFinite); }
  static MLXWhisperError modelFileChanged() { return MLXWhisperError(Case::modelFileChanged); }
  Case errorCase() const { return case_; }

 private:
  Case case_;
};

}  // namespace tovik::speech
