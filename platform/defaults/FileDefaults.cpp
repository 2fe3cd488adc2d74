#include "platform/defaults/FileDefaults.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/error/Error.h"
#include "core/support/JSONFile.h"
#include "core/support/TovikPaths.h"

namespace tovik {

FileDefaults::FileDefaults(Path file, const Clock& clock) : file_(std::move(file)), clock_(clock) {
  JSONFile::Document document = JSONFile::readDocument(file_);
  if (document.status == JSONFile::ReadStatus::missing) return;
  if (document.status == JSONFile::ReadStatus::ok && document.value.is_object()) {
    for (auto& [key, value] : document.value.items()) stored_[key] = value;
    return;
  }
  setAsideBeforeWrite_ = true;
}

std::optional<Defaults::Json> FileDefaults::value(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (auto it = stored_.find(key); it != stored_.end()) return it->second;
  if (auto it = fallbacks_.find(key); it != fallbacks_.end()) return it->second;
  return std::nullopt;
}

void FileDefaults::set(const std::string& key, Json value) {
  std::lock_guard lock(mutex_);
  stored_[key] = std::move(value);
  persistLocked();
}

void FileDefaults::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (stored_.erase(key) == 0) return;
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

void FileDefaults::persistLocked() {
  if (setAsideBeforeWrite_) {
    // Only a successful move lets the write go ahead: the unreadable original is never lost.
    if (!JSONFile::setAside(file_, clock_.wallNow())) return;
    setAsideBeforeWrite_ = false;
  }
  try {
    JSONFile::writeDocument(Json(stored_), file_);
  } catch (const std::exception&) {
    // The value stays in memory; the next successful write stores it.
  }
}

namespace DefaultsLocation {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

bool usable(const std::optional<std::string>& value) { return value && !value->empty() && (*value)[0] == '/'; }

Path home(const Environment& environment) {
  if (usable(environment.home)) return *environment.home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
      result->pw_dir[0] == '/') {
    return result->pw_dir;
  }
  return "/";
}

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

Environment Environment::fromProcess() { return {variable("HOME"), variable("XDG_CONFIG_HOME")}; }

Path folder(const Environment& environment) {
  Path base = usable(environment.xdgConfigHome) ? Path(*environment.xdgConfigHome) : home(environment) / ".config";
  return base / Product::name;
}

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
  std::optional<Path> file = DefaultsLocation::domainFile("/", name);
  if (!file) throw Error("DefaultsError", "invalidSuiteName", "Недопустимое имя набора настроек: " + name);
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) {
    throw Error::platform("POSIX", errno, "Не удалось создать временную папку настроек в " + temporaryFolder.string());
  }
  folder_ = Path(buffer.data());
  defaults_ = std::make_unique<FileDefaults>(folder_ / file->filename(), clock);
}

DefaultsSuite::~DefaultsSuite() { remove(); }

void DefaultsSuite::remove() {
  if (removed_) return;
  removed_ = true;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace tovik
