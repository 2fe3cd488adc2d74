#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

// Whether an installed model's files still hold what its install verified. The marker keeps,
// beside each file's digest, the file's identity when its content was last hashed (at the
// install, or at a load since); a file whose identity is the recorded one is taken as intact
// without reading it, so only a file written, replaced or copied since is hashed again.
namespace tovik::ModelIntegrity {

using Path = std::filesystem::path;

// What a write in place, a replacement or a copy of a file changes, as its status tells it. The
// status change time is set by the system on every write, so a write that puts the modification
// time back is seen too.
struct FileIdentity {
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t statusChangedNs = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The file itself (a link is not followed), or none when it cannot be examined.
std::optional<FileIdentity> identityOf(const Path& file);

// A file whose content must be hashed before the model is used again.
struct Unchecked {
  std::string name;
  std::string digest;     // the one the install verified
  FileIdentity identity;  // as it is now
};

// The files of the model in `folder` whose marker records a digest and whose identity is not
// the one recorded (or none is recorded: a marker of an older install). Reads the marker and
// the files' status only. A file without a digest (an imported snapshot) is never listed, nor
// one that is not there; a marker that cannot be read lists nothing.
std::vector<Unchecked> uncheckedFiles(const Path& folder);

// The first listed file whose content no longer has its digest (or cannot be read), or none.
// `stop` ends a digest under way with CancellationError.
std::optional<std::string> firstChanged(const Path& folder, const std::vector<Unchecked>& files, std::stop_token stop);

// Records in the marker of `folder` each file's identity as the one its digest holds for, if the
// file still has it (a file written meanwhile stays unchecked). Throws when the marker cannot
// be read or written.
void record(const Path& folder, const std::vector<std::pair<std::string, FileIdentity>>& files);

}  // namespace tovik::ModelIntegrity
