/*
 * Keeps the autostart entry that launches the program at login. Registering builds the entry text
 * with a quoted Exec value and swaps it in through a temporary file; status reads the same path
 * back and looks for a Hidden key, so the file itself is the only record of the setting. Entries
 * under the old name are moved or removed separately, by a call that reports its outcome as text
 * instead of throwing.
 */
#include "app/periphery/XdgLoginItem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/support/JSONFile.h"

namespace tovik::app {
namespace fs = std::filesystem;
namespace {

// Reads errno at the moment of the call, so nothing that could change errno may run between the
// failed system call and this.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// write may accept only part of the text, so the loop resumes at the first unwritten byte; a call
// interrupted by a signal is simply repeated.
void writeAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("write");
    written += static_cast<std::size_t>(n);
  }
}

// The file replaced whole: a temporary file beside it, synced, renamed over it, the folder
// synced. A failure leaves the old file and no temporary one.
void replaceFile(const fs::path& file, const std::string& text) {
  // The temporary file must share the target's folder, because rename cannot cross file systems.
  // For tovik.desktop the pattern is ".tovik.desktop.XXXXXX", and mkostemp writes the chosen name
  // back into it, which the later unlink and rename rely on.
  std::string pattern = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) fail("mkostemp");
  try {
    writeAll(fd, text);
    // mkostemp creates the file readable by its owner only; the finished entry gets ordinary file
    // permissions before it becomes visible under its real name.
    if (::fchmod(fd, 0644) != 0) fail("fchmod");
    // The contents must reach the disk before the rename, or a power loss could leave the new name
    // on an empty file.
    if (::fsync(fd) != 0) fail("fsync");
    if (::close(fd) != 0) {
      ::unlink(pattern.c_str());
      fail("close");
    }
  } catch (...) {
    ::close(fd);
    ::unlink(pattern.c_str());
    throw;
  }
  if (::rename(pattern.c_str(), file.c_str()) != 0) {
    // unlink may overwrite errno, so the rename's error is kept and put back for fail.
    const int error = errno;
    ::unlink(pattern.c_str());
    errno = error;
    fail("rename");
  }
  // Makes the rename itself durable. By now the new entry is in place, so a failure here is
  // ignored.
  const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

std::string trimmed(std::string text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && space(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && space(text[start])) ++start;
  return text.substr(start);
}

// Whether the [Desktop Entry] group says Hidden=true.
bool hidden(const std::string& text) {
  bool inEntry = false;
  std::size_t start = 0;
  // With `<=` a last line without a newline is still read; start then becomes size + 1, which ends
  // the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Any other group header switches matching off, so a Hidden key in an action's group does
      // not count.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!inEntry || equals == std::string::npos) continue;
    if (trimmed(line.substr(0, equals)) == "Hidden" && trimmed(line.substr(equals + 1)) == "true") return true;
  }
  return false;
}

}  // namespace

XdgLoginItem::XdgLoginItem(fs::path program, TovikPaths::Environment environment)
    : program_(std::move(program)), environment_(std::move(environment)) {}

fs::path XdgLoginItem::thisProgram() {
  // Inside an AppImage /proc/self/exe points into a temporary mount that is gone after exit, so
  // the image's own path is the one to start at login.
  if (const char* appImage = std::getenv("APPIMAGE"); appImage && *appImage == '/') return appImage;
  std::error_code error;
  // On failure the path is empty, which registerItem later rejects as not absolute.
  return fs::read_symlink("/proc/self/exe", error);
}

std::shared_ptr<XdgLoginItem> XdgLoginItem::forThisProgram() {
  return std::make_shared<XdgLoginItem>(thisProgram(), TovikPaths::Environment::fromProcess());
}

fs::path XdgLoginItem::entryPath() const { return TovikPaths::configBase(environment_) / "autostart" / fileName; }

std::optional<std::string> XdgLoginItem::moveOldEntry() {
  const fs::path old = entryPath().parent_path() / oldFileName;
  std::error_code error;
  // exists follows links and is false for a dangling one, so the link test is needed to notice
  // such an entry too.
  if (!fs::is_symlink(old, error) && !fs::exists(old, error)) return std::nullopt;
  const std::string oldName = oldFileName;
  if (fs::is_symlink(entryPath(), error) || fs::exists(entryPath(), error)) {
    if (!fs::remove(old, error)) return "Login item: could not remove " + oldName + " (" + error.message() + ")";
    return "Login item: removed " + oldName + ", " + fileName + " is there";
  }
  // Same folder: the rename is atomic, the entry is never missing.
  if (::rename(old.c_str(), entryPath().c_str()) != 0) {
    return "Login item: could not move " + oldName + " (" + std::generic_category().message(errno) + ")";
  }
  return "Login item: moved " + oldName + " to " + fileName;
}

LoginItem::Status XdgLoginItem::status() {
  // A missing or unreadable file, or one beyond the 64 KiB limit, counts as not registered rather
  // than as an error.
  const JSONFile::Bytes bytes = JSONFile::readBytes(entryPath(), 64 * 1024);
  if (bytes.status != JSONFile::ReadStatus::ok) return Status::notRegistered;
  return hidden(bytes.bytes) ? Status::notRegistered : Status::enabled;
}

void XdgLoginItem::registerItem() {
  if (!program_.is_absolute()) throw std::system_error(std::make_error_code(std::errc::invalid_argument), "program path");
  const fs::path file = entryPath();
  fs::create_directories(file.parent_path());
  replaceFile(file, entryText(program_));
}

void XdgLoginItem::unregisterItem() {
  const fs::path file = entryPath();
  std::error_code error;
  // Our own name only; a link there goes, never what it leads to.
  if (!fs::remove(file, error) && error && error != std::errc::no_such_file_or_directory) {
    throw std::system_error(error, "remove autostart entry");
  }
}

std::string XdgLoginItem::entryText(const fs::path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tovik\n"
         "Exec=" +
         quotedExecArgument(program.string()) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

// Two layers of escaping, in this order: first the argument's quotes, then the string value's. The
// path /opt/a$b becomes "/opt/a\$b" and is stored as "/opt/a\\$b"; /opt/50% needs no quotes and is
// stored as /opt/50%%.
std::string XdgLoginItem::quotedExecArgument(std::string_view argument) {
  static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  if (argument.find_first_of(reserved) == std::string_view::npos) {
    quoted = argument;
  } else {
    quoted = "\"";
    for (char c : argument) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  }
  // The key's value is a string: its own escapes come last, and '%' is a field code.
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '%': value += "%%"; break;
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return value;
}

}  // namespace tovik::app
