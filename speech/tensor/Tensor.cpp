/*
 * Creates tensors, either over pool buffers or as read-only views of bytes that another owner
 * keeps alive, and converts between element types. Both empty() and view() pass their shape
 * through shapeElements, which bounds the element count. empty() leaves its buffer unset for
 * zeros, fromFloats, clone and cast to fill; toFloat32 and toVector build on cast.
 */
#include "speech/tensor/Tensor.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "speech/tensor/Half.h"
#include "speech/tensor/BufferPool.h"
#include "speech/tensor/Kernels.h"
#include "speech/tensor/TensorError.h"

namespace tovik::speech {

std::size_t dtypeSize(DType type) {
  switch (type) {
    case DType::float32: return 4;
    case DType::bfloat16: return 2;
    case DType::float16: return 2;
    case DType::uint32: return 4;
    case DType::int32: return 4;
    case DType::int64: return 8;
  }
  // Reached only by a value outside the enum; not zero, because readSafetensors takes a remainder
  // by this size.
  return 1;
}

// parseDType must accept the same names, or files from writeSafetensors could not be read back.
std::string_view dtypeName(DType type) {
  switch (type) {
    case DType::float32: return "F32";
    case DType::bfloat16: return "BF16";
    case DType::float16: return "F16";
    case DType::uint32: return "U32";
    case DType::int32: return "I32";
    case DType::int64: return "I64";
  }
  return "?";
}

bool isFloating(DType type) {
  return type == DType::float32 || type == DType::bfloat16 || type == DType::float16;
}

std::string shapeString(const Shape& shape) {
  std::string out = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(shape[i]);
  }
  return out + "]";
}

std::int64_t shapeElements(const Shape& shape) {
  std::int64_t count = 1;
  for (const auto d : shape) {
    if (d < 0) throw TensorError("negative dimension in " + shapeString(shape));
    // Divides before multiplying, so the test itself cannot overflow: for 2^40 by 2^20 the limit
    // is just under 2^39 and the shape is refused. The factor 16 leaves room for 8-byte elements.
    // An empty shape counts 1.
    if (d != 0 && count > std::numeric_limits<std::int64_t>::max() / 16 / d) {
      throw TensorError("shape too large: " + shapeString(shape));
    }
    count *= d;
  }
  return count;
}

namespace {

// Gives owned storage back to the pool, which reports it to the memory accounting.
struct PoolRelease {
  std::size_t capacity;
  void operator()(void* p) const { memory::releaseBuffer(p, capacity); }
};

}  // namespace

Tensor Tensor::empty(Shape shape, DType type) {
  Tensor t;
  t.elements_ = shapeElements(shape);
  t.shape_ = std::move(shape);
  t.dtype_ = type;
  std::size_t capacity = 0;
  void* p = memory::acquireBuffer(t.nbytes(), capacity);
  t.owner_ = std::shared_ptr<void>(p, PoolRelease{capacity});  // releases p itself should it throw
  t.bytes_ = static_cast<std::byte*>(p);
  return t;
}

Tensor Tensor::zeros(Shape shape, DType type) {
  Tensor t = empty(std::move(shape), type);
  std::memset(t.bytes_, 0, t.nbytes());
  return t;
}

Tensor Tensor::fromFloats(Shape shape, const std::vector<float>& values) {
  Tensor t = empty(std::move(shape), DType::float32);
  // Checked before the copy, which takes its length from the tensor and would read past a shorter
  // vector.
  if (static_cast<std::int64_t>(values.size()) != t.numel()) {
    throw TensorError("value count " + std::to_string(values.size()) + " does not fit " + shapeString(t.shape_));
  }
  std::memcpy(t.bytes_, values.data(), t.nbytes());
  return t;
}

// The caller vouches that the bytes cover the shape and suit the type's alignment, as
// readSafetensors does with its checked entries.
Tensor Tensor::view(std::shared_ptr<const void> owner, const std::byte* bytes, Shape shape, DType type) {
  Tensor t;
  t.elements_ = shapeElements(shape);
  t.shape_ = std::move(shape);
  t.dtype_ = type;
  t.owner_ = std::move(owner);
  // Const is cast away only to fit the member; readOnly_ makes checkWritable throw.
  t.bytes_ = const_cast<std::byte*>(bytes);
  t.readOnly_ = true;
  return t;
}

std::int64_t Tensor::dim(std::int64_t axis) const {
  // With rank 3, -1 becomes 2 and -3 becomes 0, while -4 stays negative and throws.
  if (axis < 0) axis += rank();
  if (axis < 0 || axis >= rank()) throw TensorError("axis out of range for " + shapeString(shape_));
  return shape_[static_cast<std::size_t>(axis)];
}

