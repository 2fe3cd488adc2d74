/*
 * Gives an audio buffer storage of its own before its samples change, and compares dictation
 * states only by the field their kind uses.
 */
#include "core/contracts/Contracts.h"

#include "core/support/JsonCoding.h"

namespace tovik {

std::vector<float>& AudioBuffer::mutableSamples() {
  if (!samples_) {
    // An empty buffer gets storage too, so there is always a vector to return.
    samples_ = std::make_shared<std::vector<float>>();
  } else if (samples_.use_count() > 1) {
    samples_ = std::make_shared<std::vector<float>>(*samples_);
  }
  return *samples_;
}

bool DictationState::operator==(const DictationState& other) const {
  if (kind_ != other.kind_) return false;
  if (kind_ == Kind::recording) return locked_ == other.locked_;
  if (kind_ == Kind::error) return message_ == other.message_;
  return true;
}

}  // namespace tovik
