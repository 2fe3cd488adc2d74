/*
 * Streams a model file from the hub to disk and puts it under its final name once size and digest
 * match. The partial file is held by an object that owns both its descriptor and its name, so an
 * exception from the network, the disk or a check cleans up as it unwinds. Progress passes through
 * a throttle on its way to the caller's callback. The order of flush, check, rename and keep
 * matters and must stay as it is.
 */
#include "speech/models/FileDownloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/async/Clock.h"
#include "core/net/HttpClient.h"
#include "speech/models/MLXWhisperModelError.h"
#include "speech/models/ModelFiles.h"

namespace tovik {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwErrno(const char* what, const fs::path& file) {
  throw std::system_error(errno, std::generic_category(), std::string(what) + " " + file.string());
}

// The partial file: removed on every way out except a completed install.
class PartialFile {
 public:
  // A leftover from an earlier run is deleted first; a missing one is no error. If this
  // constructor throws, the destructor does not run, and there is no open descriptor to close
  // then.
  explicit PartialFile(fs::path path) : path_(std::move(path)) {
    std::error_code error;
    fs::remove(path_, error);
    if (error) throw std::system_error(error, "remove " + path_.string());
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throwErrno("open", path_);
  }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile() {
    closeQuietly();
    if (!kept_) ::unlink(path_.c_str());
  }

  // write may take fewer bytes than offered: if 10000 of 16384 are taken, the loop goes on with
  // the other 6384. A call interrupted by a signal is repeated.
  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throwErrno("write", path_);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void syncAndClose() {
    if (::fsync(fd_) != 0) throwErrno("fsync", path_);
    const int fd = fd_;
    // Cleared before close, so the destructor cannot close the same number again, even when close
    // reports an error.
    fd_ = -1;
    if (::close(fd) != 0) throwErrno("close", path_);
  }
  void keep() { kept_ = true; }
  const fs::path& path() const { return path_; }

 private:
  void closeQuietly() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  fs::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

// Per-file progress: at most one report per 0.1 s unless 1 % of the file (at least a byte)
// was written since the last one; the final size always reported.
class ProgressThrottle {
 public:
  // Integer division: 250 bytes give a step of 2, and sizes up to 99 give 1, so the step is never
  // zero. The callback is held by reference and must outlive this object.
  ProgressThrottle(Clock& clock, std::int64_t expected, const FileDownloader::ByteProgress& report)
      : clock_(clock), expected_(expected), step_(expected > 99 ? expected / 100 : 1), report_(report) {}

  void written(std::int64_t bytes) {
    const double now = clock_.uptime();
    // A report is skipped when it is too soon, too small and not yet at the full size, all three
    // together. Skipped bytes still count towards the next step, because lastBytes_ moves on a
    // report alone.
    if (now - lastTime_ < 0.1 && bytes - lastBytes_ < step_ && bytes < expected_) return;
    lastBytes_ = bytes;
    lastTime_ = now;
    if (report_) report_(bytes);
  }

 private:
  Clock& clock_;
  std::int64_t expected_;
  std::int64_t step_;
  const FileDownloader::ByteProgress& report_;
  std::int64_t lastBytes_ = 0;
  double lastTime_ = 0;
};

}  // namespace

void refuseErrorAnswer(long status, const std::string& url) {
  if (status != 200) throw MLXWhisperModelError::httpStatus(status, url);
}

std::string FileDownloader::verifiedSHA256(const fs::path& file, const ExpectedDigest& digest) {
  if (digest.kind == ExpectedDigest::Kind::gitBlobSHA1) {
    // The SHA-1 decides the match; the file is then read for its SHA-256, which is what callers
    // get for either kind of digest.
    if (ModelFiles::gitBlobSHA1(file) != digest.hex) return {};
    return ModelFiles::sha256(file);
  }
  const std::string sha = ModelFiles::sha256(file);
  return sha == digest.hex ? sha : std::string();
}

std::string FileDownloader::download(const std::string& url, const fs::path& target, const MLXWhisperModelFile& file,
                                     const ExpectedDigest& digest, const ByteProgress& onProgress,
                                     std::stop_token stop) {
  PartialFile partial(target.string() + ".download");
  ProgressThrottle progress(clock_, file.size, onProgress);
  std::int64_t written = 0;
  HttpClient::Request request;
  request.url = url;
  // A body longer than the file cannot pass: it takes no disk space past the file's size.
  request.bodyLimit = static_cast<std::uint64_t>(std::max<std::int64_t>(file.size, 0));
  const HttpClient::Response response = http_.perform(
      request,
      [&](long status, std::string_view bytes) {
        refuseErrorAnswer(status, url);
        partial.write(bytes);
        written += static_cast<std::int64_t>(bytes.size());
        progress.written(written);
      },
      std::move(stop));
  refuseErrorAnswer(response.status, url);
  // A body cut at the limit can leave exactly file.size bytes, which the size check below would
  // not tell from a whole one.
  if (response.bodyCut) throw MLXWhisperModelError::integrityCheckFailed(file.name);
  // Flushed before the rename, so that after a power loss the target name does not stand for data
  // that never reached the disk.
  partial.syncAndClose();

  if (ModelFiles::fileSize(partial.path()) != file.size) throw MLXWhisperModelError::integrityCheckFailed(file.name);
  const std::string sha = verifiedSHA256(partial.path(), digest);
  if (sha.empty()) throw MLXWhisperModelError::integrityCheckFailed(file.name);
  fs::rename(partial.path(), target);
  // Comes after the rename: if that throws, the destructor still removes the partial file.
  partial.keep();
  ModelFiles::syncFolder(target.parent_path());
  return sha;
}

}  // namespace tovik
