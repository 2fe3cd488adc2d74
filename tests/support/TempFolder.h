/*
 * Gives tests a scratch folder and small helpers to write, read and inspect files. TempFolder
 * creates a uniquely named directory under the system's temporary path and owns it until
 * destruction. The free functions take plain paths, so they work outside such a folder too.
 */
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovik::testing {

// A private folder for one test, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovik-test-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable, NUL-terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Creates missing parent folders first and replaces what the file held before.
inline void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Files in `folder` whose names begin with `prefix`.
inline std::vector<std::filesystem::path> filesStartingWith(const std::filesystem::path& folder,
                                                            const std::string& prefix) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  // With the error_code a missing folder gives an empty result; namesIn() throws for one instead.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    // Searching backwards from position 0 can match only at the start of the name.
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
  }
  return found;
}

// The names of everything in `folder`, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The permission bits of a file, or 0xFFFF when it cannot be read.
inline unsigned permissionsOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0xFFFF;
  // Keeps the rwx bits plus setuid, setgid and sticky: mode 0100600 gives 0600. The mask's maximum
  // is 0xFFF, so 0xFFFF cannot be mistaken for real permissions.
  return info.st_mode & 07777;
}

}  // namespace tovik::testing
