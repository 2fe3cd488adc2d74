/*
 * Deletes entries once the environment and the spelling of the path pass a check, and reports the
 * result as a count. The two folder calls also demand a real folder on disk, and gather their
 * candidates before deleting any. A refusal, an empty folder and a failed removal all give 0; the
 * removeEntry overload with an error code tells a refusal from a failure.
 */
#include "core/support/GuardedRemoval.h"

#include <system_error>
#include <vector>

namespace tovik::GuardedRemoval {
namespace fs = std::filesystem;
namespace {

bool acceptable(const Path& path, const TovikPaths::Environment& environment) {
  // A path with ".." is refused even when it is harmless: "/data/../x" normalises to "/x" and so
  // differs from itself.
  if (!allowed(environment) || !path.is_absolute() || path != path.lexically_normal()) return false;
  return path.has_relative_path() && !path.filename().empty();  // never the root, never "dir/"
}

bool isRealFolder(const Path& path) {
  std::error_code error;
  // symlink_status looks at the name itself, so a link to a folder does not pass.
  return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

// remove_all never follows a link: a link inside goes, its target stays.
int removeOne(const Path& path, std::error_code& error) {
  const auto removed = fs::remove_all(path, error);
  if (removed == static_cast<std::uintmax_t>(-1)) return 0;
  // A folder counts as one however much it held; one that could be removed only in part counts as
  // 0.
  return removed > 0 ? 1 : 0;
}

int removeOne(const Path& path) {
  std::error_code ignored;
  return removeOne(path, ignored);
}

}  // namespace

bool allowed(const TovikPaths::Environment& environment) {
  // Normalising first catches other spellings of the root, such as "/tmp/..".
  return environment.home && !environment.home->empty() && fs::path(*environment.home).lexically_normal() != "/";
}

int emptyFolder(const Path& folder, const std::string& expectedName, const TovikPaths::Environment& environment) {
  if (!acceptable(folder, environment) || folder.filename() != expectedName || !isRealFolder(folder)) return 0;
  std::error_code error;
  // Listed before anything goes, since it is unspecified whether an iterator notices changes made
  // to its folder.
  std::vector<Path> entries;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  int removed = 0;
  for (const Path& entry : entries) removed += removeOne(entry);
  return removed;
}

int removeFiles(const Path& root, const std::function<bool(const Path&)>& matches,
                const TovikPaths::Environment& environment) {
  if (!acceptable(root, environment) || !isRealFolder(root)) return 0;
  std::error_code error;
  std::vector<Path> found;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    const fs::file_type type = it->symlink_status(error).type();
    // An error ends the walk, but what was found before it is still removed.
    if (error) break;
    // A link to a folder has the type symlink here, so it is offered to `matches` like a file.
    if (type == fs::file_type::directory) continue;
    if (matches(it->path())) found.push_back(it->path());
  }
  int removed = 0;
  for (const Path& file : found) {
    std::error_code ignored;
    if (fs::remove(file, ignored)) ++removed;
  }
  return removed;
}

int removeEntry(const Path& path, const std::string& expectedName, const TovikPaths::Environment& environment) {
  std::error_code ignored;
  return removeEntry(path, expectedName, environment, ignored);
}

int removeEntry(const Path& path, const std::string& expectedName, const TovikPaths::Environment& environment,
                std::error_code& why) {
  why.clear();
  if (!acceptable(path, environment) || path.filename() != expectedName) {
    why = std::make_error_code(std::errc::operation_not_permitted);
    return 0;
  }
  // An entry that does not exist gives 0 with `why` still clear.
  return removeOne(path, why);
}

}  // namespace tovik::GuardedRemoval
