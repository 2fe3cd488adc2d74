#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "speech/models/ModelCatalog.h"

namespace tovik {

// What one model file's bytes must hash to. The hub publishes a SHA-256 for files kept in
// large-file storage and only the git blob id (SHA-1 over "blob <size>\0" + bytes) for small
// ones.
struct ExpectedDigest {
  enum class Kind { sha256, gitBlobSHA1 };
  Kind kind = Kind::sha256;
  std::string hex;
  bool operator==(const ExpectedDigest&) const = default;
};

namespace HubListing {

// The URL of the hub's file listing of a pinned revision.
std::string url(const std::string& endpoint, const std::string& id, const std::string& revision);

// The expected digest of every file of `entry`, in its order, from the listing's JSON fetched
// from `url`. Fails closed: a listing that is not JSON or not a list is the server's wrong
// answer (MLXWhisperModelError::invalidResponse with `url`); a file it lacks, one whose size is
// not the catalogue's or whose digest is malformed fails that file's check
// (integrityCheckFailed, named after the file).
std::vector<ExpectedDigest> parse(std::string_view json, const MLXWhisperModelInfo& entry, const std::string& url);

// The digests an entry carries itself; a missing or malformed one fails that file.
std::vector<ExpectedDigest> fromCatalog(const MLXWhisperModelInfo& entry);

}  // namespace HubListing
}  // namespace tovik
