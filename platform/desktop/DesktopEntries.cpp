/*
 * Turns a window class into an application's name by indexing the desktop entries of a list of
 * folders. A lookup first compares the folders' modification times with those of the last read,
 * and rebuilds the three maps when they differ. Reading walks the folders in order of precedence,
 * parses the entry files and fills the maps by id, by StartupWMClass and by the program that Exec
 * starts. The lookup then tries the maps in that order. They are filled first come, first kept, so
 * the folder order and the sorting of files decide which entry wins.
 */
#include "platform/desktop/DesktopEntries.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace tovik::desktop {
namespace fs = std::filesystem;
namespace {

// Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative values, which a plain char can hold for bytes of UTF-8 text.
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Folds an empty value into a missing one, so callers have a single case to test.
std::optional<std::string> present(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// A value's escapes: \s \n \t \r \\.
std::string unescaped(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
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
      // Covers the escaped backslash, and any unknown escape loses its backslash: "\q" becomes
      // "q".
      default: out += next; break;
    }
  }
  return out;
}

// Raw values of one entry file. An empty string stands for a key that is absent or empty.
struct Parsed {
  std::string name;
  std::string startupWMClass;
  std::string exec;
  bool hidden = false;
};

// The program an Exec line starts: its file name, lower-cased ("mousepad" of "mousepad %U",
// "/usr/bin/mousepad" or "env GDK_BACKEND=x11 mousepad"; empty when none), and whether it is
// started plainly, with no arguments but field codes (an application's main entry, not one of
// its settings or actions).
struct ExecProgram {
  std::string name;
  bool plain = false;
};

// Splits the line at unquoted blanks, then skips a leading env with its assignments. For "env A=1
// /opt/app/Run --new" the words are env, A=1, /opt/app/Run and --new; first stops at 2, the name
// is "run", and plain is false because "--new" does not start with "%".
ExecProgram execProgram(const std::string& exec) {
  std::vector<std::string> words;
  std::string word;
  // any records that a quote was seen in the current word, so that an empty quoted argument still
  // counts as a word.
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == '\\' && quoted && i + 1 < exec.size()) {
      // This is the second round of unescaping: parse() has already resolved the escapes of the
      // value itself, and here a backslash inside quotes makes the next character literal, a quote
      // included.
      word += exec[++i];
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any || !word.empty()) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
    }
  }
  if (any || !word.empty()) words.push_back(word);
  std::size_t first = 0;
  if (first < words.size() && fs::path(words[first]).filename() == "env") {
    ++first;
    while (first < words.size() && words[first].find('=') != std::string::npos) ++first;
  }
  if (first >= words.size()) return {};
  // With no arguments the range is empty and all_of gives true, so a bare program name counts as
  // plain.
  const bool plain = std::all_of(words.begin() + static_cast<std::ptrdiff_t>(first) + 1, words.end(),
                                 [](const std::string& argument) { return argument.starts_with('%'); });
  return {lowered(fs::path(words[first]).filename().string()), plain};
}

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
      // Another group header ends the reading of keys, so the Name and Exec of an action group
      // cannot replace the entry's own.
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inGroup) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Spaces around "=" are dropped: "Name = Editor" gives the key "Name" and the value "Editor".
    // A translated key such as "Name[de]" stays whole and matches none of the comparisons below.
    std::string key = line.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::size_t start = equals + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    const std::string value = unescaped(line.substr(start));
    if (key == "Name") parsed.name = value;
    if (key == "StartupWMClass") parsed.startupWMClass = value;
    if (key == "Exec") parsed.exec = value;
    if (key == "Hidden") parsed.hidden = value == "true";
  }
  return parsed;
}

