#include "core/support/StoredDocument.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/support/TovikLog.h"

namespace tovik::JSONFile {

Log errorLog() {
  return [](const std::string& message) { TovikLog::shared().error(message); };
}

StoredDocument::StoredDocument(Path file, const Clock& clock, Log log)
    : file_(std::move(file)), clock_(clock), log_(std::move(log)) {}

std::optional<Json> StoredDocument::load() { return take(readDocument(file_)); }

std::optional<Json> StoredDocument::take(Document document) {
  switch (document.status) {
    case ReadStatus::ok:
    case ReadStatus::missing:
      settled_ = true;
      logged_.reset();
      if (document.status == ReadStatus::ok) return std::move(document.value);
      return std::nullopt;
    case ReadStatus::unreadable:
      settled_ = true;
      logged_.reset();
      setAsidePending_ = true;
      return std::nullopt;
    case ReadStatus::readFailed:
    case ReadStatus::notAFile:
      settled_ = false;
      if (logged_ != document.status && log_) {
        if (document.status == ReadStatus::readFailed) {
          log_("Store: " + file_.string() + " cannot be read (" + std::generic_category().message(document.error) +
               "); it is kept as it is, and nothing is saved to it until it can be read");
        } else {
          log_("Store: " + file_.string() + " is not a regular file; it is left alone and nothing is saved to it");
        }
      }
      logged_ = document.status;
      return std::nullopt;
  }
  return std::nullopt;
}

bool StoredDocument::prepareWrite(const Merge& merge) {
  if (!settled_) {
    std::optional<Json> found = take(readDocument(file_));
    if (!settled_) return false;
    if (found && merge) merge(*found);
  }
  if (setAsidePending_) {
    struct stat info {};
    // Gone meanwhile: nothing left to keep.
    if (::lstat(file_.c_str(), &info) != 0 && errno == ENOENT) {
      setAsidePending_ = false;
    } else if (setAside(file_, clock_.wallNow())) {
      setAsidePending_ = false;
    } else {
      return false;
    }
  }
  return true;
}

bool StoredDocument::write(const Json& document) {
  try {
    return writeOrThrow(document);
  } catch (const std::exception&) {
    // The store keeps its data in memory; the next successful write stores it.
    return false;
  }
}

bool StoredDocument::writeOrThrow(const Json& document) {
  if (!mayWrite()) return false;
  writeDocument(document, file_);
  return true;
}

bool StoredDocument::remove() {
  if (!mayWrite()) return false;
  return ::unlink(file_.c_str()) == 0 || errno == ENOENT;
}

void StoredDocument::discard() {
  setAsidePending_ = false;
  removeDocument(file_);
  struct stat left {};
  if (::lstat(file_.c_str(), &left) != 0 && errno == ENOENT) {
    settled_ = true;
    logged_.reset();
  }
}

}  // namespace tovik::JSONFile
