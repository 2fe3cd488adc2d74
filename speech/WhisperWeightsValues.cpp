#include <cstdint>
#include <string>

#include "speech/WhisperModel.h"

namespace tovik::speech {

namespace {

// What the values of one tensor show, read from their bits: a value whose exponent is all
// ones is not finite; a value of no magnitude is zero (either sign).
enum class Values { fine, allZero, notFinite };

template <class Bits>
Values scan(const Bits* values, std::int64_t count, Bits magnitude, Bits exponent) {
  Bits any = 0;
  bool notFinite = false;
  for (std::int64_t i = 0; i < count; ++i) {
    const Bits v = values[i];
    notFinite |= (v & exponent) == exponent;
    any |= v & magnitude;
  }
  if (notFinite) return Values::notFinite;
  return any != 0 ? Values::fine : Values::allZero;
}

Values scan(const Tensor& t) {
  switch (t.dtype()) {
    case DType::float16: return scan<std::uint16_t>(t.data<std::uint16_t>(), t.numel(), 0x7fff, 0x7c00);
    case DType::bfloat16: return scan<std::uint16_t>(t.data<std::uint16_t>(), t.numel(), 0x7fff, 0x7f80);
    case DType::float32: return scan<std::uint32_t>(t.data<std::uint32_t>(), t.numel(), 0x7fffffff, 0x7f800000);
    case DType::uint32:
    case DType::int32:
    case DType::int64: break;
  }
  return Values::fine;  // not a float: the update names its wrong type
}

bool isNormGain(const std::string& name) { return name.ends_with("ln.weight") || name.ends_with("ln_post.weight"); }

bool isChecked(const std::string& name) {
  return isNormGain(name) || name.ends_with("ln.bias") || name.ends_with("ln_post.bias") ||
         name == "encoder.conv1.bias" || name == "encoder.conv2.bias" || name == "decoder.positional_embedding";
}

}  // namespace

void WhisperModel::checkTrainedValues(const std::map<std::string, Tensor>& weights) {
  for (const auto& [name, tensor] : weights) {
    if (!isChecked(name) || !tensor.defined()) continue;
    switch (scan(tensor)) {
      case Values::fine: break;
      case Values::notFinite: throw WhisperModelError(WhisperModelError::Case::untrained, name + ": not finite");
      case Values::allZero:
        // A bias may be zero where nothing is learned; a normalisation that gains nothing
        // silences its whole layer.
        if (isNormGain(name)) throw WhisperModelError(WhisperModelError::Case::untrained, name + ": all zero");
        break;
    }
  }
}

}  // namespace tovik::speech
