#include "speech/tensor/Safetensors.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "speech/tensor/MemoryAccounting.h"
#include "speech/tensor/TensorError.h"

namespace tovik::speech {

namespace {

// A header this large is no header of a model file; refusing it keeps a lying length from
// making the parser chew through gigabytes.
constexpr std::uint64_t kMaxHeaderBytes = 100ull << 20;
constexpr std::size_t kMaxRank = 8;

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

std::uint64_t readOffset(const nlohmann::json& v, const std::string& name) {
  if (!v.is_number_unsigned()) fail("badHeader", "tensor \"" + name + "\": data_offsets must be unsigned integers");
  return v.get<std::uint64_t>();
}

}  // namespace

SafetensorsLayout parseSafetensors(std::span<const std::byte> file) {
  if (file.size() < 8) fail("truncated", "file shorter than the header length field");
  std::uint64_t headerLength = 0;
  for (int i = 7; i >= 0; --i) headerLength = (headerLength << 8) | std::to_integer<std::uint64_t>(file[i]);
  if (headerLength > file.size() - 8) {
    fail("truncated", "header length " + std::to_string(headerLength) + " exceeds the file size " +
                          std::to_string(file.size()));
  }
  if (headerLength > kMaxHeaderBytes) fail("badHeader", "header of " + std::to_string(headerLength) + " bytes");

  const char* text = reinterpret_cast<const char*>(file.data() + 8);
  const nlohmann::json header = nlohmann::json::parse(text, text + headerLength, nullptr, false);
  if (header.is_discarded()) fail("badHeader", "header is not valid JSON");
  if (!header.is_object()) fail("badHeader", "header is not a JSON object");

  SafetensorsLayout layout;
  layout.dataStart = 8 + headerLength;
  const std::uint64_t dataSize = file.size() - layout.dataStart;

  for (const auto& [name, entry] : header.items()) {
    if (name == "__metadata__") {
      if (!entry.is_object()) fail("badHeader", "__metadata__ is not an object");
      continue;
    }
    if (!entry.is_object()) fail("badHeader", "tensor \"" + name + "\" is not an object");
    const auto dtypeIt = entry.find("dtype");
    const auto shapeIt = entry.find("shape");
    const auto offsetsIt = entry.find("data_offsets");
    if (dtypeIt == entry.end() || !dtypeIt->is_string() || shapeIt == entry.end() || !shapeIt->is_array() ||
        offsetsIt == entry.end() || !offsetsIt->is_array() || offsetsIt->size() != 2) {
      fail("badHeader", "tensor \"" + name + "\" lacks dtype, shape or data_offsets");
    }
    SafetensorsEntry e;
    e.name = name;
    const auto dtype = parseDType(dtypeIt->get<std::string>());
    if (!dtype) fail("unsupportedType", "tensor \"" + name + "\" has data type " + dtypeIt->get<std::string>());
    e.dtype = *dtype;
    if (shapeIt->size() > kMaxRank) fail("badHeader", "tensor \"" + name + "\" has too many dimensions");
    // Element count with the tensor layer's own limit (shapeElements), so that every shape
    // accepted here can become a tensor; the byte size then fits in 64 bits too.
    std::uint64_t elements = 1;
    bool overflow = false;
    for (const auto& d : *shapeIt) {
      if (!d.is_number_unsigned()) fail("badHeader", "tensor \"" + name + "\" has a dimension that is not a count");
      const auto v = d.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) overflow = true;
      if (v != 0 && elements > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 16 / v) overflow = true;
      if (!overflow) elements *= v;
      e.shape.push_back(static_cast<std::int64_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max())));
    }
    if (overflow) fail("badHeader", "tensor \"" + name + "\" has an impossible shape");
    e.begin = readOffset((*offsetsIt)[0], name);
    e.end = readOffset((*offsetsIt)[1], name);
    if (e.begin > e.end || e.end > dataSize) {
      fail("truncated", "tensor \"" + name + "\" lies outside the file (bytes " + std::to_string(e.begin) + " to " +
                            std::to_string(e.end) + " of " + std::to_string(dataSize) + ")");
    }
    if (e.end - e.begin != elements * dtypeSize(e.dtype)) {
      fail("badHeader", "tensor \"" + name + "\" has " + std::to_string(e.end - e.begin) + " bytes for shape " +
                            shapeString(e.shape));
    }
    layout.entries.push_back(std::move(e));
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

