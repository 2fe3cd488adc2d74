#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::speech {

enum class DType : std::uint8_t { float32, bfloat16, float16, uint32, int32, int64 };

std::size_t dtypeSize(DType type);
std::string_view dtypeName(DType type);
bool isFloating(DType type);

using Shape = std::vector<std::int64_t>;
std::string shapeString(const Shape& shape);
// Element count; throws TensorError when a dimension is negative or the count overflows.
std::int64_t shapeElements(const Shape& shape);

// A dense row-major array: shape, data type and storage that is either owned (64-byte
// aligned heap memory) or a read-only view into memory someone else keeps alive (a mapped
// weights file). Copies share the storage; `clone` copies the bytes.
class Tensor {
 public:
  Tensor() = default;

  static Tensor empty(Shape shape, DType type);  // uninitialised
  static Tensor zeros(Shape shape, DType type);
  static Tensor fromFloats(Shape shape, const std::vector<float>& values);
  // A read-only view of `bytes`, kept alive by `owner`.
  static Tensor view(std::shared_ptr<const void> owner, const std::byte* bytes, Shape shape, DType type);

  bool defined() const { return owner_ != nullptr; }
  DType dtype() const { return dtype_; }
  const Shape& shape() const { return shape_; }
  std::int64_t rank() const { return static_cast<std::int64_t>(shape_.size()); }
  std::int64_t dim(std::int64_t axis) const;
  std::int64_t numel() const { return elements_; }
  std::size_t nbytes() const { return static_cast<std::size_t>(elements_) * dtypeSize(dtype_); }
  bool isView() const { return readOnly_; }
  // Another tensor (a copy or a reshape) holds this storage too: writing in place shows there.
  bool sharesStorage() const { return owner_.use_count() > 1; }

  template <class T>
  const T* data() const {
    return reinterpret_cast<const T*>(bytes_);
  }
  // Throws TensorError on a read-only view: mapped weights are never written.
  template <class T>
  T* mutableData() {
    checkWritable();
    return reinterpret_cast<T*>(bytes_);
  }
  const std::byte* bytes() const { return bytes_; }

  // Same storage, new shape with the same element count.
  Tensor reshape(Shape shape) const;
  Tensor clone() const;
  // The elements as float32 (any floating type); a float32 tensor is returned as is.
  Tensor toFloat32() const;
  Tensor cast(DType type) const;
  std::vector<float> toVector() const;

 private:
  void checkWritable() const;

  std::shared_ptr<const void> owner_;
  std::byte* bytes_ = nullptr;
  Shape shape_;
  std::int64_t elements_ = 0;
  DType dtype_ = DType::float32;
  bool readOnly_ = false;
};

}  // namespace tovik::speech
