/*
 * Gives each file of a catalogue entry the digest its bytes must match, taken from the hub's JSON
 * listing or from the entry itself. For the listing, a file is looked up by its remote name, its
 * size is compared with the catalogue's, and the digest is read from the item found. Both routes
 * keep the order of entry.files, so results pair with files by index, and the first bad file
 * throws instead of shortening the list.
 */
#include "speech/models/HubListing.h"

#include <nlohmann/json.hpp>

#include "speech/models/MLXWhisperModelError.h"
#include "speech/models/ModelURL.h"

namespace tovik::HubListing {

namespace {

using Json = nlohmann::json;

// Items that are not objects or lack a text path or type are passed over, and a folder of the same
// path does not match. The pointer leads into `listing` and is valid as long as that lives.
const Json* findFile(const Json& listing, const std::string& path) {
  for (const Json& item : listing) {
    if (!item.is_object()) continue;
    auto itemPath = item.find("path");
    auto type = item.find("type");
    if (itemPath != item.end() && itemPath->is_string() && *itemPath == path && type != item.end() &&
        type->is_string() && *type == "file") {
      return &item;
    }
  }
  return nullptr;
}

bool hasSize(const Json& object, std::int64_t size) {
  auto found = object.find("size");
  // The type is tested before the value is read: a size given as 1024.0 or as text counts as no
  // match.
  return found != object.end() && found->is_number_integer() && found->get<std::int64_t>() == size;
}

std::string stringField(const Json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

ExpectedDigest expectedFor(const Json& item, const MLXWhisperModelFile& file) {
  if (!hasSize(item, file.size)) throw MLXWhisperModelError::integrityCheckFailed(file.name);
  auto lfs = item.find("lfs");
  // A null lfs is treated like a missing one. An lfs entry that is present but malformed fails the
  // file; it does not fall back to the outer oid.
  if (lfs != item.end() && !lfs->is_null()) {
    const std::string sha = lfs->is_object() ? stringField(*lfs, "oid") : std::string();
    if (!lfs->is_object() || !hasSize(*lfs, file.size) || !ModelCatalog::isLowercaseHex(sha, 64)) {
      throw MLXWhisperModelError::integrityCheckFailed(file.name);
    }
    return {ExpectedDigest::Kind::sha256, sha};
  }
  const std::string blob = stringField(item, "oid");
  if (!ModelCatalog::isLowercaseHex(blob, 40)) throw MLXWhisperModelError::integrityCheckFailed(file.name);
  return {ExpectedDigest::Kind::gitBlobSHA1, blob};
}

}  // namespace

std::string url(const std::string& endpoint, const std::string& id, const std::string& revision) {
  // The id must have the form owner/name: "a/b" gives the segments "a" and "b". Without a slash,
  // both would be the whole id.
  const std::size_t slash = id.find('/');
  return ModelURL::appendingSegments(endpoint,
                                     {"api", "models", id.substr(0, slash), id.substr(slash + 1), "tree", revision});
}

std::vector<ExpectedDigest> parse(std::string_view json, const MLXWhisperModelInfo& entry, const std::string& url) {
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
  // turns into the caller's error.
  const Json listing = Json::parse(json, nullptr, false);
  if (listing.is_discarded() || !listing.is_array()) throw MLXWhisperModelError::invalidResponse(url);
  std::vector<ExpectedDigest> digests;
  for (const MLXWhisperModelFile& file : entry.files) {
    const Json* item = findFile(listing, file.remoteName);
    if (!item) throw MLXWhisperModelError::integrityCheckFailed(file.name);
    digests.push_back(expectedFor(*item, file));
  }
  return digests;
}

std::vector<ExpectedDigest> fromCatalog(const MLXWhisperModelInfo& entry) {
  std::vector<ExpectedDigest> digests;
  for (const MLXWhisperModelFile& file : entry.files) {
    if (!ModelCatalog::isLowercaseHex(file.sha256, 64)) throw MLXWhisperModelError::integrityCheckFailed(file.name);
    digests.push_back({ExpectedDigest::Kind::sha256, file.sha256});
  }
  return digests;
}

}  // namespace tovik::HubListing
