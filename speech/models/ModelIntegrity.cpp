/*
 * Saves hashing large model files before each use by remembering, in the model's marker, the file
 * status under which their content was last verified. Files whose status now differs are listed
 * with the install's digest, hashed against it, and their new status is recorded for the next
 * time. The status travels with the listed file from before the hash, so a change made during
 * hashing is still noticed when it is recorded.
 */
#include "speech/models/ModelIntegrity.h"

#include <sys/stat.h>

#include <stdexcept>
#include <system_error>

#include "core/support/JSONFile.h"
#include "speech/models/MLXWhisperModelManager.h"
#include "speech/models/ModelCatalog.h"
#include "speech/models/ModelFiles.h"

namespace tovik::ModelIntegrity {

namespace {

constexpr const char* kChecked = "checked";

Path markerOf(const Path& folder) { return folder / MLXWhisperModelManager::markerFileName; }

// The keys must match those fromJson asks for; if one is missing or not an integer, the stored
// identity is ignored and the file is hashed again.
JSONFile::Json toJson(const FileIdentity& identity) {
  return {{"size", identity.size}, {"modifiedNs", identity.modifiedNs}, {"statusChangedNs", identity.statusChangedNs},
          {"inode", identity.inode}, {"device", identity.device}};
}

std::optional<FileIdentity> fromJson(const JSONFile::Json& json) {
  if (!json.is_object()) return std::nullopt;
  for (const char* key : {"size", "modifiedNs", "statusChangedNs", "inode", "device"}) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number_integer()) return std::nullopt;
  }
  return FileIdentity{json["size"].get<std::int64_t>(), json["modifiedNs"].get<std::int64_t>(),
                      json["statusChangedNs"].get<std::int64_t>(), json["inode"].get<std::uint64_t>(),
                      json["device"].get<std::uint64_t>()};
}

}  // namespace

std::optional<FileIdentity> identityOf(const Path& file) {
  struct stat info{};
  if (::lstat(file.c_str(), &info) != 0) return std::nullopt;
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
  const auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  // The status-change time catches a rewrite whose modification time was set back, since ordinary
  // calls cannot set it to a chosen value. Inode and device catch a file put in place of another.
  return FileIdentity{static_cast<std::int64_t>(info.st_size), ns(info.st_mtim), ns(info.st_ctim),
                      static_cast<std::uint64_t>(info.st_ino), static_cast<std::uint64_t>(info.st_dev)};
}

std::vector<Unchecked> uncheckedFiles(const Path& folder) {
  const JSONFile::Document marker = JSONFile::readDocument(markerOf(folder));
  // An empty result can also mean that there is no readable marker or no digests to compare with,
  // not only that every file was checked.
  if (marker.status != JSONFile::ReadStatus::ok || !marker.value.is_object()) return {};
  const auto digests = marker.value.find("sha256");
  if (digests == marker.value.end() || !digests->is_object()) return {};
  const auto checked = marker.value.find(kChecked);
  std::vector<Unchecked> files;
  for (const auto& [name, digest] : digests->items()) {
    // The name comes from the marker and is about to be joined to the folder, so one that could
    // lead elsewhere is passed over.
    if (!digest.is_string() || !ModelCatalog::isSafeComponent(name)) continue;
    const std::optional<FileIdentity> now = identityOf(folder / name);
    if (!now) continue;
    std::optional<FileIdentity> recorded;
    if (checked != marker.value.end() && checked->is_object() && checked->contains(name)) {
      recorded = fromJson((*checked)[name]);
    }
    // Without a usable record `recorded` is empty, which never equals `now`, so the file is
    // listed.
    if (recorded != now) files.push_back({name, digest.get<std::string>(), *now});
  }
  return files;
}

std::optional<std::string> firstChanged(const Path& folder, const std::vector<Unchecked>& files, std::stop_token stop) {
  for (const Unchecked& file : files) {
    try {
      if (ModelFiles::sha256(folder / file.name, stop) != file.digest) return file.name;
    } catch (const std::system_error&) {
      // A file that cannot be opened or read counts as changed. A requested stop is no such error
      // and leaves as CancellationError.
      return file.name;
    }
  }
  return std::nullopt;
}

void record(const Path& folder, const std::vector<std::pair<std::string, FileIdentity>>& files) {
  JSONFile::Document marker = JSONFile::readDocument(markerOf(folder));
  // Throws instead of starting a new marker, which would lack the install's digests.
  if (marker.status != JSONFile::ReadStatus::ok || !marker.value.is_object()) {
    throw std::runtime_error("the model's marker cannot be read: " + markerOf(folder).string());
  }
  JSONFile::Json& checked = marker.value[kChecked];
  if (!checked.is_object()) checked = JSONFile::Json::object();
  bool changed = false;
  for (const auto& [name, identity] : files) {
    // The file has changed since this identity was taken, so the verified content may be gone; its
    // old record stays and the next check lists it again.
    if (identityOf(folder / name) != identity) continue;
    checked[name] = toJson(identity);
    changed = true;
  }
  // Writes the whole document back, so the digests and the records of other files are kept; with
  // nothing new the marker is left alone.
  if (changed) JSONFile::writeDocument(marker.value, markerOf(folder));
}

}  // namespace tovik::ModelIntegrity
