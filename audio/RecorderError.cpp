/*
 * Builds the recorder's errors, each factory pairing a kind with its case name and a Russian
 * message. All go through the one private constructor, which hands name and message to the Error
 * base and keeps kind and detail.
 */
#include "audio/RecorderError.h"

#include <cmath>
#include <utility>

namespace tovik {

RecorderError::RecorderError(Kind kind, std::string caseName, std::string description, std::string detail)
    : Error("RecorderError", std::move(caseName), std::move(description)), kind_(kind), detail_(std::move(detail)) {}

RecorderError RecorderError::engineStartFailed(std::string detail) {
  // The caller's text is used twice, at the end of the message and alone as detail(), so it can be
  // read without parsing the message.
  return RecorderError(Kind::engineStartFailed, "engineStartFailed", "Не удалось запустить захват звука: " + detail,
                       detail);
}

RecorderError RecorderError::deviceSelectionFailed(std::string detail) {
  return RecorderError(Kind::deviceSelectionFailed, "deviceSelectionFailed", "Не удалось выбрать микрофон: " + detail,
                       detail);
}

RecorderError RecorderError::unsupportedInputFormat(double sampleRate, std::int64_t channels) {
  // The rate as an integer; a rate that is not a finite number in range reads as 0.
  const double truncated = std::trunc(sampleRate);
  // Both tests precede the cast because converting NaN, infinity or an out-of-range double to an
  // integer is undefined; 44100.7 gives 44100.
  const long long rate = std::isfinite(truncated) && std::fabs(truncated) < 9.0e18 ? static_cast<long long>(truncated) : 0;
  // No detail is passed: rate and channels live only in the message, which operator== also
  // compares.
  return RecorderError(Kind::unsupportedInputFormat, "unsupportedInputFormat",
                       "Этот микрофон не поддерживается (" + std::to_string(rate) +
                           " Гц, каналов: " + std::to_string(channels) + "). Выберите другой в настройках.");
}

RecorderError RecorderError::alreadyRecording() {
  return RecorderError(Kind::alreadyRecording, "alreadyRecording", "Запись уже идёт.");
}

RecorderError RecorderError::noInputDevice() {
  return RecorderError(Kind::noInputDevice, "noInputDevice", "Микрофон не найден.");
}

}  // namespace tovik
