#pragma once

#include <functional>
#include <span>

#include "speech/WhisperDecoder.h"
#include "speech/WhisperRequest.h"

namespace tovik::speech {

// Which decode of a window to keep, with temperature fallback, and whether the window is
// silence whose text is to be dropped. Pure decisions over decode results; the decodes are
// passed in as a function of the temperature.
namespace WindowDecision {

inline constexpr float fallbackTemperatures[] = {0.2f, 0.4f, 0.6f, 0.8f};

struct Choice {
  WhisperDecodeResult result;
  int attempts = 1;
  // The chosen decode's budget flag as it counts for the window: a result chosen by the
  // fallback never hit the budget, the first result counts only when fallback is off, the
  // best of all-failing attempts keeps its own.
  bool hitTokenBudget = false;
};

// Decodes at 0; when fallback is on and that failed (compression ratio above the threshold
// or budget hit), at 0.2 … 0.8 until one does not fail, else the strictly lowest ratio (the
// earliest on ties).
Choice choose(const WhisperRequest& request, const std::function<WhisperDecodeResult(float temperature)>& decode);

// The silence test on the chosen decode; `audio` feeds the voicing test, `durationSeconds`
// the token-rate test. Never silent without a no-speech threshold.
bool isSilent(const WhisperRequest& request, const Choice& choice, std::span<const float> audio,
              double durationSeconds);

}  // namespace WindowDecision
}  // namespace tovik::speech
