#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/support/IsoDate.h"

namespace tovik {

// The one reader and atomic writer of the program's JSON documents. Values convert through
// nlohmann's to_json/from_json (see JsonCoding for the strict key readers and the date form).
//
// A write goes to a hidden temporary file "." + name + "." + UUID + ".tmp" in the target's
// folder, which is flushed to disk, renamed over the target and followed by a flush of the
// folder, so a crash or a power cut leaves either the old or the new document. The document's
// own folder ends with 0700 (unless it is a link or not ours), documents with 0600. Temporary
// files of the same document left by a writer that died are removed by the next write. Writers
// in one folder take a shared lock on it, and the removal of leftovers runs only under an
// exclusive one, so a live writer's temporary file is never taken away.
//
// A document whose name is a symbolic link (users keep configuration in linked dotfile
// folders) is written, set aside and removed where the link leads: the target is replaced in
// its own folder and the link stays.
namespace JSONFile {

using Json = nlohmann::json;
using Path = std::filesystem::path;

// Far above what any store's retention lets its document grow to; a larger file is not read
// (it is set aside like an undecodable one) and a larger document is not written.
inline constexpr std::uintmax_t maxDocumentBytes = 16 * 1024 * 1024;

enum class ReadStatus {
  ok,
  missing,     // no such file (or a folder on the way is not a folder)
  unreadable,  // read whole but not JSON, or larger than the limit (left unread): bad content
  readFailed,  // could not be opened or read (descriptors, permissions, I/O, memory): the
               // document may be intact and must be neither set aside nor replaced
  notAFile,    // a FIFO, device, socket, folder or a link to one: never opened
};

struct Document {
  ReadStatus status = ReadStatus::missing;
  Json value;     // meaningful when status is ok
  int error = 0;  // the errno of readFailed
};

// The bytes of one file, read whole.
struct Bytes {
  ReadStatus status = ReadStatus::missing;  // unreadable only for a file over the limit
  std::string bytes;                        // meaningful when status is ok
  int error = 0;                            // the errno of readFailed
};

// Reads one file without blocking, under the same rules as readDocument (which parses what
// this reads): anything but a regular file is refused unopened, a larger file is not read.
Bytes readBytes(const Path& file, std::uintmax_t maxBytes = maxDocumentBytes);

// Reads and parses one file without blocking: anything but a regular file (or a link to one)
// is refused unopened, and a file larger than `maxBytes` is not read.
Document readDocument(const Path& file, std::uintmax_t maxBytes = maxDocumentBytes);

// Writes a document as pretty-printed JSON with sorted keys. Throws the first failure that
// stops the write (folder creation, encoding, a document over the size limit, a link loop,
// writing the temporary file, the replacement); after a failure the target is unchanged and no
// temporary file of this write remains. Only the document's own folder is created: a link
// into a missing folder fails.
void writeDocument(const Json& document, const Path& file);

// What the name `file` stands for: the name itself, or where a symbolic link there leads
// (through any further links; a relative link counts from the link's folder). The end need
// not exist. Absent for a loop or a chain of more than 40 links.
std::optional<Path> linkTarget(const Path& file);

// Moves an unreadable document aside to "<name>.corrupt-<UTC stamp>" (with "-2", "-3", …
// when that name is taken) beside it, with permissions 0600, so that a store that starts
// empty does not later overwrite what may still be recovered. Only a regular file is moved;
// through a link, the target, beside itself. Gives the new path, or absent when nothing was
// moved (the file then stays where it was, and errno says why: EINVAL for anything but a
// regular file).
std::optional<Path> setAside(const Path& file, Date now);

// Removes a regular file at `file`; through a link to one, the target (the link stays, and the
// next write puts a document where it leads). Anything else there is left alone. True when
// something was removed.
bool removeDocument(const Path& file);

// The temporary name for one write of `file`; exposed for tests.
std::string temporaryName(const Path& file);

// The value stored in `file`, or absent on any failure: missing file, unreadable bytes, JSON
// of the wrong shape, a bad date.
template <class T>
std::optional<T> read(const Path& file) {
  Document document = readDocument(file);
  if (document.status != ReadStatus::ok) return std::nullopt;
  try {
    return document.value.get<T>();
  } catch (...) {
    return std::nullopt;
  }
}

// Like read, but a file that was read and cannot be turned into a T (bad content, or over the
// size limit) is first set aside. A file that could not be read, or is not a regular file,
// stays where it is.
template <class T>
std::optional<T> readOrSetAside(const Path& file, Date now) {
  Document document = readDocument(file);
  if (document.status != ReadStatus::ok && document.status != ReadStatus::unreadable) return std::nullopt;
  if (document.status == ReadStatus::ok) {
    try {
      return document.value.get<T>();
    } catch (...) {
    }
  }
  setAside(file, now);
  return std::nullopt;
}

template <class T>
void write(const T& value, const Path& file) {
  Json document = value;
  writeDocument(document, file);
}

}  // namespace JSONFile
}  // namespace tovik
