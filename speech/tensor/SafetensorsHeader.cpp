#include <algorithm>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "speech/tensor/Safetensors.h"
#include "speech/tensor/TensorError.h"

namespace tovik::speech {

namespace {

// A header this large is no header of a model file; refusing it keeps a lying length from
// making the parser chew through gigabytes.
constexpr std::uint64_t kMaxHeaderBytes = 100ull << 20;
constexpr std::size_t kMaxRank = 8;
// A model's header nests three deep (the tensors, each tensor's fields, a shape's list); deeper
// nesting serves no model and would only make the reader keep a level per byte.
constexpr std::size_t kMaxDepth = 16;
// How many bytes of the header are read between two asks whether to stop: a header as large as
// it may be takes seconds to read, a string of it or a run of nesting as long as one event.
constexpr std::ptrdiff_t kBytesPerAsk = std::ptrdiff_t{1} << 20;

std::optional<DType> parseDType(const std::string& name) {
  if (name == "F32") return DType::float32;
  if (name == "F16") return DType::float16;
  if (name == "BF16") return DType::bfloat16;
  if (name == "U32") return DType::uint32;
  if (name == "I32") return DType::int32;
  if (name == "I64") return DType::int64;
  return std::nullopt;
}

[[noreturn]] void fail(const char* caseName, const std::string& detail) { throw SafetensorsError(caseName, detail); }

// One tensor's fields as the header gives them, before they are checked. A list holds each
// element that is an unsigned integer, none for any other.
struct RawTensor {
  bool isObject = false;
  bool hasDtype = false;
  std::optional<std::string> dtype;  // none: not text
  bool hasShape = false, shapeIsList = false;
  std::vector<std::optional<std::uint64_t>> shape;
  bool hasOffsets = false, offsetsAreList = false;
  std::vector<std::optional<std::uint64_t>> offsets;
};

// The header's checks on one tensor (in the order a document reader would make them).
SafetensorsEntry checkTensor(const std::string& name, const RawTensor& raw, std::uint64_t dataSize) {
  if (!raw.isObject) fail("badHeader", "tensor \"" + name + "\" is not an object");
  if (!raw.hasDtype || !raw.dtype || !raw.hasShape || !raw.shapeIsList || !raw.hasOffsets || !raw.offsetsAreList ||
      raw.offsets.size() != 2) {
    fail("badHeader", "tensor \"" + name + "\" lacks dtype, shape or data_offsets");
  }
  SafetensorsEntry e;
  e.name = name;
  const auto dtype = parseDType(*raw.dtype);
  if (!dtype) fail("unsupportedType", "tensor \"" + name + "\" has data type " + *raw.dtype);
  e.dtype = *dtype;
  if (raw.shape.size() > kMaxRank) fail("badHeader", "tensor \"" + name + "\" has too many dimensions");
  // Element count with the tensor layer's own limit (shapeElements), so that every shape
  // accepted here can become a tensor; the byte size then fits in 64 bits too.
  std::uint64_t elements = 1;
  bool overflow = false;
  for (const auto& d : raw.shape) {
    if (!d) fail("badHeader", "tensor \"" + name + "\" has a dimension that is not a count");
    const std::uint64_t v = *d;
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) overflow = true;
    if (v != 0 && elements > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 16 / v) overflow = true;
    if (!overflow) elements *= v;
    e.shape.push_back(static_cast<std::int64_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max())));
  }
  if (overflow) fail("badHeader", "tensor \"" + name + "\" has an impossible shape");
  for (const auto& offset : raw.offsets) {
    if (!offset) fail("badHeader", "tensor \"" + name + "\": data_offsets must be unsigned integers");
  }
  e.begin = *raw.offsets[0];
  e.end = *raw.offsets[1];
  if (e.begin > e.end || e.end > dataSize) {
    fail("truncated", "tensor \"" + name + "\" lies outside the file (bytes " + std::to_string(e.begin) + " to " +
                          std::to_string(e.end) + " of " + std::to_string(dataSize) + ")");
  }
  if (e.end - e.begin != elements * dtypeSize(e.dtype)) {
    fail("badHeader", "tensor \"" + name + "\" has " + std::to_string(e.end - e.begin) + " bytes for shape " +
                          shapeString(e.shape));
  }
  return e;
}

