#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/support/IsoDate.h"

namespace tovik {

class ArchivePacker;

// The document of a problem report: when it was collected, what the user wrote, titled fact
// sections, the log's tail and the sanitised crash reports. Rendered as plain text for the
// preview and the mail body, and written as a folder of files packed into a ZIP archive.
struct DiagnosticsReport {
  // One labelled line of a report section.
  struct Item {
    std::string key;
    std::string value;
    bool operator==(const Item&) const = default;
  };
  struct Section {
    std::string title;
    std::vector<Item> items;
    bool operator==(const Section&) const = default;
  };
  struct CrashAttachment {
    std::string fileName;
    std::string text;  // already sanitised
    bool operator==(const CrashAttachment&) const = default;
  };

  Date createdAt;
  std::string userDescription;
  std::vector<Section> sections;
  std::vector<std::string> logLines;  // oldest first, without line breaks
  std::vector<CrashAttachment> crashReports;

  bool operator==(const DiagnosticsReport&) const = default;

  static constexpr const char* summaryFileName = "report.txt";
  static constexpr const char* logFileName = "tovik.log";

  // The report as plain text, every line ending with a line feed; the first line's time is
  // UTC, "2026-12-13T11:12:01Z".
  std::string summaryText(const std::string& descriptionTitle, const std::string& logTitle,
                          const std::string& crashTitle, const std::string& noneText) const;

  // Writes "Tovik-report-<fileStamp>/" into `folder` (report.txt with `summary`, tovik.log,
  // one file per crash attachment), packs it into "<same name>.zip" beside it through
  // `packer`, removes the folder and returns the archive's path. Folders 0700, files and
  // archive 0600; an earlier folder or archive of the same name is replaced. Throws the file
  // system's or the packer's error; what was written before a failure stays.
  std::filesystem::path writeZip(const std::filesystem::path& folder, const std::string& summary,
                                 const ArchivePacker& packer, const std::string& timeZoneId) const;

  // "yyyy-MM-dd-HHmmss" on the clock of the IANA time zone (Gregorian, POSIX locale digits).
  static std::string fileStamp(Date date, const std::string& timeZoneId);

  // The file name an attachment is written under: "/" becomes "_", and a name that could not
  // be a file of its own or would replace the report's own files ("", ".", "..",
  // "report.txt", "tovik.log") gets the prefix "crash-".
  static std::string attachmentFileName(const std::string& fileName);
};

}  // namespace tovik
