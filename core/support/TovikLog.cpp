/*
 * Each message passes through write, which hands the raw text to the mirror, builds one stamped
 * and escaped line, then takes the lock for append. append creates the folder, rotates a full file
 * and opens the log anew for that one line, so no descriptor is kept between entries. tail and
 * clear take the same lock, which keeps a rotation in this object from happening halfway through
 * their work on the two files.
 */
#include "core/support/TovikLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/async/Clock.h"
#include "core/support/TovikPaths.h"
#include "core/support/Utf8.h"

namespace tovik {
namespace {

constexpr std::string_view kReturnSymbol = " \u23CE ";

// Recurses up to the nearest existing ancestor, then creates the missing folders on the way back
// down. It stops at an empty path or at a root, which is its own parent. Results of mkdir are
// ignored: a folder that could not be made shows up as the failed open in append.
void createFolders(const std::filesystem::path& folder) {
  struct stat info {};
  if (folder.empty() || ::stat(folder.c_str(), &info) == 0) return;
  std::filesystem::path parent = folder.parent_path();
  if (parent != folder) createFolders(parent);
  ::mkdir(folder.c_str(), 0700);
}

// False only when the file cannot be opened. A read error partway ends the loop, and the bytes
// gathered so far still count.
bool readWhole(const std::filesystem::path& file, std::string& bytes) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return true;
}

}  // namespace

TovikLog::TovikLog(std::filesystem::path directory, std::int64_t maxBytes, Mirror mirror)
    : directory_(std::move(directory)), maxBytes_(maxBytes), mirror_(std::move(mirror)) {}

TovikLog& TovikLog::shared() {
  static TovikLog log(defaultDirectory());
  return log;
}

std::filesystem::path TovikLog::defaultDirectory() { return TovikPaths::logsDirectory(TovikPaths::stateBase()); }

// The message is an argument to "%s", not the format, so percent signs in it are printed as they
// stand.
void TovikLog::syslogMirror(Level level, const std::string& message) {
  ::syslog(LOG_USER | (level == Level::error ? LOG_ERR : LOG_INFO), "%s", message.c_str());
}

void TovikLog::info(std::string_view message) { write(Level::info, message, Clock::system().wallNow()); }

void TovikLog::error(std::string_view message) { write(Level::error, message, Clock::system().wallNow()); }

std::string TovikLog::escape(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    char c = message[i];
    if (c == '\r') {
      // Skipping the line feed makes a CR LF pair one symbol: "a\r\nb" gives "a ⏎ b", not two
      // symbols in a row.
      if (i + 1 < message.size() && message[i + 1] == '\n') ++i;
      out.append(kReturnSymbol);
    } else if (c == '\n') {
      out.append(kReturnSymbol);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void TovikLog::write(Level level, std::string_view message, Date date) {
  // The mirror has its own try block, so one that throws does not cost the file its line.
  try {
    if (mirror_) mirror_(level, std::string(message));
  } catch (...) {
  }
  try {
    std::string line = IsoDate::format(date);
    line += level == Level::error ? " ERROR " : " INFO ";
    line += escape(message);
    line.push_back('\n');
    // Taken only once the line is complete, so threads wait just for file work. Two threads may
    // therefore store lines slightly out of timestamp order.
    std::lock_guard guard(lock_);
    append(line);
  } catch (...) {
    // Out of memory while building a line: the line is lost, the caller goes on.
  }
}

// The caller must hold lock_, because the size check, the rename and the write belong together.
void TovikLog::append(const std::string& line) {
  createFolders(directory_);
  const std::filesystem::path file = fileURL();
  struct stat info {};
  // With a limit of 524288, a file of 524200 bytes still takes an 88-byte line; an 89-byte line
  // rotates it first. A missing file fails stat and skips this.
  if (::stat(file.c_str(), &info) == 0 &&
      static_cast<std::int64_t>(info.st_size) + static_cast<std::int64_t>(line.size()) > maxBytes_) {
    // rename replaces the previous rotated file in one step; on failure the line goes to
    // the oversized file and the next line tries again.
    ::rename(file.c_str(), rotatedFileURL().c_str());
  }
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string_view rest = line;
  // write may accept only part of the line, so the loop continues with the remainder.
  while (!rest.empty()) {
    ssize_t done = ::write(fd, rest.data(), rest.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(done));
  }
  ::close(fd);
}

std::vector<std::string> TovikLog::tail(std::size_t count) const {
  std::vector<std::string> lines;
  if (count == 0) return lines;
  try {
    std::lock_guard guard(lock_);
    // The rotated file holds the older lines, so reading it first keeps the result oldest first.
    for (const std::filesystem::path& file : {rotatedFileURL(), fileURL()}) {
      std::string bytes;
      if (!readWhole(file, bytes)) continue;
      std::size_t start = 0;
      while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        if (end > start) lines.push_back(Utf8::repair(std::string_view(bytes).substr(start, end - start)));
        start = end + 1;
      }
    }
  } catch (...) {
    // Out of memory: whatever was read so far.
  }
  // Drops the surplus from the front: with 5 lines and a count of 3, the first 2 go.
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  return lines;
}

void TovikLog::clear() {
  std::lock_guard guard(lock_);
  ::unlink(fileURL().c_str());
  ::unlink(rotatedFileURL().c_str());
}

}  // namespace tovik