namespace {

// Never destroyed: a model the recogniser's worker still holds at exit lets its mappings go
// after static destructors have run.
std::mutex& mappingsMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::set<MappedFile*>& liveMappings() {
  static auto* mappings = new std::set<MappedFile*>;
  return *mappings;
}

MappedFile* mappingHolding(const std::byte* begin, std::size_t bytes) {
  for (MappedFile* m : liveMappings()) {
    const auto span = m->bytes();
    if (begin >= span.data() && bytes <= span.size() && begin - span.data() <= static_cast<std::ptrdiff_t>(span.size() - bytes)) {
      return m;
    }
  }
  return nullptr;
}

}  // namespace

bool isMappedRange(const std::byte* begin, std::size_t bytes) {
  std::lock_guard lock(mappingsMutex());
  return mappingHolding(begin, bytes) != nullptr;
}

bool releaseMappedPages(const std::byte* begin, std::size_t bytes) {
  std::lock_guard lock(mappingsMutex());
  MappedFile* m = mappingHolding(begin, bytes);
  if (!m) return false;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(begin) + bytes) / page * page;
  // A private mapping never written holds only the file's pages: dropping them loses nothing.
  if (end > first && ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED) == 0) {
    const std::size_t dropped = std::min<std::size_t>(end - first, m->size_ - m->released_);
    m->released_ += dropped;
    memory::noteReleased(dropped);
  }
  return true;
}

MappedFile::MappedFile(const std::filesystem::path& path, Residency residency) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("unreadable", path.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fail("unreadable", path.string() + ": not a regular file");
  }
  size_ = static_cast<std::size_t>(st.st_size);
  if (size_ > 0) {
    const int populate = residency == Residency::populated ? MAP_POPULATE : 0;
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | populate, fd, 0);
    if (p == MAP_FAILED) {
      const int err = errno;
      ::close(fd);
      fail("unreadable", path.string() + ": " + std::strerror(err));
    }
    data_ = static_cast<const std::byte*>(p);
    memory::noteAcquired(size_);  // mapped weights count by their size while mapped
  }
  ::close(fd);
  std::lock_guard lock(mappingsMutex());
  liveMappings().insert(this);
}

MappedFile::~MappedFile() {
  {
    std::lock_guard lock(mappingsMutex());
    liveMappings().erase(this);
  }
  if (!data_) return;
  ::munmap(const_cast<std::byte*>(data_), size_);
  memory::noteReleased(size_ - released_);
}

SafetensorsLayout readSafetensorsLayout(const std::filesystem::path& path) {
  // Only the header's pages are read.
  const MappedFile mapped(path, Residency::onDemand);
  return parseSafetensors(mapped.bytes());
}

std::map<std::string, Tensor> readSafetensors(const std::filesystem::path& path, Residency residency) {
  auto mapped = std::make_shared<MappedFile>(path, residency);
  const auto file = mapped->bytes();
  const SafetensorsLayout layout = parseSafetensors(file);
  std::map<std::string, Tensor> tensors;
  for (const auto& e : layout.entries) {
    const std::byte* p = file.data() + layout.dataStart + e.begin;
    if (reinterpret_cast<std::uintptr_t>(p) % dtypeSize(e.dtype) == 0) {
      tensors.emplace(e.name, Tensor::view(mapped, p, e.shape, e.dtype));
    } else {
      Tensor t = Tensor::empty(e.shape, e.dtype);
      std::memcpy(t.mutableData<std::byte>(), p, e.end - e.begin);
      tensors.emplace(e.name, std::move(t));
    }
  }
  return tensors;
}

void writeSafetensors(const std::filesystem::path& path, const std::map<std::string, Tensor>& tensors) {
  nlohmann::json header = nlohmann::json::object();
  std::uint64_t offset = 0;
  for (const auto& [name, t] : tensors) {
    const std::uint64_t size = t.nbytes();
    header[name] = {{"dtype", std::string(dtypeName(t.dtype()))}, {"shape", t.shape()}, {"data_offsets", {offset, offset + size}}};
    offset += (size + 7) / 8 * 8;
    // Padding between tensors is outside every range; keep the ranges exact.
  }
  // Ranges are padded to 8 bytes, so a range's end is its start plus its size.
  std::string text = header.dump();
  while ((8 + text.size()) % 8 != 0) text.push_back(' ');
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) fail("unwritable", path.string());
  const std::uint64_t length = text.size();
  char lengthBytes[8];
  for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<char>((length >> (8 * i)) & 0xff);
  out.write(lengthBytes, 8);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  const char zeros[8] = {};
  for (const auto& [name, t] : tensors) {
    out.write(reinterpret_cast<const char*>(t.bytes()), static_cast<std::streamsize>(t.nbytes()));
    out.write(zeros, static_cast<std::streamsize>((8 - t.nbytes() % 8) % 8));
  }
  if (!out.flush()) fail("unwritable", path.string());
}

}  // namespace tovik::speech
