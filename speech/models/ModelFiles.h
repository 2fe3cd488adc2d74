#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace tovik::ModelFiles {

using Path = std::filesystem::path;

// Size of the item itself (a symbolic link is not followed), or none.
std::optional<std::int64_t> fileSize(const Path& file);
// Bytes of the regular files below a folder (links not followed); 0 when it cannot be listed.
std::int64_t directorySize(const Path& folder);
// `folder`/`name` after checking that the name is one safe component that stays in the
// folder; throws MLXWhisperModelError::unsafePath(name).
Path safeTarget(const std::string& name, const Path& folder);

// Lowercase hexadecimal digests over 8 MiB reads; throw std::system_error when the file
// cannot be opened or read.
std::string sha256(const Path& file);
// The same, asking `stop` before each read; a stop ends it with CancellationError.
std::string sha256(const Path& file, std::stop_token stop);
// The git blob id: SHA-1 of "blob <size>\0" followed by the bytes.
std::string gitBlobSHA1(const Path& file);

// fsync of a folder, so that a rename inside it is on disk; throws std::system_error.
void syncFolder(const Path& folder);

}  // namespace tovik::ModelFiles
