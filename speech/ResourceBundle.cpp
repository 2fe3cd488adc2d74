/*
 * Finds the resource folder from the executable's path and reads files from it. `module` feeds the
 * running program's path to `locate` and keeps the answer; `resource` then checks single files
 * inside the folder. Lookups report absence as an empty optional, while `readResourceFile` throws.
 */
#include "speech/ResourceBundle.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>

namespace tovik::speech {

namespace fs = std::filesystem;

const std::optional<ResourceBundle>& ResourceBundle::module() {
  static std::optional<ResourceBundle> bundle;
  static std::once_flag once;
  // A failed search is remembered as well: a bundle installed later is not seen until the process
  // restarts.
  std::call_once(once, [] {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (!error) bundle = locate(executable);
  });
  return bundle;
}

std::optional<ResourceBundle> ResourceBundle::locate(const fs::path& executable) {
  const fs::path folder = executable.parent_path();
  // For /usr/bin/app this tries /usr/share/tovik first, then /usr/bin.
  const fs::path candidates[] = {folder.parent_path() / "share" / "tovik", folder};
  for (const fs::path& candidate : candidates) {
    std::error_code error;
    const fs::path bundle = candidate / folderName;
    // With the error code overload a missing or unreadable candidate counts as false and the
    // search goes on, where the other overload could throw.
    if (fs::is_directory(bundle, error)) return ResourceBundle(bundle);
  }
  return std::nullopt;
}

std::optional<fs::path> ResourceBundle::resource(std::string_view name, std::string_view extension) const {
  const fs::path file = folder_ / (std::string(name) + "." + std::string(extension));
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  return file;
}

std::string readResourceFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // If the failed open left `errno` at 0, ENOENT stands in, so the exception does not carry a code
  // meaning success.
  if (!in) throw std::system_error(errno ? errno : ENOENT, std::generic_category(), file.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::system_error(EIO, std::generic_category(), file.string());
  return bytes;
}

}  // namespace tovik::speech
