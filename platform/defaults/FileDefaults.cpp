/*
 * Keeps settings in memory and writes them as one JSON object, with fallbacks that stay out of the
 * file. stored_ is what gets written; while the document is not settled, removedUnread_,
 * setUnread_ and membersUnread_ note what this run removed, replaced whole or changed in part.
 * Once the document can be read, mergeFoundLocked() applies those notes to it, so earlier changes
 * do not wipe out what was on disk. mutex_ guards this state, and the methods ending in Locked
 * expect it held. DefaultsSuite puts such a store in a temporary folder of its own.
 */
#include "platform/defaults/FileDefaults.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/error/Error.h"
#include "core/support/JSONFile.h"
#include "core/support/TovikPaths.h"

namespace tovik {

FileDefaults::FileDefaults(Path file, const Clock& clock, JSONFile::Log log)
    : file_(std::move(file)), clock_(clock), document_(file_, clock, std::move(log)) {
  std::optional<Json> document = document_.load();
  if (!document) return;
  if (!document->is_object()) {
    document_.setAsideBeforeWrite();
    return;
  }
  for (auto& [key, value] : document->items()) stored_[key] = value;
}

JSONFile::StoredDocument::Merge FileDefaults::mergeLocked() {
  return [this](const Json& found) { mergeFoundLocked(found); };
}

void FileDefaults::mergeFoundLocked(const Json& document) {
  if (!document.is_object()) {
    document_.setAsideBeforeWrite();
    // No keys were found to apply the notes to; stored_ goes on as it is.
    removedUnread_.clear();
    setUnread_.clear();
    membersUnread_.clear();
    return;
  }
  // Starts from the document without the keys this run removed, then lays stored_ over it. Found
  // {a: 1, b: 2} with b removed and stored_ {a: 5, c: 3} gives {a: 5, c: 3}.
  Snapshot merged;
  for (auto& [key, value] : document.items()) {
    if (!removedUnread_.count(key)) merged[key] = value;
  }
  const Date now = clock_.wallNow();
  auto keepAside = [&](const std::string& key, const Json& replaced) {
    merged[asideKey(key, "replaced", now, [&](const std::string& name) { return merged.count(name) != 0; })] = replaced;
  };
  for (auto& [key, value] : stored_) {
    auto found = merged.find(key);
    if (auto members = membersUnread_.find(key); members != membersUnread_.end()) {
      // This run changed members of a record it never saw: they go onto the stored record.
      if (found == merged.end()) {
        merged[key] = value;
      } else {
        if (!found->second.is_object()) keepAside(key, found->second);
        // Only the noted members are applied, not the whole value, so members of the found record
        // that this run did not touch remain.
        merged[key] = withMembers(merged[key], members->second);
      }
      continue;
    }
    // A stored record (an object, or one kept as JSON text) that this run replaced whole
    // without seeing it is kept.
    const bool record = found != merged.end() && (found->second.is_object() || found->second.is_string());
    if (record && setUnread_.count(key) && found->second != value) {
      keepAside(key, found->second);
    }
    merged[key] = value;
  }
  stored_ = std::move(merged);
  removedUnread_.clear();
  setUnread_.clear();
  membersUnread_.clear();
}

// A stored value hides a fallback. contains() and persistentDomain() look at stored_ alone, so a
// key can have a value here and still not be contained.
std::optional<Defaults::Json> FileDefaults::value(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (auto it = stored_.find(key); it != stored_.end()) return it->second;
  if (auto it = fallbacks_.find(key); it != fallbacks_.end()) return it->second;
  return std::nullopt;
}

namespace {

// A value JSON cannot hold (text that is not UTF-8) is refused: kept in the domain, it would
// make every later write of the document fail.
bool isWritable(const std::string& key, const Defaults::Json& value) {
  try {
    // The key is dumped along with the value, as bad text in either would fail the write.
    Defaults::Json probe = Defaults::Json::object();
    probe[key] = value;
    (void)probe.dump(-1, ' ', false, Defaults::Json::error_handler_t::strict);
    return true;
  } catch (const Defaults::Json::exception&) {
    return false;
  }
}

}  // namespace

void FileDefaults::set(const std::string& key, Json value) {
  if (!isWritable(key, value)) return;
  std::lock_guard lock(mutex_);
  stored_[key] = std::move(value);
  // The last call wins: a whole value cancels an earlier removal or member change of the same key.
  removedUnread_.erase(key);
  membersUnread_.erase(key);
  if (!document_.isSettled()) setUnread_.insert(key);
  persistLocked();
}

void FileDefaults::setMembers(const std::string& key, const Json& members) {
  if (!isWritable(key, members)) return;
  std::lock_guard lock(mutex_);
  // After set() in this run the whole value is already this run's own, so the members need no note
  // and go into stored_ only.
  if (!document_.isSettled() && !setUnread_.count(key)) {
    // The stored record is unknown: these members are what this run has to give it.
    Json& pending = membersUnread_[key];
    pending = withMembers(pending, members);
    removedUnread_.erase(key);
  }
  // A key without a value starts from an empty object, so no copy is put aside for it.
  Json current = Json::object();
  if (auto it = stored_.find(key); it != stored_.end()) current = it->second;
  if (!current.is_object() && document_.isSettled()) {
    // A stored value that is no record gives way, but is not lost.
    const std::string copy =
        asideKey(key, "replaced", clock_.wallNow(), [&](const std::string& name) { return stored_.count(name) != 0; });
    stored_[copy] = current;
  }
  stored_[key] = withMembers(current, members);
  persistLocked();
}

void FileDefaults::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  bool held = stored_.erase(key) != 0;
  setUnread_.erase(key);
  membersUnread_.erase(key);
  // The unread document may hold the key: the removal waits to be applied to it.
  if (!document_.isSettled()) {
    removedUnread_.insert(key);
  } else if (!held) {
    return;
  }
  persistLocked();
}

