#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/model/AppViewModel.h"
#include "core/reporting/DiagnosticsReport.h"
#include "core/reporting/ProblemReportOrigin.h"
#include "core/support/IsoDate.h"
#include "core/support/TovikLog.h"
#include "core/telemetry/CrashReportSanitizer.h"
#include "core/telemetry/SystemInfo.h"

// A snapshot of everything a problem report holds: facts about the program and the machine,
// recognition, permissions, the dictation key and capture, the settings, the last 300 log
// lines and up to 3 crash reports of the last 30 days. It only reads: no file is written, no
// state changes. Free text (log lines, crash reports, a recognition failure's message) passes
// the crash-report sanitiser; dictated text, audio, history, vocabulary and the chosen
// microphone's identity are never read. Main executor only; never fails.
namespace tovik::app::DiagnosticsCollector {

inline constexpr std::size_t logLineCount = 300;
inline constexpr std::size_t crashReportLimit = 3;
inline constexpr double crashReportMaxAgeSeconds = 30 * 86400;

// Where the facts come from. fromProcess() gives the program's own; tests pass theirs.
struct Sources {
  const SystemInfo* system = nullptr;  // the machine's facts
  const TovikLog* log = nullptr;       // its tail is reported
  std::vector<std::filesystem::path> crashDirectories;
  CrashReportSanitizer::Account account;  // whose home folder and login name are taken out
  std::filesystem::path modelsFolder;     // its volume's free space is reported
  std::string installLocation;            // installLocation() of the running program
  std::string interfaceLanguage;          // the language the interface runs in ("ru", "en")
  std::string localeTag;                  // of the byte counts

  static Sources fromProcess();
};

DiagnosticsReport collect(const AppViewModel& model, ProblemReportOrigin origin, Date now, const Sources& sources);
inline DiagnosticsReport collect(const AppViewModel& model, ProblemReportOrigin origin, Date now) {
  return collect(model, origin, now, Sources::fromProcess());
}

// Where the program is installed, from its path (the AppImage file when `appImage`, else the
// executable), in order: "AppImage", "/usr", "/opt", "~/.local", "external volume" (under
// /media/, /run/media/ or /mnt/), "other". Case-sensitive prefixes.
std::string installLocation(const std::filesystem::path& program, bool appImage, const std::string& homeDirectory);
// The same for this process: $APPIMAGE when it is set, else /proc/self/exe.
std::string installLocation(const std::string& homeDirectory);

}  // namespace tovik::app::DiagnosticsCollector