// A folder that is missing or cannot be examined gives absent. Absent differs from any time, so a
// folder that appears or vanishes between lookups also counts as a change.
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
  // A relative XDG_DATA_HOME is passed over as if unset, and the home folder is used instead.
  if (const auto own = present(dataHome); own && fs::path(*own).is_absolute()) {
    folders.push_back(fs::path(*own) / "applications");
  } else if (const auto homeFolder = present(home)) {
    folders.push_back(fs::path(*homeFolder) / ".local/share/applications");
  }
  std::istringstream list(present(dataDirs).value_or("/usr/local/share:/usr/share"));
  for (std::string folder; std::getline(list, folder, ':');) {
    // Empty parts, as in "/a::/b", and relative ones are skipped; the order of the rest is the
    // order of precedence.
    if (!folder.empty() && fs::path(folder).is_absolute()) folders.push_back(fs::path(folder) / "applications");
  }
  return folders;
}

DesktopEntries::DesktopEntries(std::vector<fs::path> folders) : folders_(std::move(folders)) {}

void DesktopEntries::refreshIfChanged() {
  std::vector<std::optional<fs::file_time_type>> now;
  now.reserve(folders_.size());
  for (const fs::path& folder : folders_) now.push_back(stamp(folder));
  // read_ forces the first read even when the folder list is empty, where the two empty stamp
  // lists would already be equal.
  if (read_ && now == stamps_) return;
  // These times were taken before the entries are read, so a change that moves a folder's time
  // during the read shows up at the next lookup.
  stamps_ = std::move(now);
  read();
}

// Entry ids are the path below the folder with "/" as "-"; the first folder that has an id
// holds it, hidden or not. Within a folder entries are read in file-name order, so which of two
// entries starting the same program alike is found does not depend on the file system.
void DesktopEntries::read() {
  read_ = true;
  byID_.clear();
  byWMClass_.clear();
  byProgram_.clear();
  for (const fs::path& folder : folders_) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (it->is_regular_file(error) && it->path().extension() == ".desktop") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      // Only the last extension goes: "kde/Konsole.desktop" ends as "kde-konsole", and
      // "org.xfce.mousepad.desktop" as "org.xfce.mousepad".
      std::string id = file.lexically_relative(folder).replace_extension().generic_string();
      std::replace(id.begin(), id.end(), '/', '-');
      id = lowered(id);
      // A taken id skips the file entirely, so an overridden entry adds nothing to the class and
      // program maps either.
      if (byID_.contains(id)) continue;
      const std::optional<Parsed> parsed = parse(file);
      // A file that cannot be opened does not claim its id, which leaves it free for a later
      // folder.
      if (!parsed) continue;
      if (parsed->hidden || parsed->name.empty()) {
        byID_[id] = Entry{};  // hides the same id in later folders
        continue;
      }
      byID_[id] = Entry{parsed->name, parsed->startupWMClass};
      // emplace leaves an existing class alone, so the first entry naming it is kept.
      if (!parsed->startupWMClass.empty()) byWMClass_.emplace(parsed->startupWMClass, parsed->name);
      // The first plain start of a program wins over any other start of it.
      const ExecProgram program = execProgram(parsed->exec);
      if (program.name.empty()) continue;
      // Suppose "office --writer" is read first: it takes the key "office" with plain false. A
      // later "office %U" replaces it, and from then on no other entry can, since the stored one
      // is plain.
      const auto [known, added] = byProgram_.try_emplace(program.name, ProgramEntry{parsed->name, program.plain});
      if (!added && program.plain && !known->second.plain) known->second = ProgramEntry{parsed->name, true};
    }
  }
}

std::optional<std::string> DesktopEntries::applicationName(const std::string& windowClass) {
  if (windowClass.empty()) return std::nullopt;
  refreshIfChanged();
  // An empty name marks an id held by a hidden or nameless entry; the search then goes on by class
  // and program.
  if (const auto entry = byID_.find(lowered(windowClass)); entry != byID_.end() && !entry->second.name.empty()) {
    return entry->second.name;
  }
  // StartupWMClass is compared exactly, unlike the id and the program name, which are stored in
  // lower case.
  if (const auto entry = byWMClass_.find(windowClass); entry != byWMClass_.end()) return entry->second;
  if (const auto entry = byProgram_.find(lowered(windowClass)); entry != byProgram_.end()) return entry->second.name;
  return std::nullopt;
}

}  // namespace tovik::desktop