Defaults::Snapshot FileDefaults::persistentDomain() const {
  std::lock_guard lock(mutex_);
  return stored_;
}

bool FileDefaults::contains(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return stored_.count(key) != 0;
}

void FileDefaults::registerFallbacks(const Snapshot& fallbacks) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : fallbacks) fallbacks_[key] = value;
}

bool FileDefaults::refresh() {
  std::lock_guard lock(mutex_);
  return document_.retryRead(mergeLocked());
}

std::optional<Error> FileDefaults::saveFailure() const {
  std::lock_guard lock(mutex_);
  return document_.lastFailure();
}

void FileDefaults::persistLocked() {
  // Only a readable (or set-aside) original lets the write go ahead: it is never lost.
  if (document_.prepareWrite(mergeLocked())) return;
  // Built after prepareWrite(), whose merge may have replaced stored_. When that step holds the
  // write back, the changes stay in memory and the next change tries again.
  document_.write(Json(stored_));
}

namespace DefaultsLocation {
namespace {

// These names become file names: without slashes or a leading dot, a domain stays inside its
// folder and is not hidden.
bool isPlainDomainName(const std::string& name) {
  if (name.empty() || name.size() > 200 || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Path folder(const TovikPaths::Environment& environment) { return TovikPaths::configBase(environment) / Product::name; }

std::optional<Path> domainFile(const Path& folder, const std::string& domain) {
  if (!isPlainDomainName(domain)) return std::nullopt;
  if (domain == Product::bundleIdentifier) return folder / "defaults.json";
  return folder / (domain + ".json");
}

}  // namespace DefaultsLocation

std::string DefaultsSuite::qaName(long processId) {
  return std::string(Product::bundleIdentifier) + ".qa-" + std::to_string(processId);
}

DefaultsSuite::DefaultsSuite(const std::string& name, const Path& temporaryFolder, const Clock& clock) {
  std::string pattern = (temporaryFolder / "Tovik-defaults-XXXXXX").string();
  // Only the file name of this path is used. The check comes before mkdtemp, so a bad name leaves
  // no folder behind.
  std::optional<Path> file = DefaultsLocation::domainFile("/", name);
  if (!file) throw Error("DefaultsError", "invalidSuiteName", "Недопустимое имя набора настроек: " + name);
  // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) {
    throw Error::platform("POSIX", errno, "Не удалось создать временную папку настроек в " + temporaryFolder.string());
  }
  folder_ = Path(buffer.data());
  defaults_ = std::make_unique<FileDefaults>(folder_ / file->filename(), clock);
}

DefaultsSuite::~DefaultsSuite() { remove(); }

// May be called by hand before the destructor calls it; the second call does nothing. Errors are
// dropped so that the destructor does not throw.
void DefaultsSuite::remove() {
  if (removed_) return;
  removed_ = true;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace tovik
