#pragma once

#include <filesystem>

namespace tovik {

// Packs a folder of files into a ZIP archive. The Linux implementation (libzip) lives in
// platform/archive.
class ArchivePacker {
 public:
  virtual ~ArchivePacker() = default;
  // Every regular file directly inside `folder`, by name, as "<folder's name>/<file name>"
  // (the folder itself as an entry too), into a new archive at `archive` (0600). Throws on
  // failure; a partly written archive does not stay.
  virtual void pack(const std::filesystem::path& folder, const std::filesystem::path& archive) const = 0;
};

}  // namespace tovik
