#pragma once

#include <sys/types.h>

#include <filesystem>

namespace tovik {

// Sets `mode` on `folder` only when it is ours: a real folder at that name (a link to a folder
// is never followed, so a folder the user linked in keeps its own mode) owned by this process's
// user. True when the mode was set.
bool restrictOwnFolder(const std::filesystem::path& folder, mode_t mode = 0700);

}  // namespace tovik
