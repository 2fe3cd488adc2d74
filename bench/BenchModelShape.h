#pragma once

// The model shape the speech benchmarks run: large-v3-turbo's; in a brief run (BriefRun.h) the
// same widths and contexts with one encoder and one decoder layer, so that every product and
// window keeps its real shape while the run takes a fraction of the time.
#include "bench/BriefRun.h"
#include "tools/whisper/TestModel.h"

namespace tovik::bench {

inline speech::WhisperDimensions benchModelDimensions() {
  speech::WhisperDimensions d = tools::largeV3TurboDimensions();
  if (briefRun()) {
    d.nAudioLayer = 1;
    d.nTextLayer = 1;
  }
  return d;
}

} // namespace tovik::bench
