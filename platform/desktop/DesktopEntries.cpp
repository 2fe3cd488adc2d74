#include "platform/desktop/DesktopEntries.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tovik::desktop {
namespace fs = std::filesystem;
namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::optional<std::string> present(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// A value's escapes: \s \n \t \r \\.
std::string unescaped(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[++i];
    switch (next) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: out += next; break;
    }
  }
  return out;
}

struct Parsed {
  std::string name;
  std::string startupWMClass;
  bool hidden = false;
};

// The keys of the [Desktop Entry] group that a lookup needs.
std::optional<Parsed> parse(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  Parsed parsed;
  bool inGroup = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inGroup) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::size_t start = equals + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    const std::string value = unescaped(line.substr(start));
    if (key == "Name") parsed.name = value;
    if (key == "StartupWMClass") parsed.startupWMClass = value;
    if (key == "Hidden") parsed.hidden = value == "true";
  }
  return parsed;
}

std::optional<fs::file_time_type> stamp(const fs::path& folder) {
  std::error_code error;
  const auto time = fs::last_write_time(folder, error);
  if (error) return std::nullopt;
  return time;
}

}  // namespace

std::vector<fs::path> DesktopEntries::applicationFolders() {
  const auto variable = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  };
  return applicationFolders(variable("HOME"), variable("XDG_DATA_HOME"), variable("XDG_DATA_DIRS"));
}

std::vector<fs::path> DesktopEntries::applicationFolders(const std::optional<std::string>& home,
                                                         const std::optional<std::string>& dataHome,
                                                         const std::optional<std::string>& dataDirs) {
  std::vector<fs::path> folders;
  if (const auto own = present(dataHome); own && fs::path(*own).is_absolute()) {
    folders.push_back(fs::path(*own) / "applications");
  } else if (const auto homeFolder = present(home)) {
    folders.push_back(fs::path(*homeFolder) / ".local/share/applications");
  }
  std::istringstream list(present(dataDirs).value_or("/usr/local/share:/usr/share"));
  for (std::string folder; std::getline(list, folder, ':');) {
    if (!folder.empty() && fs::path(folder).is_absolute()) folders.push_back(fs::path(folder) / "applications");
  }
  return folders;
}

DesktopEntries::DesktopEntries(std::vector<fs::path> folders) : folders_(std::move(folders)) {}

void DesktopEntries::refreshIfChanged() {
  std::vector<std::optional<fs::file_time_type>> now;
  now.reserve(folders_.size());
  for (const fs::path& folder : folders_) now.push_back(stamp(folder));
  if (read_ && now == stamps_) return;
  stamps_ = std::move(now);
  read();
}

// Entry ids are the path below the folder with "/" as "-"; the first folder that has an id
// holds it, hidden or not.
void DesktopEntries::read() {
  read_ = true;
  byID_.clear();
  byWMClass_.clear();
  for (const fs::path& folder : folders_) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (!it->is_regular_file(error) || it->path().extension() != ".desktop") continue;
      std::string id = it->path().lexically_relative(folder).replace_extension().generic_string();
      std::replace(id.begin(), id.end(), '/', '-');
      id = lowered(id);
      if (byID_.contains(id)) continue;
      const std::optional<Parsed> parsed = parse(it->path());
      if (!parsed) continue;
      if (parsed->hidden || parsed->name.empty()) {
        byID_[id] = Entry{};  // hides the same id in later folders
        continue;
      }
      byID_[id] = Entry{parsed->name, parsed->startupWMClass};
      if (!parsed->startupWMClass.empty()) byWMClass_.emplace(parsed->startupWMClass, parsed->name);
    }
  }
}

std::optional<std::string> DesktopEntries::applicationName(const std::string& windowClass) {
  if (windowClass.empty()) return std::nullopt;
  refreshIfChanged();
  if (const auto entry = byID_.find(lowered(windowClass)); entry != byID_.end() && !entry->second.name.empty()) {
    return entry->second.name;
  }
  if (const auto entry = byWMClass_.find(windowClass); entry != byWMClass_.end()) return entry->second;
  return std::nullopt;
}

}  // namespace tovik::desktop
