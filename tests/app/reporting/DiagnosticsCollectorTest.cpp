/*
 * Checks what the diagnostics collector puts into a problem report: labelled items grouped in
 * sections, recent crash reports and the end of the log. Most tests arrange a fixture's model,
 * system facts or files, call collect() and compare single items or whole lists with what a user
 * should read. Tables of cases run against a new fixture per case, so no state leaks between them.
 * Expected titles and keys are in Russian, the language the fixture reports as the interface
 * language, except where a guard switches to English. Personal data gets special attention: home
 * paths, user names, process ids and device names must not appear as they are.
 */
#include "app/reporting/DiagnosticsCollector.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "tests/app/model/LanguageGuard.h"
#include "tests/app/reporting/ReportFixture.h"

namespace tovik::app::testing {
namespace {

using Item = DiagnosticsReport::Item;

// Items are looked up by the translated titles and keys, so a changed translation has to be
// changed here as well.
const std::string kApp = "Приложение", kComputer = "Компьютер", kSpeech = "Распознавание речи", kPermissions = "Разрешения",
                  kSettings = "Настройки";
// In seconds, the unit of the ages given to crashReport().
constexpr double kDay = 86400;

TEST(DiagnosticsCollector, ItemsFromTheApplicationStateAndTheMachine) {
  // One change to a new fixture and the item it should lead to. An absent value means that the
  // item is missing, while an empty string means that it is there with an empty text, as with no
  // chosen languages.
  struct Case {
    const char* name;
    std::function<void(ReportFixture&)> arrange;
    std::string section;
    std::string key;
    std::optional<std::string> expected;  // absent: no such item
  };
  // Makes an arrange function for a list whose first row has the given status. The inner lambda
  // copies its captures, because it runs long after this call has returned.
  auto firstRow = [](ModelStatus status, std::optional<ModelDownloadFailure> failure = std::nullopt) {
    return [=](ReportFixture& f) {
      // The second row is installed in all these cases, so a collector that took the first
      // installed model instead of the first row would fail the cases that are not installed or
      // still downloading. The size of 1'620'000'000 bytes reads as "1,62 ГБ", in decimal units
      // and with a decimal comma.
      f.model->models.set({ModelRow{"mlx-community/whisper-large-v3-turbo", "Turbo", 1'620'000'000, status, true, failure},
                           ModelRow{"second", "Second", 1, ModelStatus::installed(), false, std::nullopt}});
    };
  };
  // A named function, so that rows testing the fixture's defaults need no lambda of their own.
  const std::function<void(ReportFixture&)> nothing = [](ReportFixture&) {};
  // The version line of the about page: the build number only when this build names one.
  const nlohmann::json build = BuildInfo::informationKeys();
  // With version 1.4.2 and build 77 this gives "1.4.2 (77)", and without a build number just
  // "1.4.2", with no empty brackets.
  const std::string version = SystemInfo::appVersion() + (build.contains(BuildInfo::buildKey)
                                                              ? " (" + build[BuildInfo::buildKey].get<std::string>() + ")"
                                                              : std::string());
  // Percentages are cut, not rounded: 0.4567 gives 45% and 0.999 gives 99%, so an unfinished
  // download never reads as 100%. Facts that cannot be found differ by row: model, processor and
  // memory say "unknown", while free disk space leaves its row out.
  const Case cases[] = {
      {"version", nothing, kApp, "Версия", version},
      {"interface language", nothing, kApp, "Язык интерфейса", "ru"},
      {"install location", nothing, kApp, "Установлено в", "/usr"},
      {"operating system", nothing, kComputer, "Система", "Debian GNU/Linux 12 (6.1.0-18-amd64)"},
      {"machine model", nothing, kComputer, "Модель компьютера", "ThinkPad X1"},
      {"no machine model", [](ReportFixture& f) { f.system.facts.erase("hw.model"); }, kComputer, "Модель компьютера",
       "unknown"},
      {"processor", nothing, kComputer, "Процессор", "Example CPU @ 3.0GHz"},
      {"no processor", [](ReportFixture& f) { f.system.facts.clear(); }, kComputer, "Процессор", "unknown"},
      {"16 GiB of memory", nothing, kComputer, "Память", "16 ГБ"},
      {"memory unknown", [](ReportFixture& f) { f.system.memory.reset(); }, kComputer, "Память", "unknown"},
      {"no model row", [](ReportFixture& f) { f.model->models.set({}); }, kSpeech, "Модель", "—"},
      {"no model row, no state", [](ReportFixture& f) { f.model->models.set({}); }, kSpeech, "Состояние", std::nullopt},
      {"first row stands for the model", firstRow(ModelStatus::installed()), kSpeech, "Модель",
       "mlx-community/whisper-large-v3-turbo"},
      {"installed", firstRow(ModelStatus::installed()), kSpeech, "Состояние", "скачана · 1,62 ГБ"},
      {"downloading 0.4567", firstRow(ModelStatus::downloading(0.4567)), kSpeech, "Состояние", "скачивается · 45%"},
      {"downloading 0.999", firstRow(ModelStatus::downloading(0.999)), kSpeech, "Состояние", "скачивается · 99%"},
      {"not installed with a failure", firstRow(ModelStatus::notInstalled(), ModelDownloadFailure::diskFull(1'000)),
       kSpeech, "Состояние", "не скачана"},
      {"the failure's code", firstRow(ModelStatus::notInstalled(), ModelDownloadFailure::diskFull(1'000)), kSpeech,
       "Ошибка загрузки", "download.diskFull"},
      {"no failure, no item", firstRow(ModelStatus::notInstalled()), kSpeech, "Ошибка загрузки", std::nullopt},
      {"readiness ready", [](ReportFixture& f) { f.model->asrReadiness.set(ASRReadiness::ready()); }, kSpeech,
       "Готовность", "ready"},
      {"readiness preparing the first time",
       [](ReportFixture& f) { f.model->asrReadiness.set(ASRReadiness::preparing(true)); }, kSpeech, "Готовность",
       "preparing (first time)"},
      {"readiness failure with the home path",
       [](ReportFixture& f) {
         // Holds the home folder as part of a path and the bare user name after it. The path
         // becomes "~" and the name left over becomes "USER", so both replacements are needed.
         f.model->asrReadiness.set(ASRReadiness::failed("cannot map /home/anna/.local/share/Tovik/Models/w: anna"));
       },
       kSpeech, "Готовность", "failed: cannot map ~/.local/share/Tovik/Models/w: USER"},
      {"free disk space", nothing, kSpeech, "Свободно на диске", "5 ГБ"},
      {"free disk space unknown", [](ReportFixture& f) { f.system.freeSpace.reset(); }, kSpeech, "Свободно на диске",
       std::nullopt},
      {"permission statuses",
       [](ReportFixture& f) {
         // The order of the statuses matters. The second one decides this row, and the denied
         // value has to show there and not be mixed up with its neighbours.
         f.model->permissions.set({PermissionStatus::granted, PermissionStatus::denied, PermissionStatus::unknown});
       },
       kPermissions, "Специальные возможности", "Не выдано"},
      // The key watch as this desktop has it, and no input-monitoring permission, which no window shows.
      {"key watch unknown", nothing, kPermissions, "Слежение за клавишей диктовки (XInput2)", "?"},
      {"key watch available",
       [](ReportFixture& f) {
         // The third status decides the key watch row: granted reads as "да", denied as "нет" and
         // unknown as "?". The next case differs from this one in that status alone.
         f.model->permissions.set({PermissionStatus::granted, PermissionStatus::granted, PermissionStatus::granted});
       },
       kPermissions, "Слежение за клавишей диктовки (XInput2)", "да"},
      {"key watch missing",
       [](ReportFixture& f) {
         f.model->permissions.set({PermissionStatus::granted, PermissionStatus::granted, PermissionStatus::denied});
       },
       kPermissions, "Слежение за клавишей диктовки (XInput2)", "нет"},
      {"no input-monitoring permission", nothing, kPermissions, "Отслеживание клавиш", std::nullopt},
      {"key works without a report", [](ReportFixture& f) { f.model->hotkeyActive.set(true); }, kPermissions,
       "Клавиша диктовки работает", "да"},
      {"key verdict from the report",
       [](ReportFixture& f) {
         // The report's verdict is shown word for word, so a reason after "нет" reaches the reader
         // instead of a bare yes or no.
         f.model->hotkeyReport = [] { return std::optional<HotkeyReport>(HotkeyReport{"нет: перехват выключен", {}}); };
       },
       kPermissions, "Клавиша диктовки работает", "нет: перехват выключен"},
      {"restart needed", [](ReportFixture& f) { f.model->hotkeyNeedsRestart.set(true); }, kPermissions,
       "Нужен перезапуск", "да"},
      // Fn never reaches X: no line about freeing it, whatever the state holds.
      {"no Fn line", [](ReportFixture& f) { f.model->fnKeyIsFree.set(true); }, kPermissions, "fn свободна",
       std::nullopt},
      {"no capture report", [](ReportFixture& f) { f.model->captureReport = nullptr; }, kPermissions, "Захват звука", "?"},
      {"capture report", [](ReportFixture& f) { f.model->captureReport = [] { return std::string("pulse · vmic"); }; },
       kPermissions, "Захват звука", "pulse · vmic"},
      {"languages in the stored order",
       [](ReportFixture& f) {
         // Sorting by code would give "en, ru", so this order shows that the list is taken as
         // stored.
         f.model->settings.edit([](AppSettings& s) { s.languages = {DictationLanguage::ru, DictationLanguage::en}; });
       },
       kSettings, "Языки речи", "ru, en"},
      {"no languages", [](ReportFixture& f) { f.model->settings.edit([](AppSettings& s) { s.languages.clear(); }); },
       kSettings, "Языки речи", ""},
      // The microphone by the name the General page gives it; a chosen device is not named.
      {"a chosen microphone is not named",
       [](ReportFixture& f) {
         // Neither the device's id nor its name may turn up in the text, since a device name can
         // identify its owner.
         f.model->settings.edit([](AppSettings& s) { s.microphone = MicrophoneSetting::device("uid-7", "Studio Mic"); });
       },
       kSettings, "Микрофон", "Выбранное устройство"},
      {"the machine's own microphone",
       [](ReportFixture& f) {
         // The same setting reads differently depending on whether the machine has a built-in
         // input; the next case switches only this flag and expects the system's name.
         f.model->builtInMicrophone.set(true);
         f.model->settings.edit([](AppSettings& s) { s.microphone = MicrophoneSetting::mac(); });
       },
       kSettings, "Микрофон", "Встроенный микрофон"},
      {"the machine's own without a built-in input: the system's, as the page shows it",
       [](ReportFixture& f) {
         f.model->builtInMicrophone.set(false);
         f.model->settings.edit([](AppSettings& s) { s.microphone = MicrophoneSetting::mac(); });
       },
       kSettings, "Микрофон", "Как в системе"},
      {"the system's input",
       [](ReportFixture& f) { f.model->settings.edit([](AppSettings& s) { s.microphone = MicrophoneSetting::system(); }); },
       kSettings, "Микрофон", "Как в системе"},
      {"key as its raw value",
       [](ReportFixture& f) { f.model->settings.edit([](AppSettings& s) { s.hotkey = HotkeyChoice::rightCommand; }); },
       kSettings, "Клавиша", "rightCommand"},
      {"retention as its raw value",
       [](ReportFixture& f) { f.model->settings.edit([](AppSettings& s) { s.historyRetention = HistoryRetention::off; }); },
       kSettings, "Хранить историю", "off"},
      {"sharing", [](ReportFixture& f) { f.model->settings.edit([](AppSettings& s) { s.shareUsageStatistics = true; }); },
       kSettings, "Помогать улучшать Tovik", "да"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, as all the cases fail on the same line.
    SCOPED_TRACE(c.name);
    ReportFixture fixture;
    c.arrange(fixture);
    // Both sides are optional, so this one comparison covers a missing item as well as a wrong
    // text.
    EXPECT_EQ(itemOf(fixture.collect(), c.section, c.key), c.expected);
  }
}

TEST(DiagnosticsCollector, FiveSectionsOrSixWithTheKeysOwnSectionFifth) {
  ReportFixture fixture;
  // No report function at all, which must leave out the key's section without failing.
  fixture.model->hotkeyReport = nullptr;
  DiagnosticsReport report = fixture.collect(ProblemReportOrigin::downloadError);
  std::vector<std::string> titles;
  for (const auto& section : report.sections) titles.push_back(section.title);
  EXPECT_EQ(titles, (std::vector<std::string>{kApp, kComputer, kSpeech, kPermissions, kSettings}));
  EXPECT_EQ(itemOf(report, kApp, "Откуда отчёт"), "downloadError");
  // Index 4 is the settings section only while the key has no section of its own; with one, the
  // settings move to index 5, as checked below.
  EXPECT_EQ(report.sections[4].items.size(), 11u);
  EXPECT_EQ(report.createdAt, fixture.now);
  EXPECT_EQ(report.userDescription, "");

  int asked = 0;
  const DiagnosticsReport::Section keySection{"Клавиша диктовки: подробно", {{"Триггер", "rightOption"}}};
  // Counts its calls, because the verdict in the permissions and the separate section must come
  // from the same answer. Asking twice could give two answers that contradict each other.
  fixture.model->hotkeyReport = [&] {
    ++asked;
    return std::optional<HotkeyReport>(HotkeyReport{"да", keySection});
  };
  report = fixture.collect();
  // Must stop the test on failure, since the lines below index up to 5.
  ASSERT_EQ(report.sections.size(), 6u);
  EXPECT_EQ(report.sections[4], keySection);
  EXPECT_EQ(report.sections[5].title, kSettings);
  EXPECT_EQ(asked, 1);
  // The free space is the models folder's.
  EXPECT_EQ(fixture.system.measured.back(), fixture.sources.modelsFolder);
}

TEST(DiagnosticsCollector, CrashReportsOfTheLastThirtyDaysNewestFirstReadOnlyWhenTheyAreText) {
  // The attached names are compared in order, newest first, so a case fails on wrong sorting as
  // well as on a wrong choice.
  struct Case {
    const char* name;
    std::function<void(ReportFixture&)> arrange;
    std::vector<std::string> attached;
  };
  const Case cases[] = {
      {"exactly 30 days old is left out, a second younger kept",
       [](ReportFixture& f) {
         // The limit is exclusive: 30 × 86400 = 2'592'000 s is too old, and 2'591'999 s is still
         // attached.
         f.crashReport("Tovik-old.ips", "old", 30 * kDay);
         f.crashReport("Tovik-young.ips", "young", 30 * kDay - 1);
       },
       {"Tovik-young.ips"}},
      {"three newest of five, from both folders",
       [](ReportFixture& f) {
         // Ages of 100, 200, 300 and 400 s here and 150 s in the second folder. Sorted together,
         // the three newest are 100, 150 and 200, so both folders must be merged before the list
         // is cut to three.
         for (int i = 1; i <= 4; ++i) f.crashReport("Tovik-" + std::to_string(i) + ".ips", "r", i * 100.0);
         f.crashReport("Tovik-retired.ips", "r", 150, f.crashes / "Retired");
       },
       {"Tovik-1.ips", "Tovik-retired.ips", "Tovik-2.ips"}},
      {"the newest unreadable: the second and third only",
       [](ReportFixture& f) {
         // The three newest are chosen before they are read. The unreadable one of 50 s uses up a
         // place, leaving those of 100 and 200 s; the one of 300 s does not move up.
         f.crashReport("Tovik-1.ips", "r", 100);
         f.crashReport("Tovik-2.ips", "r", 200);
         f.crashReport("Tovik-3.ips", "r", 300);
         // Over the 16 MiB a report may have (sparse: no real bytes), so it is not read.
         const fs::path big = f.crashReport("Tovik-0.ips", "", 50);
         // Changing the size also updates the modification time, so the age has to be set again
         // afterwards.
         fs::resize_file(big, 17 * 1024 * 1024);
         f.setAge(big, 50);
       },
       {"Tovik-1.ips", "Tovik-2.ips"}},
      {"a FIFO and a report that is not UTF-8 are skipped",
       [](ReportFixture& f) {
         // The FIFO is made before crashReport() is called in this case, so the folder has to be
         // created first.
         fs::create_directories(f.crashes);
         const fs::path fifo = f.crashes / "Tovik-fifo.ips";
         // Opening a FIFO for reading normally blocks until a writer comes, so a collector that
         // did not check the file type could hang here. Its age of 10 s makes it the newest
         // candidate.
         ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         f.setAge(fifo, 10);
         // The byte 0xEF opens a three-byte UTF-8 sequence, but a plain "v" follows, so the text
         // is invalid.
         f.crashReport("Tovik-latin1.ips", "na\xefve", 20);
         f.crashReport("Tovik-text.ips", "fine", 30);
       },
       {"Tovik-text.ips"}},
      {"other programs' reports are not ours",
       [](ReportFixture& f) {
         // The first name lacks the hyphen right after "Tovik" and the second does not end in
         // ".ips"; a name has to satisfy both rules.
         f.crashReport("TovikLauncher-1.ips", "r", 10);
         f.crashReport("Tovik-1.ips.txt", "r", 10);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportFixture fixture;
    c.arrange(fixture);
    std::vector<std::string> names;
    for (const auto& crash : fixture.collect().crashReports) names.push_back(crash.fileName);
    EXPECT_EQ(names, c.attached);
  }
}

TEST(DiagnosticsCollector, CrashTextsAndLogLinesAreSanitisedAndTheLogIsCutTo300Lines) {
  ReportFixture fixture;
  // Covers several rules at once: the number after "pid" becomes a quoted mark even with a space
  // before the colon, the home folder becomes "~", and "Anna" is replaced although its capital
  // letter differs from the folder's name.
  fixture.crashReport("Tovik-1.ips", R"({"pid" : 4711, "path": "/home/anna/.local/bin/tovik", "user": "Anna"})", 10);
  for (int i = 0; i < 310; ++i) fixture.logLine("Line " + std::to_string(i) + " /home/anna/x anna");
  const DiagnosticsReport report = fixture.collect();
  ASSERT_EQ(report.crashReports.size(), 1u);
  EXPECT_EQ(report.crashReports[0].text, R"({"pid" : "<redacted>", "path": "~/.local/bin/tovik", "user": "USER"})");
  ASSERT_EQ(report.logLines.size(), 300u);
  EXPECT_NE(report.logLines.front().find("INFO Line 10 ~/x USER"), std::string::npos) << report.logLines.front();
  EXPECT_NE(report.logLines.back().find("INFO Line 309 ~/x USER"), std::string::npos);
}

TEST(DiagnosticsCollector, EveryTitleAndKeyHasAnEnglishForm) {
  ReportFixture fixture;
  // A row that is downloading and also carries a failure brings out both the state and the error
  // item, so their keys are compared too.
  fixture.model->models.set({ModelRow{"m", "M", 1, ModelStatus::downloading(0.5), true, ModelDownloadFailure::noNetwork()}});
  const DiagnosticsReport russian = fixture.collect();
  DiagnosticsReport english;
  {
    // The guard's scope covers just this second collection; the report holds finished texts, so it
    // can be compared after the scope ends.
    LanguageGuard guard(UiLanguage::en);
    english = fixture.collect();
  }
  // The sections and items are paired by index below, so equal counts have to be certain first.
  ASSERT_EQ(russian.sections.size(), english.sections.size());
  for (std::size_t i = 0; i < russian.sections.size(); ++i) {
    const auto& ru = russian.sections[i];
    const auto& en = english.sections[i];
    // A title that is the same in both languages most likely has no translation.
    EXPECT_NE(ru.title, en.title);
    ASSERT_EQ(ru.items.size(), en.items.size());
    for (std::size_t j = 0; j < ru.items.size(); ++j) {
      SCOPED_TRACE(ru.items[j].key);
      EXPECT_NE(ru.items[j].key, en.items[j].key);
    }
  }
  EXPECT_EQ(itemOf(english, "Computer", "System"), "Debian GNU/Linux 12 (6.1.0-18-amd64)");
  EXPECT_EQ(itemOf(english, "Computer", "Computer model"), "ThinkPad X1");
  // Values are translated along with the keys; 0.5 reads as 50%.
  EXPECT_EQ(itemOf(english, "Speech recognition", "State"), "downloading · 50%");
  EXPECT_EQ(itemOf(english, "Permissions", "Restart needed"), "no");
}

TEST(DiagnosticsCollector, InstallLocationByTheProgramsPath) {
  struct Case {
    const char* path;
    bool appImage;
    const char* home;
    const char* expected;
  };
  // The AppImage flag is decided before the path. Folder names must match whole and with the same
  // case, so "/usrx", "/USR" and ".localised" do not count. A slash at the end of the home folder
  // changes nothing, while a home of "/" matches no local install. Another user's ".local" is
  // "other" too.
  const Case cases[] = {
      {"/home/anna/Apps/Tovik.AppImage", true, "/home/anna", "AppImage"},
      {"/usr/bin/tovik", true, "/home/anna", "AppImage"},  // the AppImage file is what counts
      {"/usr/bin/tovik", false, "/home/anna", "/usr"},
      {"/usr/local/bin/tovik", false, "/home/anna", "/usr"},
      {"/opt/tovik/bin/tovik", false, "/home/anna", "/opt"},
      {"/home/anna/.local/bin/tovik", false, "/home/anna", "~/.local"},
      {"/home/anna/.local/bin/tovik", false, "/home/anna/", "~/.local"},
      {"/home/anna/.localised/tovik", false, "/home/anna", "other"},
      {"/home/bob/.local/bin/tovik", false, "/home/anna", "other"},
      {"/media/anna/USB/tovik", false, "/home/anna", "external volume"},
      {"/run/media/anna/USB/tovik", false, "/home/anna", "external volume"},
      {"/mnt/data/tovik", false, "/home/anna", "external volume"},
      {"/home/anna/Downloads/tovik", false, "/home/anna", "other"},
      {"/usrx/bin/tovik", false, "/home/anna", "other"},
      {"/USR/bin/tovik", false, "/home/anna", "other"},
      {"/.local/bin/tovik", false, "/", "other"},
      {"", false, "/home/anna", "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // This form takes everything as arguments, so the cases depend neither on the environment nor
    // on where the test program lies.
    EXPECT_EQ(DiagnosticsCollector::installLocation(c.path, c.appImage, c.home), c.expected);
  }
}

TEST(DiagnosticsCollector, TheRunningProgramIsItsAppImageElseItsExecutable) {
  const char* before = std::getenv("APPIMAGE");
  // Copied into a string before the variable is changed, because setenv may invalidate the pointer
  // that getenv returned.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("APPIMAGE", "/usr/bin/Tovik.AppImage", 1);
  // By its path alone this would be "/usr", so the answer shows that the variable itself decides.
  EXPECT_EQ(DiagnosticsCollector::installLocation("/nonexistent-home"), "AppImage");
  // Unset or empty: the executable's own path, wherever the build tree lies.
  const fs::path executable = fs::read_symlink("/proc/self/exe");
  ::setenv("APPIMAGE", "", 1);
  // An empty variable counts as unset. The place of the build tree is not known in advance, so the
  // expected value is computed from the executable's path and not written out.
  EXPECT_EQ(DiagnosticsCollector::installLocation("/nonexistent-home"),
            DiagnosticsCollector::installLocation(executable, false, "/nonexistent-home"));
  ::unsetenv("APPIMAGE");
  EXPECT_EQ(DiagnosticsCollector::installLocation("/nonexistent-home"),
            DiagnosticsCollector::installLocation(executable, false, "/nonexistent-home"));
  // The environment belongs to the whole process, so later tests would see the change. If the
  // variable was not set before, the unsetenv above has already restored that state.
  if (saved) ::setenv("APPIMAGE", saved->c_str(), 1);
}

}  // namespace
}  // namespace tovik::app::testing
