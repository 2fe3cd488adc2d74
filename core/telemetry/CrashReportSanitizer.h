#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tovik {

// Removes what identifies the machine, the user or the process from a crash report's text and
// caps its size, before the text leaves the machine (usage statistics, problem reports).
// Hand-written scanning, linear in the text's length: a report of megabytes on one line costs
// one pass per step. Never fails.
namespace CrashReportSanitizer {

// Keys whose string or digit values are replaced by "<redacted>".
inline constexpr std::array<std::string_view, 8> identifyingKeys = {
    "deviceIdentifierForVendor", "crashReporterKey", "bootSessionUUID", "sleepWakeUUID",
    "userID",                    "coalitionID",      "parentPid",       "pid",
};

// The cap every caller passes for one piece of free text.
inline constexpr std::size_t defaultMaxBytes = 262144;

// In order: values of the identifying keys; the home folder (one trailing "/" ignored; also
// in its JSON-escaped form "\/") becomes "~"; the name after "/Users/" or "/home/" (either
// separator also as "\/") becomes "USER"; the login name standing alone, in any letter case,
// becomes "USER" (only names of two characters or more); then text over `maxBytes` is cut
// there, a cut character repaired to U+FFFD, and "\n…[truncated]\n" appended.
std::string sanitize(std::string_view text, std::string_view homeDirectory, std::string_view userName,
                     std::size_t maxBytes);

// The current user's home folder and login name as the account database reports them (empty
// when it reports none).
struct Account {
  std::string homeDirectory;
  std::string userName;
};
Account currentAccount();

}  // namespace CrashReportSanitizer
}  // namespace tovik