// The header read as a stream of events, each tensor checked as it ends: a header of a
// hundred thousand names costs about what its entries take, not a document tree beside them.
class HeaderReader {
 public:
  HeaderReader(std::uint64_t dataSize, const SafetensorsEntryCheck& onEntry) : dataSize_(dataSize), onEntry_(onEntry) {}

  bool null() { return value(Value::other); }
  bool boolean(bool) { return value(Value::other); }
  bool number_integer(std::int64_t) { return value(Value::other); }
  bool number_unsigned(std::uint64_t v) {
    unsigned_ = v;
    return value(Value::count);
  }
  bool number_float(double, const std::string&) { return value(Value::other); }
  bool string(std::string& s) {
    text_ = std::move(s);
    return value(Value::text);
  }
  bool binary(nlohmann::json::binary_t&) { return value(Value::other); }
  bool start_object(std::size_t) { return value(Value::object) && withinDepth(); }
  bool start_array(std::size_t) { return value(Value::list) && withinDepth(); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    if (open_.empty()) return true;
    if (open_.back() == Container::root) {
      name_ = std::move(k);
    } else if (open_.back() == Container::tensor) {
      field_ = k == "dtype" ? Field::dtype : k == "shape" ? Field::shape : k == "data_offsets" ? Field::offsets : Field::other;
      if (field_ == Field::dtype) raw_.hasDtype = false;
      if (field_ == Field::shape) raw_.hasShape = raw_.shapeIsList = false, raw_.shape.clear();
      if (field_ == Field::offsets) raw_.hasOffsets = raw_.offsetsAreList = false, raw_.offsets.clear();
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool rootIsObject() const { return rootIsObject_; }
  bool tooDeep() const { return tooDeep_; }
  // The first tensor that failed its checks, in the header's order.
  const std::exception_ptr& fault() const { return fault_; }
  // What the entry check threw: the parse stopped there.
  const std::exception_ptr& stopped() const { return stopped_; }
  std::vector<SafetensorsEntry>& entries() { return entries_; }

 private:
  enum class Value { object, list, text, count, other };
  enum class Container { root, tensor, shape, offsets, other };
  enum class Field { dtype, shape, offsets, other };

  bool value(Value v) {
    const bool opens = v == Value::object || v == Value::list;
    Container opened = Container::other;
    if (open_.empty()) {
      rootIsObject_ = v == Value::object;
      if (rootIsObject_) opened = Container::root;
    } else if (open_.back() == Container::root) {
      raw_ = RawTensor{};
      raw_.isObject = v == Value::object;
      if (raw_.isObject) opened = Container::tensor;
      else if (!finishTensor()) return false;
    } else if (open_.back() == Container::tensor) {
      if (field_ == Field::dtype) {
        raw_.hasDtype = true;
        raw_.dtype = v == Value::text ? std::optional(text_) : std::nullopt;
      } else if (field_ == Field::shape) {
        raw_.hasShape = true;
        raw_.shapeIsList = v == Value::list;
        if (raw_.shapeIsList) opened = Container::shape;
      } else if (field_ == Field::offsets) {
        raw_.hasOffsets = true;
        raw_.offsetsAreList = v == Value::list;
        if (raw_.offsetsAreList) opened = Container::offsets;
      }
    } else if (open_.back() == Container::shape || open_.back() == Container::offsets) {
      auto& list = open_.back() == Container::shape ? raw_.shape : raw_.offsets;
      list.push_back(v == Value::count ? std::optional(unsigned_) : std::nullopt);
    }
    if (opens) open_.push_back(opened);
    return true;
  }

  bool withinDepth() {
    tooDeep_ = open_.size() > kMaxDepth;
    return !tooDeep_;
  }

  bool close() {
    const Container closed = open_.back();
    open_.pop_back();
    return closed != Container::tensor || finishTensor();
  }

  // False once the entry check has thrown: the parse ends there.
  bool finishTensor() {
    if (fault_) return true;  // the header fails already: nothing more is kept
    try {
      if (name_ != "__metadata__") {
        entries_.push_back(checkTensor(name_, raw_, dataSize_));
      } else if (!raw_.isObject) {
        fail("badHeader", "__metadata__ is not an object");
      }
    } catch (const SafetensorsError&) {
      fault_ = std::current_exception();
      return true;
    }
    if (!onEntry_ || name_ == "__metadata__") return true;
    try {
      onEntry_(entries_.back());
    } catch (...) {
      stopped_ = std::current_exception();
      return false;
    }
    return true;
  }

  std::uint64_t dataSize_;
  const SafetensorsEntryCheck& onEntry_;
  std::vector<Container> open_;
  bool rootIsObject_ = false, tooDeep_ = false;
  std::string name_, text_;
  std::uint64_t unsigned_ = 0;
  Field field_ = Field::other;
  RawTensor raw_;
  std::exception_ptr fault_, stopped_;
  std::vector<SafetensorsEntry> entries_;
};

// The header's bytes as the JSON reader takes them, one at a time: every kBytesPerAsk of them
// `ask` runs (it may throw to end the parse there).
class AskingBytes {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  AskingBytes(const char* at, const char* end, const std::function<void()>* ask) : at_(at), end_(end), ask_(ask) {
    nextAsk_ = askPoint();
  }
  const char& operator*() const { return *at_; }
  AskingBytes& operator++() {
    if (++at_ == nextAsk_) ask();
    return *this;
  }
  bool operator==(const AskingBytes& other) const { return at_ == other.at_; }

 private:
  // Where the next ask is due: none (never reached) within the last megabyte.
  const char* askPoint() const { return end_ - at_ > kBytesPerAsk ? at_ + kBytesPerAsk : nullptr; }
  // Out of line: the byte loop stays small.
  [[gnu::noinline]] void ask() {
    nextAsk_ = askPoint();
    if (*ask_) (*ask_)();
  }

  const char* at_;
  const char* end_;
  const char* nextAsk_ = nullptr;
  const std::function<void()>* ask_;
};

}  // namespace

SafetensorsLayout parseSafetensors(std::span<const std::byte> file, const SafetensorsEntryCheck& onEntry,
                                   const std::function<void()>& beforeBytes) {
  if (file.size() < 8) fail("truncated", "file shorter than the header length field");
  std::uint64_t headerLength = 0;
  for (int i = 7; i >= 0; --i) headerLength = (headerLength << 8) | std::to_integer<std::uint64_t>(file[i]);
  if (headerLength > file.size() - 8) {
    fail("truncated", "header length " + std::to_string(headerLength) + " exceeds the file size " +
                          std::to_string(file.size()));
  }
  if (headerLength > kMaxHeaderBytes) fail("badHeader", "header of " + std::to_string(headerLength) + " bytes");

  SafetensorsLayout layout;
  layout.dataStart = 8 + headerLength;
  const char* text = reinterpret_cast<const char*>(file.data() + 8);
  HeaderReader reader(file.size() - layout.dataStart, onEntry);
  if (!nlohmann::json::sax_parse(AskingBytes(text, text + headerLength, &beforeBytes),
                                 AskingBytes(text + headerLength, text + headerLength, &beforeBytes), &reader)) {
    if (reader.stopped()) std::rethrow_exception(reader.stopped());
    if (reader.tooDeep()) fail("badHeader", "header nests deeper than " + std::to_string(kMaxDepth) + " levels");
    fail("badHeader", "header is not valid JSON");
  }
  if (!reader.rootIsObject()) fail("badHeader", "header is not a JSON object");

  if (reader.fault()) std::rethrow_exception(reader.fault());
  // By name; of a name given twice, the last (as a document keeps it).
  std::vector<SafetensorsEntry>& entries = reader.entries();
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].name == entries[i].name) continue;
    layout.entries.push_back(std::move(entries[i]));
  }

  // Two tensors over the same bytes would alias one another's storage: a forged file.
  std::vector<const SafetensorsEntry*> byOffset;
  for (const auto& e : layout.entries) {
    if (e.end > e.begin) byOffset.push_back(&e);
  }
  std::sort(byOffset.begin(), byOffset.end(), [](auto* a, auto* b) { return a->begin < b->begin; });
  for (std::size_t i = 1; i < byOffset.size(); ++i) {
    if (byOffset[i]->begin < byOffset[i - 1]->end) {
      fail("badHeader", "tensors \"" + byOffset[i - 1]->name + "\" and \"" + byOffset[i]->name + "\" overlap");
    }
  }
  return layout;
}

}  // namespace tovik::speech
