/*
 * Builds the error from its case alone, which selects both the code name and the Russian message
 * handed to the Error base.
 */
#include "speech/MLXWhisperError.h"

namespace tovik::speech {

namespace {

const char* caseNameOf(MLXWhisperError::Case c) {
  switch (c) {
    case MLXWhisperError::Case::notPrepared: return "notPrepared";
    case MLXWhisperError::Case::unloaded: return "unloaded";
    case MLXWhisperError::Case::nonFinite: return "nonFinite";
    case MLXWhisperError::Case::modelFileChanged: return "modelFileChanged";
  }
  // Reached only by a value outside the four cases; without a default label, compilers can warn
  // when a new case is not handled.
  return "";
}

const char* descriptionOf(MLXWhisperError::Case c) {
  switch (c) {
    case MLXWhisperError::Case::notPrepared: return "Модель распознавания не загружена.";
    case MLXWhisperError::Case::unloaded: return "Модель выгружена.";
    case MLXWhisperError::Case::nonFinite: return "Распознавание не удалось: модель выдала недопустимые числа.";
    case MLXWhisperError::Case::modelFileChanged: return "Распознавание не удалось: файл модели изменился на диске.";
  }
  return "";
}

}  // namespace

MLXWhisperError::MLXWhisperError(Case c) : Error("MLXWhisperError", caseNameOf(c), descriptionOf(c)), case_(c) {
  // Only a changed model file is marked as a fault of the model; the other cases leave that unset
  // here.
  if (c == Case::modelFileChanged) markModelFault();
}

}  // namespace tovik::speech
