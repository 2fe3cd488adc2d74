#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/support/RegularFile.h"
#include "speech/tensor/MappingCuts.h"
#include "speech/tensor/Tensor.h"

namespace tovik::speech {

// One tensor as the header describes it; `begin` and `end` are byte offsets into the data
// section that follows the header.
struct SafetensorsEntry {
  std::string name;
  DType dtype = DType::float32;
  Shape shape;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

struct SafetensorsLayout {
  std::uint64_t dataStart = 0;  // 8 + header length
  std::vector<SafetensorsEntry> entries;  // sorted by name
};

// Sees each tensor of a header the moment it has been read and checked, in the header's order,
// before the next is read; it may throw to end the parse there (its error passes unchanged).
using SafetensorsEntryCheck = std::function<void(const SafetensorsEntry&)>;

// Parses and checks the header of a whole safetensors file held in `file`. Everything the
// header claims is checked against the bytes that are really there before anyone uses it:
// the header length, each data type, each shape (its byte size must equal the range), each
// range (inside the data section, no two overlapping), and nesting no deeper than a model's
// header needs. `beforeBytes` runs after every megabyte of header read (it may throw to stop
// there, its error passing unchanged). Throws SafetensorsError, or what `onEntry` or
// `beforeBytes` throws.
SafetensorsLayout parseSafetensors(std::span<const std::byte> file, const SafetensorsEntryCheck& onEntry = {},
                                   const std::function<void()>& beforeBytes = {});

// How a mapped file's pages come in: all of them as it is read (weights read while the model
// is prepared, not at first use), or each as it is first read (a 16-bit model quantised while
// it loads: most of its bytes are read once and given back, and mapping them all first would
// hold the whole file beside its quantised copy).
enum class Residency { populated, onDemand };

// A read-only, private memory mapping of a whole file; its pages come in as they are read. The
// file stays open with it, so that a change of the file under the mapping can be told: a file
// cut while mapped reads as zeros past its cut rather than ending the process (MappingCutWatch).
class MappedFile {
 public:
  // Throws SafetensorsError ("unreadable") when the file is not a regular file (opened as
  // RegularFile opens one: never waiting on a pipe) or cannot be opened or mapped.
  explicit MappedFile(const std::filesystem::path& path);
  // The file the caller has opened; it may be closed once this returns.
  explicit MappedFile(const RegularFile& file);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const std::byte> bytes() const { return {data_, size_}; }
  // Brings every page in now, a slice at a time, with `beforeSlice` run before each (it may
  // throw to stop: what came in stays until the mapping goes).
  void populate(const std::function<void()>& beforeSlice = {}) const;
  // Whether the file still holds what was mapped: no read found it cut, and its size and
  // modification time are those it had when it was mapped (a program that writes it in place
  // changes them; one that puts a new file under its name does not change this one).
  bool isIntact() const;

 private:
  friend bool releaseMappedPages(const std::byte* begin, std::size_t bytes);
  const std::byte* data_ = nullptr;
  std::size_t size_ = 0;
  int descriptor_ = -1;
  std::int64_t modifiedSeconds_ = 0, modifiedNanoseconds_ = 0;
  std::unique_ptr<MappingCutWatch> watch_;
  std::size_t released_ = 0;  // given back by releaseMappedPages, no longer counted
};

// Whether [begin, begin + bytes) lies inside one file mapped by a live MappedFile.
bool isMappedRange(const std::byte* begin, std::size_t bytes);

// Drops the whole pages of [begin, begin + bytes) from this process's resident memory when the
// range lies inside a live MappedFile (false otherwise, and nothing happens). The bytes stay
// readable: a later read maps them in again from the file. Counted as released in the memory
// accounting (a later read is not counted again).
bool releaseMappedPages(const std::byte* begin, std::size_t bytes);

// The tensors of a mapped file by name. A tensor whose bytes are aligned for its element type
// is a zero-copy view into the mapping (which lives as long as any view); others are copied
// out. `beforeSlice` as in MappedFile::populate (populated residency).
std::map<std::string, Tensor> readSafetensors(std::shared_ptr<const MappedFile> file,
                                              Residency residency = Residency::populated,
                                              const std::function<void()>& beforeSlice = {});
// The same with the file's header as already parsed (`layout` is parseSafetensors of it).
std::map<std::string, Tensor> readSafetensors(std::shared_ptr<const MappedFile> file, const SafetensorsLayout& layout,
                                              Residency residency = Residency::populated,
                                              const std::function<void()>& beforeSlice = {});
// The same of the file at `path`, mapped for it.
std::map<std::string, Tensor> readSafetensors(const std::filesystem::path& path,
                                              Residency residency = Residency::populated,
                                              const std::function<void()>& beforeSlice = {});

// Writes tensors (sorted by name, data 8-byte aligned) to `path`; used by the model generator.
void writeSafetensors(const std::filesystem::path& path, const std::map<std::string, Tensor>& tensors);

}  // namespace tovik::speech