Tensor Tensor::reshape(Shape shape) const {
  if (shapeElements(shape) != elements_) {
    throw TensorError("cannot reshape " + shapeString(shape_) + " to " + shapeString(shape));
  }
  // elements_ needs no update, the counts being equal: [2, 6] may become [3, 4].
  Tensor t = *this;
  t.shape_ = std::move(shape);
  return t;
}

Tensor Tensor::clone() const {
  Tensor t = empty(shape_, dtype_);
  // An empty view may hold a null pointer, which memcpy does not allow even for zero bytes.
  if (nbytes()) std::memcpy(t.bytes_, bytes_, nbytes());
  return t;
}

void Tensor::checkWritable() const {
  if (readOnly_) throw TensorError("write to a read-only tensor");
}

Tensor Tensor::toFloat32() const {
  // Spares the clone that cast() makes when the type is unchanged.
  if (dtype_ == DType::float32) return *this;
  return cast(DType::float32);
}

Tensor Tensor::cast(DType type) const {
  if (type == dtype_) return clone();
  Tensor out = empty(shape_, type);
  const std::int64_t n = elements_;
  // Through float32: every cast this layer needs is between floating types, or an exact
  // integer-to-float conversion of token ids.
  auto load = [this](std::int64_t i) -> float {
    switch (dtype_) {
      case DType::float32: return data<float>()[i];
      case DType::bfloat16: return bf16ToFloat(data<std::uint16_t>()[i]);
      case DType::float16: return halfToFloat(data<std::uint16_t>()[i]);
      case DType::uint32: return static_cast<float>(data<std::uint32_t>()[i]);
      case DType::int32: return static_cast<float>(data<std::int32_t>()[i]);
      case DType::int64: return static_cast<float>(data<std::int64_t>()[i]);
    }
    return 0.0f;
  };
  // Kept apart from the float path because float32 holds every integer only up to 2^24: 16777217
  // would come out as 16777216. Values that do not fit the target wrap, so an int64 of -1 becomes
  // 4294967295 as uint32.
  if (!isFloating(type) && !isFloating(dtype_)) {
    for (std::int64_t i = 0; i < n; ++i) {
      const std::int64_t v = dtype_ == DType::uint32  ? data<std::uint32_t>()[i]
                             : dtype_ == DType::int32 ? data<std::int32_t>()[i]
                                                      : data<std::int64_t>()[i];
      if (type == DType::uint32) out.mutableData<std::uint32_t>()[i] = static_cast<std::uint32_t>(v);
      if (type == DType::int32) out.mutableData<std::int32_t>()[i] = static_cast<std::int32_t>(v);
      if (type == DType::int64) out.mutableData<std::int64_t>()[i] = v;
    }
    return out;
  }
  if (!isFloating(type)) throw TensorError("cast from a floating type to an integer type");
  std::byte* dst = out.bytes_;
  // The common case, 16-bit parameters read as float32 on every decoder step, in vector code.
  if (type == DType::float32 && (dtype_ == DType::float16 || dtype_ == DType::bfloat16) && n <= 65536) {
    // Longer tensors go to the loop below, which is split among threads from the same length on.
    if (dtype_ == DType::float16) {
      kernels::halfToFloat(data<std::uint16_t>(), reinterpret_cast<float*>(dst), n);
    } else {
      kernels::bf16ToFloat(data<std::uint16_t>(), reinterpret_cast<float*>(dst), n);
    }
    return out;
  }
#pragma omp parallel for schedule(static) if (n > 65536)
  for (std::int64_t i = 0; i < n; ++i) {
    const float v = load(i);
    switch (type) {
      case DType::float32: reinterpret_cast<float*>(dst)[i] = v; break;
      case DType::bfloat16: reinterpret_cast<std::uint16_t*>(dst)[i] = floatToBf16(v); break;
      case DType::float16: reinterpret_cast<std::uint16_t*>(dst)[i] = floatToHalf(v); break;
      // Integer targets have returned or thrown by now.
      default: break;
    }
  }
  return out;
}

std::vector<float> Tensor::toVector() const {
  // Held in a local so that the converted buffer outlives the copy. Integers beyond 2^24 may be
  // rounded on the way.
  const Tensor f = toFloat32();
  return std::vector<float>(f.data<float>(), f.data<float>() + f.numel());
}

}  // namespace tovik::speech
