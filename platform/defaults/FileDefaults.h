#pragma once

#include "core/support/TovikPaths.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/async/Clock.h"
#include "core/settings/Defaults.h"
#include "core/support/StoredDocument.h"

namespace tovik {

// A defaults domain kept as one JSON object document, written whole through JSONFile after
// every change. A value that cannot be written as JSON (text that is not UTF-8, also in the
// key) is refused and changes nothing. A document that exists but is not a JSON object is moved
// aside (never overwritten) before the first write replaces it, and the domain starts empty. A
// document that cannot be read at all stays in place and is not replaced: the domain holds this
// run's values and, once the document reads, applies this run's changes to its keys before
// writing (JSONFile::StoredDocument). A key this run set while unread wins; where it replaces
// a stored record (a JSON object or JSON text) that differs, that record is first kept aside as
// "<key>.replaced-<UTC stamp>", since this run never saw it. Members set with setMembers are
// applied to the stored record instead. A write that cannot happen is logged once and kept
// as saveFailure().
class FileDefaults final : public Defaults {
 public:
  using Path = std::filesystem::path;

  explicit FileDefaults(Path file, const Clock& clock = Clock::system(), JSONFile::Log log = JSONFile::errorLog());

  std::optional<Json> value(const std::string& key) const override;
  void set(const std::string& key, Json value) override;
  void remove(const std::string& key) override;
  Snapshot persistentDomain() const override;
  bool contains(const std::string& key) const override;
  void registerFallbacks(const Snapshot& fallbacks) override;
  bool refresh() override;
  void setMembers(const std::string& key, const Json& members) override;
  std::optional<Error> saveFailure() const override;
  std::string folder() const override { return file_.parent_path().string(); }

  const Path& file() const { return file_; }

 private:
  void persistLocked();
  // Applies this run's changes to the keys of a document read late.
  void mergeFoundLocked(const Json& document);
  JSONFile::StoredDocument::Merge mergeLocked();

  const Path file_;
  const Clock& clock_;
  mutable std::mutex mutex_;
  Snapshot stored_;
  Snapshot fallbacks_;
  // While the document could not be read: the keys removed, the keys set whole, and the
  // members set on each record.
  std::set<std::string> removedUnread_;
  std::set<std::string> setUnread_;
  Snapshot membersUnread_;
  JSONFile::StoredDocument document_;
};

// Where the defaults domains live: $XDG_CONFIG_HOME/Tovik (else ~/.config/Tovik).
namespace DefaultsLocation {

using Path = std::filesystem::path;

Path folder(const TovikPaths::Environment& environment = TovikPaths::Environment::fromProcess());

// The document of a domain in `folder`: "defaults.json" for the application's own domain,
// the domain name plus ".json" for any other. A name that could leave the folder or hide the
// file (empty, a leading dot, a character outside letters, digits, ".", "-" and "_") gives
// absent.
std::optional<Path> domainFile(const Path& folder, const std::string& domain);

}  // namespace DefaultsLocation

// A defaults suite for one process: a private folder made with mkdtemp (mode 0700) in the
// given temporary folder, holding the suite's document. The folder and everything in it go
// away with remove() or when the suite is destroyed.
class DefaultsSuite {
 public:
  using Path = std::filesystem::path;

  // The suite name of a QA run: the bundle identifier plus ".qa-" plus the process id.
  static std::string qaName(long processId);

  // Throws a platform error when the private folder cannot be made, and an argument error
  // for a name that is not a plain domain name.
  DefaultsSuite(const std::string& name, const Path& temporaryFolder, const Clock& clock = Clock::system());
  DefaultsSuite(const DefaultsSuite&) = delete;
  DefaultsSuite& operator=(const DefaultsSuite&) = delete;
  ~DefaultsSuite();

  FileDefaults& defaults() { return *defaults_; }
  const Path& folder() const { return folder_; }
  void remove();

 private:
  Path folder_;
  std::unique_ptr<FileDefaults> defaults_;
  bool removed_ = false;
};

}  // namespace tovik
