#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/Clock.h"
#include "core/support/JSONFile.h"

namespace tovik::JSONFile {

// Receives the one line a store logs about its document.
using Log = std::function<void(const std::string& message)>;
// Errors of the process-wide log (TovikLog::shared()).
Log errorLog();

// One store's document from the store's first read to its last write: decides whether a
// write or a deletion may go ahead, so that no failure to read ever costs the user the data
// already on disk. Each store owns one and does all its file work through it; it lives where
// its store lives and takes no lock.
//
// - Bad content (read whole but not JSON, or over the size limit, or what the store reports
//   through setAsideBeforeWrite) is moved aside before the first write replaces it.
// - A file that could not be read (descriptors, permissions, I/O) stays where it is and is
//   not replaced: the store works in memory, and before each write the read is tried again.
//   Once it succeeds, the store's Merge folds what this run added into what was read, and
//   the write goes ahead.
// - Anything but a regular file at the path (FIFO, device, folder, a link to one) is never
//   opened, written or removed; it is looked at again before each write, like a failed read.
// While either of the last two lasts, nothing is written and one line is logged.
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

  // Makes way for a write or deletion: retries an unsettled read (handing a document read to
  // `merge`), then sets bad content aside. False while the write must not happen.
  bool prepareWrite(const Merge& merge);

  // Each acts only after prepareWrite allowed it, and swallows failures (stores report none);
  // true when the write or removal happened.
  bool write(const Json& document);
  bool remove();
  // Like write, for a store that reports its failures: the writer's error is thrown.
  bool writeOrThrow(const Json& document);

  // The user asked for the document to go: a regular file at the path (or a link to one) is
  // removed, and nothing is left to set aside or to merge. A path that holds anything else is
  // left alone and stays unsettled.
  void discard();

 private:
  // Handles the status of one read; gives the value of an ok read.
  std::optional<Json> take(Document document);
  bool mayWrite() const { return settled_ && !setAsidePending_; }

  const Path file_;
  const Clock& clock_;
  const Log log_;
  bool settled_ = true;
  bool setAsidePending_ = false;
  // The condition last logged, so that a lasting one is logged once.
  std::optional<ReadStatus> logged_;
};

}  // namespace tovik::JSONFile
