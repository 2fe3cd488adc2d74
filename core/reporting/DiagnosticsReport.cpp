/*
 * Renders a problem report as text and writes it out as an archive. The two are separate calls:
 * summaryText builds the text, and writeZip takes a finished summary as an argument, so the caller
 * decides what goes into the report file. writeZip names a working folder after the creation time,
 * fills it through writeFile, hands it to the packer and then deletes it. File system failures in
 * the helpers become exceptions carrying the path and errno, except in removeQuietly, which
 * ignores them.
 */
#include "core/reporting/DiagnosticsReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>

#include "core/reporting/ArchivePacker.h"
#include "core/unicode/Unicode.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

// Creates the folder and any missing parents with 0700; an existing folder is kept as it is.
void makeFolders(const fs::path& folder) {
  if (folder.empty()) return;
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) fail("Cannot create the report folder", folder, ENOTDIR);
    return;
  }
  // Parents are made first, by recursion. The root is its own parent, so the comparison is what
  // ends the climb there.
  if (folder.has_parent_path() && folder.parent_path() != folder) makeFolders(folder.parent_path());
  // EEXIST is accepted because something else may create the folder between the stat above and
  // this call.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail("Cannot create the report folder", folder, errno);
}

// Written directly with 0600 (never through a link); a failure throws.
void writeFile(const fs::path& file, const std::string& text) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail("Cannot write a report file", file, errno);
  // The mode given to open applies to a new file and is reduced by the umask; this sets exactly
  // 0600 on an existing file too.
  int error = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  // A write may take fewer bytes than offered, so each round continues at `done`. An interrupted
  // call is repeated, and a result of zero becomes EIO, since it would otherwise loop without
  // progress.
  for (std::size_t done = 0; error == 0 && done < text.size();) {
    ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) error = written < 0 ? errno : EIO;
    else done += static_cast<std::size_t>(written);
  }
  // Closing can report a write error that came late. An earlier error takes precedence, and EINTR
  // is no failure here because Linux has released the descriptor by then.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) fail("Cannot write a report file", file, error);
}

void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

}  // namespace

std::string DiagnosticsReport::summaryText(const std::string& descriptionTitle, const std::string& logTitle,
                                           const std::string& crashTitle, const std::string& noneText) const {
  std::string text = "Tovik problem report · ";
  std::string created = IsoDate::format(createdAt);  // "…:01.042Z": the whole seconds end at 19
  text += created.substr(0, 19) + "Z\n";
  text += "\n## " + descriptionTitle + "\n";
  // Trimmed first, so a description of nothing but white space is shown as `noneText`.
  std::string description = unicode::toUtf8(unicode::trimmed(unicode::fromUtf8(userDescription)));
  text += (description.empty() ? noneText : description) + "\n";
  for (const Section& section : sections) {
    text += "\n## " + section.title + "\n";
    for (const Item& item : section.items) text += item.key + ": " + item.value + "\n";
  }
  text += "\n## " + logTitle + "\n";
  // The summary gives the number of log lines and the file's name, not the lines themselves.
  text += std::to_string(logLines.size()) + " lines → " + logFileName + "\n";
  text += "\n## " + crashTitle + "\n";
  if (crashReports.empty()) text += noneText + "\n";
  for (const CrashAttachment& crash : crashReports) text += crash.fileName + "\n";
  return text;
}

std::string DiagnosticsReport::fileStamp(Date date, const std::string& timeZoneId) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(icu::UnicodeString("yyyy-MM-dd-HHmmss"), icu::Locale("en_US_POSIX"), status);
  // The format takes ownership of the zone, so it is not deleted here.
  format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneId)));
  auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
  icu::UnicodeString stamp;
  format.format(static_cast<UDate>(milliseconds), stamp);
  std::string text;
  stamp.toUTF8String(text);
  return text;
}

std::string DiagnosticsReport::attachmentFileName(const std::string& fileName) {
  std::string name = fileName;
  // Slashes go first, so the checks below see the final name: "../a" is written as ".._a", while
  // "report.txt" becomes "crash-report.txt".
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  if (name.empty() || name == "." || name == ".." || name == summaryFileName || name == logFileName) {
    name = "crash-" + name;
  }
  return name;
}

fs::path DiagnosticsReport::writeZip(const fs::path& folder, const std::string& summary, const ArchivePacker& packer,
                                     const std::string& timeZoneId) const {
  const std::string baseName = "Tovik-report-" + fileStamp(createdAt, timeZoneId);
  const fs::path reportFolder = folder / baseName;
  // Stamps are whole seconds, so a report of the same second has the same folder name. Clearing it
  // keeps old files out of the new archive.
  removeQuietly(reportFolder);
  makeFolders(reportFolder);
  // The umask may have taken bits from the mode given to mkdir; this sets exactly 0700.
  if (::chmod(reportFolder.c_str(), 0700) != 0) fail("Cannot create the report folder", reportFolder, errno);

  writeFile(reportFolder / summaryFileName, summary);
  std::string log;
  for (const std::string& line : logLines) log += line + "\n";
  // An empty log still yields a file, holding a single line feed.
  writeFile(reportFolder / logFileName, logLines.empty() ? "\n" : log);
  for (const CrashAttachment& crash : crashReports) writeFile(reportFolder / attachmentFileName(crash.fileName), crash.text);

  const fs::path archive = folder / (baseName + ".zip");
  removeQuietly(archive);
  packer.pack(reportFolder, archive);
  removeQuietly(reportFolder);
  return archive;
}

}  // namespace tovik
