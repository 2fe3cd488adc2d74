/*
 * Builds the model manager's errors, pairing a Russian description with the raw data of the case.
 * Each factory composes the text first and moves its argument into the payload afterwards, because
 * a moved-from string could no longer be put in the message. Fields a case does not use keep their
 * defaults, an empty string or zero.
 */
#include "speech/models/MLXWhisperModelError.h"

#include "speech/models/ModelURL.h"

namespace tovik {

// The case is passed twice, as enum for kind() and as text for the base class; each factory must
// keep the two in step.
MLXWhisperModelError::MLXWhisperModelError(Case kind, const char* caseName, std::string description)
    : Error("MLXWhisperModelError", caseName, std::move(description)), case_(kind) {}

MLXWhisperModelError MLXWhisperModelError::notInstalled(std::string id) {
  MLXWhisperModelError error(Case::notInstalled, "notInstalled", "Модель " + id + " не загружена.");
  // No other case here sets this mark on the base error.
  error.markModelFault();
  error.value_ = std::move(id);
  return error;
}

MLXWhisperModelError MLXWhisperModelError::modelNotFound(std::string id) {
  MLXWhisperModelError error(Case::modelNotFound, "modelNotFound", "Модель " + id + " не найдена на Hugging Face.");
  error.value_ = std::move(id);
  return error;
}

MLXWhisperModelError MLXWhisperModelError::httpStatus(long status, std::string url) {
  MLXWhisperModelError error(Case::httpStatus, "httpStatus",
                             "HTTP " + std::to_string(status) + " при загрузке " + ModelURL::lastPathComponent(url) + ".");
  // The message names just the last part of the URL, such as weights.safetensors; value() keeps
  // the whole address.
  error.status_ = status;
  error.value_ = std::move(url);
  return error;
}

MLXWhisperModelError MLXWhisperModelError::invalidResponse(std::string url) {
  MLXWhisperModelError error(Case::invalidResponse, "invalidResponse", "Некорректный ответ сервера для " + url + ".");
  error.value_ = std::move(url);
  return error;
}

MLXWhisperModelError MLXWhisperModelError::integrityCheckFailed(std::string name) {
  MLXWhisperModelError error(Case::integrityCheckFailed, "integrityCheckFailed",
                             "Файл " + name + " не прошёл проверку целостности.");
  error.value_ = std::move(name);
  return error;
}

MLXWhisperModelError MLXWhisperModelError::notEnoughSpace(std::int64_t bytes) {
  MLXWhisperModelError error(Case::notEnoughSpace, "notEnoughSpace", "Недостаточно места на диске для модели.");
  // The count is not in the description, so a caller that wants to show it has to read bytes().
  error.bytes_ = bytes;
  return error;
}

MLXWhisperModelError MLXWhisperModelError::unsafePath(std::string value) {
  MLXWhisperModelError error(Case::unsafePath, "unsafePath", "Недопустимый путь файла модели: " + value + ".");
  error.value_ = std::move(value);
  return error;
}

MLXWhisperModelError MLXWhisperModelError::cancelled() {
  return MLXWhisperModelError(Case::cancelled, "cancelled", "Загрузка отменена.");
}

}  // namespace tovik
