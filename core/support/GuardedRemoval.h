#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "core/support/TovikPaths.h"

namespace tovik::GuardedRemoval {

using Path = std::filesystem::path;

// Every deletion of the program's own files goes through here, so that a broken environment
// or a link planted in one of its folders never turns a clean-up into the loss of other files.
// Nothing is removed when HOME is unset, empty or "/", or when a path is not absolute and
// normal (no "." or ".." parts). Links are removed, never followed; removal errors are dropped
// and whatever could not go stays. Each call gives the number of entries it removed.

// Whether the environment allows any removal: HOME set to a folder other than "/".
bool allowed(const TovikPaths::Environment& environment);

// Removes every entry inside `folder` (folders with their contents), when `folder` is a real
// folder (not a link) named `expectedName`. A folder that cannot be listed counts as empty.
int emptyFolder(const Path& folder, const std::string& expectedName, const TovikPaths::Environment& environment);

// Removes the files and links anywhere under the real folder `root`, walked without following
// links, whose path `matches`.
int removeFiles(const Path& root, const std::function<bool(const Path&)>& matches,
                const TovikPaths::Environment& environment);

// Removes the entry at `path` (a file, a link, or a folder with its contents) when its name is
// `expectedName`.
int removeEntry(const Path& path, const std::string& expectedName, const TovikPaths::Environment& environment);
// The same, telling why an entry stayed: the file system's error, or operation_not_permitted
// when the guard refused it (cleared when nothing stopped the removal).
int removeEntry(const Path& path, const std::string& expectedName, const TovikPaths::Environment& environment,
                std::error_code& why);

}  // namespace tovik::GuardedRemoval
