/*
 * Maps tensor files read-only, turns their contents into named tensors, and writes such files.
 * readSafetensors takes its layout from parseSafetensors, then makes each tensor a view sharing
 * ownership of the MappedFile, or a copy. A finished MappedFile enters a process-wide set, through
 * which isMappedRange and releaseMappedPages find the mapping behind a bare address. One mutex
 * guards that set and the updates of each mapping's released bytes.
 */
#include "speech/tensor/Safetensors.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "speech/tensor/MemoryAccounting.h"
#include "speech/tensor/TensorError.h"

namespace tovik::speech {

namespace {

[[noreturn]] void fail(const char* caseName, const std::string& detail) { throw SafetensorsError(caseName, detail); }

}  // namespace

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

// The caller must hold mappingsMutex() for as long as it uses the result. Testing bytes against
// the size first keeps the subtraction from wrapping: in a span of 100, a range of 40 may start at
// offset 60 at the latest.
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
  // Rounds inward, so that a page shared with neighbouring data stays. With 4096-byte pages, 10000
  // bytes from address 5000 give first 8192 and end 12288: one page goes. A range holding no whole
  // page drops nothing and still returns true.
  const auto first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(begin) + bytes) / page * page;
  // A private mapping never written holds only the file's pages: dropping them loses nothing.
  if (end > first && ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED) == 0) {
    // Pages read again may be released again, so the sum is capped: of 10000 mapped bytes, two
    // releases of 8192 count 8192, then 1808. Beyond the size, the destructor's subtraction would
    // wrap.
    const std::size_t dropped = std::min<std::size_t>(end - first, m->size_ - m->released_);
    m->released_ += dropped;
    memory::noteReleased(dropped);
  }
  return true;
}

MappedFile::MappedFile(const std::filesystem::path& path) : MappedFile(RegularFile(path)) {}

MappedFile::MappedFile(const RegularFile& file) {
  const std::string name = file.path().string();
  if (file.status() == RegularFile::Status::notAFile) fail("unreadable", name + ": not a regular file");
  if (!file.isOpen()) fail("unreadable", name + ": " + std::strerror(file.error() ? file.error() : ENOENT));
  size_ = static_cast<std::size_t>(file.size());
  descriptor_ = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
  struct stat status {};
  if (descriptor_ < 0 || ::fstat(descriptor_, &status) != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    if (descriptor_ >= 0) ::close(descriptor_);
    fail("unreadable", name + ": " + std::strerror(error));
  }
  modifiedSeconds_ = status.st_mtim.tv_sec;
  modifiedNanoseconds_ = status.st_mtim.tv_nsec;
  // mmap refuses a length of zero, so an empty file keeps a null data_ and no watch.
  if (size_ > 0) {
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.descriptor(), 0);
    if (p == MAP_FAILED) {
      const int error = errno;
      ::close(descriptor_);
      fail("unreadable", name + ": " + std::strerror(error));
    }
    data_ = static_cast<const std::byte*>(p);
    watch_ = std::make_unique<MappingCutWatch>(p, size_);
    memory::noteAcquired(size_);  // mapped weights count by their size while mapped
  }
  // Registered last: a constructor that throws runs no destructor, so an earlier entry would stay
  // behind as a dangling pointer.
  std::lock_guard lock(mappingsMutex());
  liveMappings().insert(this);
}

MappedFile::~MappedFile() {
  {
    // Leaves the set before the unmapping, so that releaseMappedPages cannot find a range that is
    // going away.
    std::lock_guard lock(mappingsMutex());
    liveMappings().erase(this);
  }
  watch_.reset();
  ::close(descriptor_);
  if (!data_) return;
  ::munmap(const_cast<std::byte*>(data_), size_);
  memory::noteReleased(size_ - released_);
}

bool MappedFile::isIntact() const {
  if (watch_ && watch_->isCut()) return false;
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) return false;
  return static_cast<std::uint64_t>(status.st_size) == size_ && status.st_mtim.tv_sec == modifiedSeconds_ &&
         status.st_mtim.tv_nsec == modifiedNanoseconds_;
}

