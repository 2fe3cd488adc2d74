/*
 * Gathers the diagnostics attached to a problem report: titled sections read from the view model,
 * the machine and the settings, followed by recent crash reports and the tail of the log. collect
 * fixes the order and passes one Sources value to the helpers that need the system, account or
 * locale, so the inputs can be replaced as a whole. Crash texts, log lines and the recognition
 * failure message go through the sanitizer with the account's home folder and user name. Item
 * labels are translated, while many values stay as raw identifiers.
 */
#include "app/reporting/DiagnosticsCollector.h"

#include <cstdlib>
#include <optional>

#include "app/model/Localization.h"
#include "app/model/MicrophoneNames.h"
#include "core/support/TovikPaths.h"
#include "core/telemetry/CrashReportFile.h"
#include "core/text/ByteCountFormat.h"
#include "platform/sysinfo/LinuxSystemInfo.h"

namespace tovik::app::DiagnosticsCollector {
namespace {

using Item = DiagnosticsReport::Item;
using Section = DiagnosticsReport::Section;

std::string yesNo(bool value) { return value ? tr("да") : tr("нет"); }

// The shared path for free text that may contain the user's name or home folder; new items holding
// such text should go through it as well.
std::string sanitized(std::string_view text, const Sources& sources) {
  return CrashReportSanitizer::sanitize(text, sources.account.homeDirectory, sources.account.userName,
                                        CrashReportSanitizer::defaultMaxBytes);
}

// The states are fixed English words whatever the interface language. Only the failure message is
// free text, hence sanitized.
std::string readiness(const ASRReadiness& readiness, const Sources& sources) {
  switch (readiness.kind) {
    case ASRReadiness::Kind::preparing: return readiness.firstTime ? "preparing (first time)" : "preparing";
    case ASRReadiness::Kind::failed: return "failed: " + sanitized(readiness.message, sources);
    case ASRReadiness::Kind::notInstalled: return "notInstalled";
    case ASRReadiness::Kind::downloading: return "downloading";
    case ASRReadiness::Kind::ready: return "ready";
  }
  return "unknown";
}

Section application(const AppViewModel& model, ProblemReportOrigin origin, const Sources& sources) {
  return {tr("Приложение"),
          {{tr("Версия"), model.appVersion()},
           {tr("Язык интерфейса"), sources.interfaceLanguage},
           {tr("Установлено в"), sources.installLocation},
           {tr("Откуда отчёт"), std::string(ProblemReportOrigins::rawValue(origin))}}};
}

// The system pointer is dereferenced without a check, so it must be set, unlike the log, which may
// be null. Values the system cannot supply are shown as "unknown", so the section keeps the same
// four items.
Section machine(const Sources& sources) {
  const SystemInfo& system = *sources.system;
  const std::optional<std::int64_t> memory = system.physicalMemory();
  return {tr("Компьютер"),
          {{tr("Система"), system.systemVersion()},
           {tr("Модель компьютера"), system.sysctlString("hw.model").value_or("unknown")},
           {tr("Процессор"), system.sysctlString("machdep.cpu.brand_string").value_or("unknown")},
           {tr("Память"), memory ? ByteCountFormat::memory(*memory, sources.localeTag) : "unknown"}}};
}

// Sizes are formatted with the sources' locale tag. The progress is a fraction, so 0.42 is shown
// as a percentage by multiplying by 100.
std::string modelState(const ModelRow& row, const Sources& sources) {
  switch (row.status.kind) {
    case ModelStatus::Kind::installed: return tr("скачана · %@", ByteCountFormat::file(row.sizeBytes, sources.localeTag));
    case ModelStatus::Kind::notInstalled: return tr("не скачана");
    case ModelStatus::Kind::downloading: {
      const auto percent = static_cast<std::int64_t>(row.status.progress * 100);  // truncated: 0.999 is 99
      return tr("скачивается · %@", std::to_string(percent) + "%");
    }
  }
  return {};
}

// Describes the first model row only. With no rows the model is shown as a dash and its state and
// download failure are left out, but readiness is still reported.
Section recognition(const AppViewModel& model, const Sources& sources) {
  Section section{tr("Распознавание речи"), {}};
  const std::vector<ModelRow>& rows = model.models.get();
  section.items.push_back({tr("Модель"), rows.empty() ? "—" : rows.front().id});
  if (!rows.empty()) {
    section.items.push_back({tr("Состояние"), modelState(rows.front(), sources)});
    if (rows.front().downloadFailure) section.items.push_back({tr("Ошибка загрузки"), rows.front().downloadFailure->code()});
  }
  section.items.push_back({tr("Готовность"), readiness(model.asrReadiness.get(), sources)});
  // The free space is that of the volume holding the models folder; when it cannot be determined
  // the item is omitted, not shown as zero.
  if (std::optional<std::int64_t> free = sources.system->freeDiskSpace(sources.modelsFolder)) {
    section.items.push_back({tr("Свободно на диске"), ByteCountFormat::file(*free, sources.localeTag)});
  }
  return section;
}

// Whether the X server offers the raw key events the dictation key's watch reads (the probe
// behind the input-monitoring status, which no window shows as a permission).
std::string keyWatch(PermissionStatus status) {
  // An undetermined status stays distinct from a refusal: it gives "?", not "no".
  return status == PermissionStatus::unknown ? "?" : yesNo(status == PermissionStatus::granted);
}

// No Fn line: Fn never reaches X, so there is no Fn key to free.
Section permissions(const AppViewModel& model, const std::optional<HotkeyReport>& hotkey) {
  const PermissionsState& state = model.permissions.get();
  return {tr("Разрешения"),
          {{tr("Микрофон"), title(state.microphone)},
           {tr("Специальные возможности"), title(state.accessibility)},
           {tr("Слежение за клавишей диктовки (XInput2)"), keyWatch(state.inputMonitoring)},
           {tr("Клавиша диктовки работает"), hotkey ? hotkey->verdict : yesNo(model.hotkeyActive.get())},
           {tr("Нужен перезапуск"), yesNo(model.hotkeyNeedsRestart.get())},
           {tr("Захват звука"), model.captureReport ? model.captureReport() : "?"}}};
}

// The name the General page shows; which device was chosen is not reported.
std::string microphone(const MicrophoneSetting& setting, bool builtIn) {
  if (setting.mode == MicrophoneSetting::Mode::device) return tr("Выбранное устройство");
  return title(shownMicrophone(setting, builtIn));
}

// Enumerated choices are written as their raw values, so they read the same in each interface
// language. The speech languages are joined with ", " in the order of the settings, and an empty
// list gives an empty value.
Section settings(const AppSettings& settings, bool builtInMicrophone) {
  std::string languages;
  for (DictationLanguage language : settings.languages) {
    if (!languages.empty()) languages += ", ";
    languages += code(language);
  }
  return {tr("Настройки"),
          {{tr("Клавиша"), std::string(rawValue(settings.hotkey))},
           {tr("Режим"), std::string(rawValue(settings.mode))},
           {tr("Языки речи"), languages},
           {tr("Приводить текст в порядок"), yesNo(settings.cleanupEnabled)},
           {tr("Восстанавливать буфер обмена"), yesNo(settings.restoreClipboard)},
           {tr("Звуки"), yesNo(settings.soundsEnabled)},
           {tr("Микрофон"), microphone(settings.microphone, builtInMicrophone)},
           {tr("Хранить историю"), std::string(rawValue(settings.historyRetention))},
           {tr("Тема"), std::string(rawValue(settings.theme))},
           {tr("Запускать при входе"), yesNo(settings.launchAtLogin)},
           {tr("Помогать улучшать Tovik"), yesNo(settings.shareUsageStatistics)}}};
}

// The window reaches back from the given time, not from the system clock, so the same `now` dates
// the report and bounds the search. The maximum age is a number of seconds and has to be cast to
// the clock's own tick before it can be subtracted.
std::vector<DiagnosticsReport::CrashAttachment> crashReports(Date now, const Sources& sources) {
  const Date since = now - std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(crashReportMaxAgeSeconds));
  std::vector<DiagnosticsReport::CrashAttachment> attached;
  for (const CrashReportFile& file : CrashReportScanner::find(sources.crashDirectories, Product::name, since, crashReportLimit)) {
    // One that cannot be read is skipped, and no older one is fetched in its place.
    if (std::optional<std::string> text = file.text()) attached.push_back({file.fileName(), sanitized(*text, sources)});
  }
  return attached;
}

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// Fills the sources from the running process. The account must be read before the install
// location, which needs its home folder.
Sources Sources::fromProcess() {
  // Sources keeps only a pointer, so the object is static and outlives the returned value and its
  // copies.
  static const LinuxSystemInfo system;
  Sources sources;
  sources.system = &system;
  sources.log = &TovikLog::shared();
  sources.crashDirectories = CrashReportScanner::defaultDirectories();
  sources.account = CrashReportSanitizer::currentAccount();
  sources.modelsFolder = TovikPaths::models();
  sources.installLocation = DiagnosticsCollector::installLocation(sources.account.homeDirectory);
  sources.interfaceLanguage = Localization::localeTag();
  sources.localeTag = Localization::localeTag();
  return sources;
}

// Builds the whole report synchronously and in display order. Optional parts are simply absent:
// without a hotkey report its section is missing, and without a log the line list stays empty.
DiagnosticsReport collect(const AppViewModel& model, ProblemReportOrigin origin, Date now, const Sources& sources) {
  DiagnosticsReport report;
  report.createdAt = now;
  std::optional<HotkeyReport> hotkey;
  if (model.hotkeyReport) hotkey = model.hotkeyReport();  // asked once

  report.sections.push_back(application(model, origin, sources));
  report.sections.push_back(machine(sources));
  report.sections.push_back(recognition(model, sources));
  report.sections.push_back(permissions(model, hotkey));
  // The hotkey's own section follows the permissions, which already show its verdict.
  if (hotkey) report.sections.push_back(hotkey->section);
  report.sections.push_back(settings(model.settings.get(), model.builtInMicrophone.get()));

  report.crashReports = crashReports(now, sources);
  if (sources.log) {
    // Lines are sanitized one by one, so the size limit applies to each line rather than to the
    // whole tail.
    for (const std::string& line : sources.log->tail(logLineCount)) report.logLines.push_back(sanitized(line, sources));
  }
  return report;
}

// Reduces the program's path to a coarse label, so that the path itself is not reported. The
// prefixes end in a slash to match whole folder names: /usr/bin/tovik gives "/usr", while
// /usrlocal/tovik gives "other". An AppImage is named as such before its path is looked at.
std::string installLocation(const std::filesystem::path& program, bool appImage, const std::string& homeDirectory) {
  if (appImage) return "AppImage";
  const std::string path = program.string();
  if (startsWith(path, "/usr/")) return "/usr";
  if (startsWith(path, "/opt/")) return "/opt";
  std::string home = homeDirectory;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  // Trailing slashes were dropped, so a home of /home/user/ still matches
  // /home/user/.local/bin/tovik. An empty or root home is excluded, as it would turn a top-level
  // .local folder into the user's.
  if (!home.empty() && home != "/" && startsWith(path, home + "/.local/")) return "~/.local";
  if (startsWith(path, "/media/") || startsWith(path, "/run/media/") || startsWith(path, "/mnt/")) return "external volume";
  return "other";
}

std::string installLocation(const std::string& homeDirectory) {
  const char* appImage = std::getenv("APPIMAGE");
  if (appImage && *appImage) return installLocation(appImage, true, homeDirectory);
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  // If the link cannot be read, the empty path matches no prefix and the result is "other".
  return installLocation(error ? std::filesystem::path() : program, false, homeDirectory);
}

}  // namespace tovik::app::DiagnosticsCollector
