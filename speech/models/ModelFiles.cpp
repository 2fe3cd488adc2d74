/*
 * Low-level file work for the model code: sizes, checked target paths, digests and flushing a
 * folder. The public digest functions differ only in the algorithm, the git header and the stop
 * token they pass to one shared read loop. Size queries report trouble as none or as a smaller
 * sum, while the digests and the folder sync throw with the errno of the failed call.
 */
#include "speech/models/ModelFiles.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "core/error/Error.h"
#include "speech/models/MLXWhisperModelError.h"
#include "speech/models/ModelCatalog.h"

namespace tovik::ModelFiles {

namespace {

constexpr std::size_t readSize = 8u << 20;

// Call it straight after the failing system call, as anything in between may overwrite errno.
[[noreturn]] void throwErrno(const std::string& what, const Path& file) {
  throw std::system_error(errno, std::generic_category(), what + " " + file.string());
}

// Closes the descriptor on every way out, exceptions included. A copy would close it twice.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};

std::string hashFile(const Path& file, const EVP_MD* algorithm, bool gitBlobHeader, std::stop_token stop = {}) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throwErrno("open", file);
  FdCloser closer{fd};
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), algorithm, nullptr) != 1) throw std::bad_alloc();
  if (gitBlobHeader) {
    struct stat info{};
    // The size comes from the open descriptor, not the path, so it belongs to the file being read
    // even if the path is replaced meanwhile. A 341-byte file is prefixed with nine bytes: "blob
    // 341" and the NUL.
    if (::fstat(fd, &info) != 0) throwErrno("stat", file);
    const std::string header = "blob " + std::to_string(info.st_size);
    EVP_DigestUpdate(ctx.get(), header.c_str(), header.size() + 1);  // with its NUL
  }
  const std::unique_ptr<unsigned char[]> buffer(new unsigned char[readSize]);  // not zeroed: only read into
  for (;;) {
    // A default-constructed token never asks to stop, so callers that pass none read to the end.
    if (stop.stop_requested()) throw CancellationError();
    const ssize_t n = ::read(fd, buffer.get(), readSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throwErrno("read", file);
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0x4f becomes "4f".
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

}  // namespace

std::optional<std::int64_t> fileSize(const Path& file) {
  struct stat info{};
  // Folders and links have a size here too, so a value does not prove that the item is a regular
  // file.
  if (::lstat(file.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

std::int64_t directorySize(const Path& folder) {
  std::error_code error;
  std::filesystem::recursive_directory_iterator it(folder, error);
  if (error) return 0;
  std::int64_t total = 0;
  // When a step fails the walk ends and the sum so far is returned, whereas a folder that cannot
  // be opened at all gives 0.
  for (const std::filesystem::recursive_directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    std::error_code ignored;
    // is_regular_file follows links, so links are ruled out first; otherwise a link to a file
    // would be counted.
    if (it->is_symlink(ignored) || !it->is_regular_file(ignored)) continue;
    if (auto size = fileSize(it->path())) total += *size;
  }
  return total;
}

Path safeTarget(const std::string& name, const Path& folder) {
  if (!ModelCatalog::isSafeComponent(name)) throw MLXWhisperModelError::unsafePath(name);
  Path standard = folder.lexically_normal();
  // "/models/a/" keeps its trailing slash when normalised and would never equal the target's
  // parent "/models/a", so the empty last part is dropped.
  if (!standard.has_filename()) standard = standard.parent_path();
  const Path target = standard / name;
  if (target.parent_path() != standard) {
    throw MLXWhisperModelError::unsafePath(name);
  }
  return target;
}

std::string sha256(const Path& file) { return hashFile(file, EVP_sha256(), false); }

std::string sha256(const Path& file, std::stop_token stop) { return hashFile(file, EVP_sha256(), false, std::move(stop)); }

std::string gitBlobSHA1(const Path& file) { return hashFile(file, EVP_sha1(), true); }

void syncFolder(const Path& folder) {
  // O_DIRECTORY makes the open fail if the path is not a folder.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throwErrno("open", folder);
  FdCloser closer{fd};
  if (::fsync(fd) != 0) throwErrno("fsync", folder);
}

}  // namespace tovik::ModelFiles