void MappedFile::populate(const std::function<void()>& beforeSlice) const {
  // A slice is read in one call; between slices the caller may stop (a quit during a load).
  constexpr std::size_t kSlice = std::size_t{64} << 20;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // A file of 150 MiB comes in as 64, 64 and 22, with beforeSlice run three times. Whole-page
  // slices keep each start aligned, as madvise requires.
  for (std::size_t at = 0; at < size_; at += kSlice) {
    if (beforeSlice) beforeSlice();
    const std::size_t length = std::min(kSlice, size_ - at);
    auto* begin = const_cast<std::byte*>(data_ + at);
    if (::madvise(begin, length, MADV_POPULATE_READ) == 0) continue;
    // A kernel without it (before 5.14): a read of every page brings it in.
    const auto* bytes = reinterpret_cast<const volatile unsigned char*>(begin);
    // One byte per page is enough; volatile keeps the compiler from dropping the unused reads.
    for (std::size_t i = 0; i < length; i += page) (void)bytes[i];
  }
}

std::map<std::string, Tensor> readSafetensors(std::shared_ptr<const MappedFile> mapped, Residency residency,
                                              const std::function<void()>& beforeSlice) {
  // Parsed before any populating, so a bad header is refused without bringing in the whole file.
  const SafetensorsLayout layout = parseSafetensors(mapped->bytes());
  return readSafetensors(std::move(mapped), layout, residency, beforeSlice);
}

std::map<std::string, Tensor> readSafetensors(std::shared_ptr<const MappedFile> mapped, const SafetensorsLayout& layout,
                                              Residency residency, const std::function<void()>& beforeSlice) {
  const auto file = mapped->bytes();
  if (residency == Residency::populated) mapped->populate(beforeSlice);
  std::map<std::string, Tensor> tensors;
  for (const auto& e : layout.entries) {
    const std::byte* p = file.data() + layout.dataStart + e.begin;
    // The mapping starts on a page boundary, so the file offset decides: with dataStart 109, an
    // F32 tensor at begin 0 leaves remainder 1 and is copied.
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

std::map<std::string, Tensor> readSafetensors(const std::filesystem::path& path, Residency residency,
                                              const std::function<void()>& beforeSlice) {
  return readSafetensors(std::make_shared<const MappedFile>(path), residency, beforeSlice);
}

void writeSafetensors(const std::filesystem::path& path, const std::map<std::string, Tensor>& tensors) {
  nlohmann::json header = nlohmann::json::object();
  std::uint64_t offset = 0;
  for (const auto& [name, t] : tensors) {
    const std::uint64_t size = t.nbytes();
    header[name] = {{"dtype", std::string(dtypeName(t.dtype()))}, {"shape", t.shape()}, {"data_offsets", {offset, offset + size}}};
    // Ten bytes at offset 0 are listed as 0 to 10, and the next tensor starts at 16. The writing
    // loop below must pad by the same rule, here with six zeros.
    offset += (size + 7) / 8 * 8;
    // Padding between tensors is outside every range; keep the ranges exact.
  }
  // Ranges are padded to 8 bytes, so a range's end is its start plus its size.
  std::string text = header.dump();
  while ((8 + text.size()) % 8 != 0) text.push_back(' ');
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) fail("unwritable", path.string());
  // Taken after the padding, so the spaces count as header and the data starts on a multiple of 8.
  const std::uint64_t length = text.size();
  char lengthBytes[8];
  // Least significant byte first, as parseSafetensors reads it: 300 becomes 44, 1 and six zeros.
  for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<char>((length >> (8 * i)) & 0xff);
  out.write(lengthBytes, 8);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  const char zeros[8] = {};
  for (const auto& [name, t] : tensors) {
    out.write(reinterpret_cast<const char*>(t.bytes()), static_cast<std::streamsize>(t.nbytes()));
    out.write(zeros, static_cast<std::streamsize>((8 - t.nbytes() % 8) % 8));
  }
  // A failed write leaves the stream in error, so this one check covers them all.
  if (!out.flush()) fail("unwritable", path.string());
}

}  // namespace tovik::speech
