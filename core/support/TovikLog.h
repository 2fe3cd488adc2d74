#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/IsoDate.h"

namespace tovik {

// The process-wide file logger. Each entry is one line of "tovik.log" in the log folder:
// "<UTC time with milliseconds> INFO|ERROR <message>", with line breaks in the message shown
// as " ⏎ ". Before a line would take the file past maxBytes the file becomes "tovik.1.log"
// (replacing the previous one). Every message also goes, unchanged, to the system log.
// Any thread may log; one lock serialises the file work. Logging never fails towards its
// caller, and a line is on disk (in the page cache) when info() or error() returns.
class TovikLog {
 public:
  enum class Level { info, error };
  // Receives every message before it is written to the file, outside the lock.
  using Mirror = std::function<void(Level, const std::string& message)>;

  static constexpr std::int64_t defaultMaxBytes = 524288;
  static constexpr const char* fileName = "tovik.log";
  static constexpr const char* rotatedFileName = "tovik.1.log";

  // Touches no file until the first line.
  explicit TovikLog(std::filesystem::path directory, std::int64_t maxBytes = defaultMaxBytes,
                    Mirror mirror = syslogMirror);
  TovikLog(const TovikLog&) = delete;
  TovikLog& operator=(const TovikLog&) = delete;

  // Built on first use, on defaultDirectory() with the default limit.
  static TovikLog& shared();
  // $XDG_STATE_HOME/Tovik (or ~/.local/state/Tovik).
  static std::filesystem::path defaultDirectory();
  // syslog(3), facility user, priority info or err.
  static void syslogMirror(Level level, const std::string& message);

  void info(std::string_view message);
  void error(std::string_view message);
  void write(Level level, std::string_view message, Date date);

  // The newest `count` lines of both files, oldest first; empty lines are skipped and bytes
  // that are not UTF-8 come back as U+FFFD.
  std::vector<std::string> tail(std::size_t count) const;
  // Removes both files.
  void clear();

  std::filesystem::path fileURL() const { return directory_ / fileName; }
  std::filesystem::path rotatedFileURL() const { return directory_ / rotatedFileName; }

  // The message as it stands in the file: line feeds, carriage returns and CR LF pairs become
  // " ⏎ ", so one entry is always one line and cannot overwrite another on a terminal.
  static std::string escape(std::string_view message);

 private:
  void append(const std::string& line);

  const std::filesystem::path directory_;
  const std::int64_t maxBytes_;
  const Mirror mirror_;
  mutable std::mutex lock_;
};

}  // namespace tovik
