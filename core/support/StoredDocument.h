#pragma once

#include <cerrno>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/Clock.h"
#include "core/error/Error.h"
#include "core/support/JSONFile.h"

namespace tovik::JSONFile {

// Receives the lines a store logs about its document.
using Log = std::function<void(const std::string& message)>;
// Errors of the process-wide log (TovikLog::shared()).
Log errorLog();

// Why a store's change did not reach its file, absent when it did (or nothing had to be
// written). The change stays in memory, and the next save that can happen stores it.
using SaveFailure = std::optional<Error>;

// One store's document from the store's first read to its last write: decides whether a
// write or a deletion may go ahead, so that no failure to read ever costs the user the data
// already on disk. Each store owns one and does all its file work through it; it lives where
// its store lives and takes no lock.
//
// - Bad content (read whole but not JSON, or over the size limit, or what the store reports
//   through setAsideBeforeWrite) is moved aside before the first write replaces it, and the
//   name it is kept under is logged. While it cannot be moved (a folder the user cannot
//   write), nothing is written.
// - A file that could not be read (descriptors, permissions, I/O) stays where it is and is
//   not replaced: the store works in memory, and before each write the read is tried again.
//   Once it succeeds, the store's Merge folds what this run added into what was read, and
//   the write goes ahead.
// - Anything but a regular file at the path (FIFO, device, folder, a link to one) is never
//   opened, written or removed; it is looked at again before each write, like a failed read.
// - A link to a document is followed: the document is read, set aside, replaced and removed
//   where the link leads, and the link stays.
// Every save that does not happen (one of the conditions above, or a failed write) is reported
// to the store as a SaveFailure, and logged once while the same condition lasts.
class StoredDocument {
 public:
  // Folds the document of a retried read into what the store holds; may call
  // setAsideBeforeWrite() when part of it cannot be decoded.
  using Merge = std::function<void(const Json& found)>;

  StoredDocument(Path file, const Clock& clock, Log log = errorLog());
  StoredDocument(const StoredDocument&) = delete;
  StoredDocument& operator=(const StoredDocument&) = delete;

  const Path& file() const { return file_; }

  // The first read: the JSON of a document read whole, else absent (a missing file, and each
  // of the cases above, handled as described there).
  std::optional<Json> load();

  // The store could not decode the document, or part of it: it is moved aside before the next
  // write or deletion replaces it.
  void setAsideBeforeWrite() { setAsidePending_ = true; }

  // The readable elements of a document that should be a JSON array of T, each decoded on its
  // own; anything left out (the whole document when it is no array) is set aside before the
  // next write.
  template <class T>
  std::vector<T> decodeElements(const Json& document) {
    std::vector<T> decoded;
    if (!document.is_array()) {
      setAsideBeforeWrite();
      return decoded;
    }
    for (const Json& element : document) {
      try {
        decoded.push_back(element.get<T>());
      } catch (const std::exception&) {
        setAsideBeforeWrite();
      }
    }
    return decoded;
  }

  // Whether the document on disk is known: false from a failed read (or a refused path) until
  // a retried read succeeds.
  bool isSettled() const { return settled_; }

  // Retries an unsettled read, handing a document read to `merge`; writes nothing. True once
  // the document is known.
  bool retryRead(const Merge& merge);

  // Makes way for a write or deletion: retries an unsettled read (handing a document read to
  // `merge`), then sets bad content aside. Absent when the write may go ahead; else why not.
  SaveFailure prepareWrite(const Merge& merge);

  // Each acts only after prepareWrite allowed it (else gives a "notPrepared" error, unlogged);
  // absent when the write or removal happened, else the failure (the writer's own error for a
  // failed write).
  SaveFailure write(const Json& document);
  SaveFailure remove();

  // The user asked for the document to go: a regular file at the path (or where a link there
  // leads) is removed, and nothing is left to set aside or to merge. A path that holds anything
  // else is left alone and stays unsettled. Reports a document that could not be removed.
  SaveFailure discard();

  // The failure of the last save, write or removal; absent once one has happened.
  const SaveFailure& lastFailure() const { return lastFailure_; }

 private:
  // What stops a save, each logged once while it lasts.
  enum class Condition { readFailed, notAFile, notSetAside, writeFailed, notRemoved };

  // Handles the status of one read; gives the value of an ok read.
  std::optional<Json> take(Document document);
  bool mayWrite() const { return settled_ && !setAsidePending_; }
  struct Refusal {
    Condition condition;
    Error error;
    std::string line;
  };

  // Logs a condition unless it was the last logged.
  void note(Condition condition, const std::string& line);
  // Records a save that did not happen and logs it unless its condition was the last logged.
  SaveFailure fail(Condition condition, Error error, const std::string& line);
  // Why the write may not go ahead (the document is unsettled, or bad content is still there).
  Refusal currentRefusal() const;
  SaveFailure refusal();
  SaveFailure notPrepared() const;
  SaveFailure succeed();
  // Removes the document the path stands for; absent when none is left.
  SaveFailure removeDocumentFile();

  const Path file_;
  const Clock& clock_;
  const Log log_;
  bool settled_ = true;
  bool setAsidePending_ = false;
  // Why the document is unsettled, and the errno of a failed read.
  ReadStatus unsettledBy_ = ReadStatus::ok;
  int readError_ = 0;
  // The errno of the last failed move aside.
  int setAsideError_ = EINVAL;
  // The condition last logged, so that a lasting one is logged once.
  std::optional<Condition> logged_;
  SaveFailure lastFailure_;
};

}  // namespace tovik::JSONFile
