#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tovik {

// A regular file (or a link to one) open for reading, closed with the object. Opening never
// blocks and never reads: the name is looked at first (opening a FIFO waits for a writer, a
// device may never end, and opening some devices acts on them), the file is opened without
// blocking and without becoming a controlling terminal, and looked at again once open, since
// something else may have taken the name in between. The one way the program opens a file
// that is not its own to read whole: documents, a model's configuration and weights.
class RegularFile {
 public:
  enum class Status {
    open,
    missing,   // no such file, or a folder on the way is not a folder
    notAFile,  // a FIFO, device, socket, folder, a link to one or a loop of links: never opened
    tooLarge,  // more bytes than the bound: not opened, or (readAll) not read past the bound
    failed,    // could not be looked at, opened or read: error() says why
  };

  // With `maxBytes`, a larger file is tooLarge and never opened.
  explicit RegularFile(const std::filesystem::path& file, std::optional<std::uint64_t> maxBytes = std::nullopt);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  Status status() const { return status_; }
  bool isOpen() const { return status_ == Status::open; }
  int error() const { return error_; }          // the errno of failed (and of a loop of links)
  int descriptor() const { return fd_; }        // -1 unless open
  std::uint64_t size() const { return size_; }  // as it was once open
  const std::filesystem::path& path() const { return path_; }

  // The file's bytes from where the descriptor stands to the end. None when it holds more than
  // `maxBytes` (it grew since it was opened: tooLarge) or a read fails (failed; ENOMEM when
  // memory ran out); the file is closed then, and status() says which.
  std::optional<std::string> readAll(std::uint64_t maxBytes);

 private:
  void open(std::optional<std::uint64_t> maxBytes);
  void close(Status status, int error = 0);

  std::filesystem::path path_;
  Status status_ = Status::failed;
  int error_ = 0;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace tovik
