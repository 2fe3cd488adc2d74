#include "speech/MLXWhisperError.h"

namespace tovik::speech {

namespace {

const char* caseNameOf(MLXWhisperError::Case c) {
  return c == MLXWhisperError::Case::notPrepared ? "notPrepared" : "unloaded";
}

const char* descriptionOf(MLXWhisperError::Case c) {
  return c == MLXWhisperError::Case::notPrepared ? "Модель распознавания не загружена." : "Модель выгружена.";
}

}  // namespace

MLXWhisperError::MLXWhisperError(Case c) : Error("MLXWhisperError", caseNameOf(c), descriptionOf(c)), case_(c) {}

}  // namespace tovik::speech
