/*
 * Manages the folders of installed Whisper models: finds and checks them, deletes them and imports
 * local copies. An id such as owner/name maps to a folder of that path under rootDirectory, and a
 * folder without the marker file does not count as installed. Most queries go by names and sizes,
 * which is quick; comparing contents is a separate step. Deleting, importing and recording a check
 * hold the ModelLock of the id while they change its folder, and ids are tested for safety before
 * a path is built from them.
 */
#include "speech/models/MLXWhisperModelManager.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <system_error>

#include "core/async/Clock.h"
#include "core/support/JSONFile.h"
#include "core/support/TovikPaths.h"
#include "core/support/Uuid.h"
#include "speech/models/MLXWhisperModelError.h"
#include "speech/models/ModelFiles.h"
#include "speech/models/ModelLocks.h"

namespace tovik {

namespace fs = std::filesystem;

namespace {

// Does not follow links, so a dangling link counts as present. A path that cannot be examined
// counts as absent.
bool present(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

std::string markerTime(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Swaps two existing folders, in one step where the file system can, so that the installed
// name is never missing; `staging` then holds the replaced model.
void exchange(const fs::path& staging, const fs::path& installed) {
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0) return;
  // These two codes mean that the file system or the kernel lacks the exchange, so the renames
  // below take over. With other errors nothing has moved yet.
  if (errno != EINVAL && errno != ENOSYS) {
    throw std::system_error(errno, std::generic_category(), "rename " + staging.string());
  }
  // Three renames reach the same end state: the new model is installed and the replaced one lies
  // under the staging name, where the caller deletes it.
  const fs::path aside = staging.string() + ".old";
  fs::rename(installed, aside);
  fs::rename(staging, installed);
  fs::rename(aside, staging);
}

}  // namespace

const std::vector<std::string>& MLXWhisperModelManager::requiredFileNames() {
  static const std::vector<std::string> names{"config.json", "weights.safetensors"};
  return names;
}

fs::path MLXWhisperModelManager::defaultRootDirectory() { return TovikPaths::models() / "mlx-whisper"; }

// Searches the built-in list even when catalogOverride is set; entry() searches the list in
// effect.
std::optional<MLXWhisperModelInfo> MLXWhisperModelManager::info(const std::string& id) {
  return ModelCatalog::find(ModelCatalog::builtIn(), id);
}

const std::vector<MLXWhisperModelInfo>& MLXWhisperModelManager::catalog() const {
  return catalogOverride.empty() ? ModelCatalog::builtIn() : catalogOverride;
}

std::optional<MLXWhisperModelInfo> MLXWhisperModelManager::entry(const std::string& id) const {
  return ModelCatalog::find(catalog(), id);
}

Clock& MLXWhisperModelManager::effectiveClock() const { return clock ? *clock : Clock::system(); }

std::optional<std::int64_t> MLXWhisperModelManager::freeSpace(const Path& folder) const {
  if (availableSpace) return availableSpace(folder);
  struct statvfs info{};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  // Blocks open to ordinary users times the fragment size, so 1000 blocks of 4096 give 4096000
  // bytes. Both are widened before the product. A failed query answers nullopt, which means
  // unknown, not full.
  return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

// Appends the id part by part: for "owner/name" the first round takes "owner" and sets start to 6,
// the second takes "name" and sets it to 11, past the size of 10. Empty parts are skipped, so a
// leading slash cannot make an absolute path that replaces the root. A part ".." is not caught
// here; the callers in this class test isSafeModelID first.
fs::path MLXWhisperModelManager::directory(const std::string& id) const {
  fs::path folder = rootDirectory;
  std::size_t start = 0;
  while (start <= id.size()) {
    const std::size_t slash = std::min(id.find('/', start), id.size());
    if (slash > start) folder /= id.substr(start, slash - start);
    start = slash + 1;
  }
  return folder;
}

// A model in the catalogue needs each listed file at its exact size; a missing file has no size
// and so does not match. An id outside the catalogue has no sizes to compare, so the presence of
// the two required files is enough. Contents are not read.
bool MLXWhisperModelManager::isInstalled(const std::string& id) const {
  if (!ModelCatalog::isSafeModelID(id)) return false;
  const fs::path folder = directory(id);
  if (!present(folder / markerFileName)) return false;
  if (auto model = entry(id)) {
    return std::all_of(model->files.begin(), model->files.end(), [&](const MLXWhisperModelFile& file) {
      return ModelCatalog::isSafeComponent(file.name) && ModelFiles::fileSize(folder / file.name) == file.size;
    });
  }
  return std::all_of(requiredFileNames().begin(), requiredFileNames().end(),
                     [&](const std::string& name) { return present(folder / name); });
}

// Names the first file that exists with a size other than the catalogue's. Missing files are not
// reported, and an id without a catalogue entry or marker gives nullopt.
std::optional<std::string> MLXWhisperModelManager::resizedFile(const std::string& id) const {
  if (!ModelCatalog::isSafeModelID(id)) return std::nullopt;
  const fs::path folder = directory(id);
  const std::optional<MLXWhisperModelInfo> model = entry(id);
  if (!model || !present(folder / markerFileName)) return std::nullopt;
  for (const MLXWhisperModelFile& file : model->files) {
    if (!ModelCatalog::isSafeComponent(file.name)) continue;
    const std::optional<std::int64_t> size = ModelFiles::fileSize(folder / file.name);
    if (size && *size != file.size) return file.name;
  }
  return std::nullopt;
}

// Wider than isInstalled: a marked model whose weights file was cut short is not installed but
// still counts here. If a file is missing and the rest have the right size, both answer false.
bool MLXWhisperModelManager::hasInstall(const std::string& id) const {
  return isInstalled(id) || resizedFile(id).has_value();
}

std::vector<ModelIntegrity::Unchecked> MLXWhisperModelManager::uncheckedFiles(const std::string& id) const {
  if (!ModelCatalog::isSafeModelID(id)) return {};
  return ModelIntegrity::uncheckedFiles(directory(id));
}

std::optional<std::string> MLXWhisperModelManager::changedFile(const std::string& id,
                                                               const std::vector<ModelIntegrity::Unchecked>& files,
                                                               std::stop_token stop) const {
  if (!ModelCatalog::isSafeModelID(id)) return std::nullopt;
  const fs::path folder = directory(id);
  // Hashing can take long, so it runs before the lock is taken.
  if (std::optional<std::string> changed = ModelIntegrity::firstChanged(folder, files, std::move(stop))) return changed;
  std::vector<std::pair<std::string, ModelIntegrity::FileIdentity>> checked;
  // Records the identities the caller passed in; they are not read again after the hashing.
  for (const ModelIntegrity::Unchecked& file : files) checked.emplace_back(file.name, file.identity);
  ModelLock lock(id);
  try {
    // The marker is looked for again under the lock, since the model may have been removed during
    // the hashing.
    if (present(folder / markerFileName)) ModelIntegrity::record(folder, checked);
  } catch (const std::exception&) {
    // Not recorded (a folder that cannot be written): the files are hashed again next time.
  }
  return std::nullopt;
}

std::int64_t MLXWhisperModelManager::sizeOnDisk(const std::string& id) const {
  if (!ModelCatalog::isSafeModelID(id)) return 0;
  return ModelFiles::directorySize(directory(id));
}

std::vector<InstalledMLXWhisperModel> MLXWhisperModelManager::installedModels() const {
  std::vector<InstalledMLXWhisperModel> models;
  std::error_code error;
  // A root that does not exist leaves `error` set and gives an empty list. An error on the way
  // ends the walk and keeps the models found so far.
  for (fs::directory_iterator owners(rootDirectory, error), end; !error && owners != end; owners.increment(error)) {
    std::error_code ignored;
    if (!owners->is_directory(ignored)) continue;
    // Kept apart from `error`, so an owner folder that cannot be read does not end the outer walk.
    std::error_code childError;
    for (fs::directory_iterator child(owners->path(), childError); !childError && child != end;
         child.increment(childError)) {
      const std::string id = owners->path().filename().string() + "/" + child->path().filename().string();
      if (isInstalled(id)) models.push_back({id, child->path(), ModelFiles::directorySize(child->path())});
    }
  }
  // Directory order is unspecified; sorting by id makes the result stable.
  std::sort(models.begin(), models.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return models;
}

void MLXWhisperModelManager::remove(const std::string& id) const {
  if (!ModelCatalog::isSafeModelID(id)) throw MLXWhisperModelError::unsafePath(id);
  ModelLock lock(id);
  const fs::path folder = directory(id);
  if (!present(folder)) throw MLXWhisperModelError::notInstalled(id);
  fs::remove_all(folder);
  std::error_code ignored;
  // The owner folder goes too once its last model is gone. Failures are ignored here because the
  // model itself is already deleted.
  if (fs::is_empty(folder.parent_path(), ignored) && !ignored) fs::remove(folder.parent_path(), ignored);
}

fs::path MLXWhisperModelManager::importSnapshot(const Path& from, const std::string& id) const {
  if (!ModelCatalog::isSafeModelID(id)) throw MLXWhisperModelError::unsafePath(id);
  ModelLock lock(id);
  const fs::path folder = directory(id);
  const fs::path owner = folder.parent_path();
  fs::create_directories(owner);
  // Everything is copied into a hidden sibling first; the installed model is replaced only
  // once the copy and its marker are complete, so a failed import loses nothing.
  const std::string unique = Uuid::random().toString();
  // Being in the owner folder keeps staging on the file system of the target, which rename needs;
  // the random part keeps imports from sharing a folder.
  const fs::path staging = owner / ("." + folder.filename().string() + ".import-" + unique);
  fs::create_directory(staging);
  try {
    std::vector<std::string> copied;
    for (const std::string& name : requiredFileNames()) {
      const fs::path source = from / name;
      if (!present(source)) continue;
      // Resolves links, so the file's bytes are copied and the import does not depend on the
      // source folder later. A dangling link passes present() but throws here.
      const fs::path resolved = fs::canonical(source);
      fs::copy_file(resolved, ModelFiles::safeTarget(name, staging));
      copied.push_back(name);
    }
    std::sort(copied.begin(), copied.end());
    // Written after the files, because its presence marks a folder as an install. The empty digest
    // map leaves the "sha256" key out.
    writeMarker(staging, id, "local", copied, {{"importedFrom", from.string()}}, {});
    // An exchange needs both names to exist, so a first import is a plain rename.
    if (present(folder)) {
      exchange(staging, folder);
    } else {
      fs::rename(staging, folder);
    }
    // Flushes the owner folder, so that the new name itself reaches the disk.
    ModelFiles::syncFolder(owner);
  } catch (...) {
    std::error_code ignored;
    // The form with an error code does not throw, so the original exception is the one passed on.
    fs::remove_all(staging, ignored);
    throw;
  }
  std::error_code ignored;
  fs::remove_all(staging, ignored);  // after an exchange: the replaced model
  return folder;
}

void MLXWhisperModelManager::writeMarker(const Path& folder, const std::string& id, const std::string& revision,
                                         const std::vector<std::string>& files,
                                         const std::map<std::string, std::string>& extra,
                                         const std::map<std::string, std::string>& digests) const {
  JSONFile::Json marker = {
      {"id", id},
      {"revision", revision},
      {"downloadedAt", markerTime(effectiveClock().wallNow())},
      {"files", files},
  };
  if (!digests.empty()) marker["sha256"] = digests;
  // Added last, so a key in `extra` replaces a standard one of the same name, such as "revision".
  for (const auto& [key, value] : extra) marker[key] = value;
  JSONFile::writeDocument(marker, folder / markerFileName);
}

}  // namespace tovik
