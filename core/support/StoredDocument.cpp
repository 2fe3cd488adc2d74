/*
 * Keeps one JSON document on disk in step with a store and holds back writes while the file may
 * contain something not yet read or moved aside. load and retryRead pass what they read to take,
 * which decides whether the file is settled and whether it must be set aside. prepareWrite comes
 * before write or remove: it reads again if needed, lets the caller merge what it finds and moves
 * bad content away. Failures end in fail, which logs a lasting condition once and remembers the
 * error, and succeed clears both.
 */
#include "core/support/StoredDocument.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/support/TovikLog.h"

namespace tovik::JSONFile {
namespace {

std::string reason(int code) { return std::generic_category().message(code); }

}  // namespace

Log errorLog() {
  return [](const std::string& message) { TovikLog::shared().error(message); };
}

StoredDocument::StoredDocument(Path file, const Clock& clock, Log log)
    : file_(std::move(file)), clock_(clock), log_(std::move(log)) {}

std::optional<Json> StoredDocument::load() { return take(readDocument(file_)); }

// Sorts a read by whether the file's state is now known. A good, missing or undecodable file
// settles it; a failed read or something that is not a regular file leaves it unsettled, so that a
// later prepareWrite reads again.
std::optional<Json> StoredDocument::take(Document document) {
  switch (document.status) {
    case ReadStatus::ok:
    case ReadStatus::missing:
    case ReadStatus::unreadable:
      settled_ = true;
      // Only the conditions about reading end here; a logged write failure stays noted, since a
      // good read does not show that saving works again.
      if (logged_ == Condition::readFailed || logged_ == Condition::notAFile) logged_.reset();
      // Nothing is moved yet: the file stays in place until prepareWrite.
      if (document.status == ReadStatus::unreadable) setAsidePending_ = true;
      if (document.status == ReadStatus::ok) return std::move(document.value);
      return std::nullopt;
    case ReadStatus::readFailed:
    case ReadStatus::notAFile:
      settled_ = false;
      unsettledBy_ = document.status;
      readError_ = document.error;
      // Logged now, at the first read, and not again while it lasts.
      {
        // currentRefusal builds its text from the fields set just above, so they have to be
        // assigned first.
        Refusal refusal = currentRefusal();
        note(refusal.condition, refusal.line);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

void StoredDocument::note(Condition condition, const std::string& line) {
  // Logs only when the condition changes: three failed saves in a row give one line, and a fourth
  // after a successful save gives another, because succeed resets logged_.
  if (logged_ != condition && log_) log_("Store: " + file_.string() + " " + line);
  logged_ = condition;
}

SaveFailure StoredDocument::fail(Condition condition, Error error, const std::string& line) {
  note(condition, line);
  lastFailure_ = std::move(error);
  return lastFailure_;
}

SaveFailure StoredDocument::succeed() {
  logged_.reset();
  lastFailure_.reset();
  return std::nullopt;
}

StoredDocument::Refusal StoredDocument::currentRefusal() const {
  const std::string kept = ": он оставлен как есть, изменения не сохранены и остаются в памяти.";
  if (!settled_ && unsettledBy_ == ReadStatus::notAFile) {
    return {Condition::notAFile,
            Error("StoredDocument", "notAFile", "На месте файла " + file_.string() + " лежит не обычный файл" + kept),
            "is not a regular file; it is left alone and nothing is saved to it"};
  }
  if (!settled_) {
    return {Condition::readFailed,
            Error("StoredDocument", "fileUnreadable", "Не удалось прочитать файл " + file_.string() + kept),
            "cannot be read (" + reason(readError_) +
                "); it is kept as it is, and nothing is saved to it until it can be read"};
  }
  // With the file settled, the remaining reason to refuse is a failed set-aside; prepareWrite
  // fills setAsideError_ before it asks.
  return {Condition::notSetAside,
          Error("StoredDocument", "originalNotSetAside", "Не удалось отложить повреждённый файл " + file_.string() + kept),
          "holds content that cannot be read and could not be moved aside (" + reason(setAsideError_) +
              "); it is kept as it is, and nothing is saved to it until it can be moved"};
}

SaveFailure StoredDocument::refusal() {
  Refusal refusal = currentRefusal();
  return fail(refusal.condition, std::move(refusal.error), refusal.line);
}

bool StoredDocument::retryRead(const Merge& merge) {
  if (settled_) return true;
  std::optional<Json> found = take(readDocument(file_));
  // merge sees the document only when this retry is what made it readable, so the caller can take
  // in the disk content before a write replaces it. Undecodable content also settles the file but
  // gives nothing to merge.
  if (settled_ && found && merge) merge(*found);
  return settled_;
}

SaveFailure StoredDocument::prepareWrite(const Merge& merge) {
  if (!retryRead(merge)) return refusal();
  if (setAsidePending_) {
    std::optional<Path> moved = setAside(file_, clock_.wallNow());
    // Taken at once, before another call can change errno; it has a meaning only when nothing was
    // moved.
    const int code = errno;
    // Gone meanwhile: nothing left to keep.
    if (!moved && code != ENOENT) {
      // setAsidePending_ stays true on this path, so the next prepareWrite tries the move again.
      setAsideError_ = code;
      return refusal();
    }
    setAsidePending_ = false;
    // The store now starts without what the file held: the user (and a problem report) must
    // be able to find where it went.
    if (moved && log_) {
      // Through a relative link the new name holds "..": the log gives the real place.
      std::error_code error;
      const Path kept = std::filesystem::canonical(*moved, error);
      log_("Store: " + file_.string() + " held content that could not be read; it is kept as " +
           (error ? *moved : kept).string());
    }
  }
  return std::nullopt;
}

SaveFailure StoredDocument::notPrepared() const {
  return Error("StoredDocument", "notPrepared", "Файл " + file_.string() + " не подготовлен к записи.");
}

SaveFailure StoredDocument::write(const Json& document) {
  // Stops before the disk is touched, and leaves logged_ and lastFailure_ as they were.
  if (!mayWrite()) return notPrepared();
  try {
    writeDocument(document, file_);
  } catch (const Error& error) {
    return fail(Condition::writeFailed, error,
                "could not be saved (" + error.description() + "); the changes are kept in memory until a save succeeds");
  } catch (const std::exception& error) {
    return fail(Condition::writeFailed, Error("StoredDocument", "writeFailed", "Не удалось записать файл " + file_.string()),
                std::string("could not be saved (") + error.what() +
                    "); the changes are kept in memory until a save succeeds");
  }
  return succeed();
}

SaveFailure StoredDocument::removeDocumentFile() {
  std::optional<Path> target = linkTarget(file_);
  struct stat info {};
  // Stands when linkTarget gives nothing, which means a loop or too long a chain of links; the
  // branches below replace it with the real errno.
  int code = ELOOP;
  if (target) {
    if (::lstat(target->c_str(), &info) != 0) {
      // A file that is already gone counts as removed.
      if (errno == ENOENT) return succeed();
      code = errno;
    } else if (!S_ISREG(info.st_mode)) {
      // Not a document: nothing of the store's to remove.
      return succeed();
    } else if (::unlink(target->c_str()) == 0 || errno == ENOENT) {
      // ENOENT here means the file vanished between lstat and unlink, which is the wanted result
      // too.
      return succeed();
    } else {
      code = errno;
    }
  }
  return fail(Condition::notRemoved,
              Error::platform("POSIX", code, "Не удалось удалить файл " + file_.string()),
              "could not be removed (" + reason(code) + ")");
}

SaveFailure StoredDocument::remove() {
  if (!mayWrite()) return notPrepared();
  return removeDocumentFile();
}

SaveFailure StoredDocument::discard() {
  // Unlike remove, this does not ask mayWrite: the content is given up, so bad content no longer
  // needs to be moved aside first.
  setAsidePending_ = false;
  SaveFailure failure = removeDocumentFile();
  std::optional<Path> target = linkTarget(file_);
  struct stat left {};
  // Success above does not prove the name is free, since something other than a regular file is
  // left there and still counts as success. Only ENOENT on a second look settles the document;
  // otherwise settled_ keeps its earlier value.
  if (target && ::lstat(target->c_str(), &left) != 0 && errno == ENOENT) {
    settled_ = true;
    if (logged_ == Condition::readFailed || logged_ == Condition::notAFile) logged_.reset();
  }
  return failure;
}

}  // namespace tovik::JSONFile
