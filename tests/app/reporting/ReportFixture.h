/*
 * Gives the report tests an application state, controlled sources for DiagnosticsCollector and a
 * hand-over that records instead of acting. ReportFixture wires the fake machine facts, a log and
 * crash folders into one Sources value, which tests adjust before collecting. Its fixed time
 * stamps log lines, crash files and reports alike. RecordingHandOver stands in for the desktop and
 * can be told to refuse an e-mail or to throw.
 */
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/reporting/DiagnosticsCollector.h"
#include "core/reporting/ReportHandOver.h"
#include "core/support/TovikLog.h"
#include "tests/app/model/ViewModelHarness.h"
#include "tests/support/TempFolder.h"

namespace tovik::app::testing {

namespace fs = std::filesystem;

// Machine facts from a table.
class FakeSystemInfo final : public SystemInfo {
 public:
  // std::less<> lets find() take a string_view directly, without building a std::string for each
  // lookup.
  std::map<std::string, std::string, std::less<>> facts{{"hw.model", "ThinkPad X1"},
                                                        {"machdep.cpu.brand_string", "Example CPU @ 3.0GHz"}};
  std::string os = "Debian GNU/Linux 12 (6.1.0-18-amd64)";
  // Optional, so a test can empty it to play a machine that gives no answer.
  std::optional<std::int64_t> freeSpace = 5'000'000'000;
  std::optional<std::int64_t> memory = 17'179'869'184;
  // Mutable because freeDiskSpace() is const yet notes each location it was asked about, in order.
  mutable std::vector<fs::path> measured;

  std::optional<std::string> sysctlString(std::string_view name) const override {
    auto found = facts.find(name);
    if (found == facts.end()) return std::nullopt;
    return found->second;
  }
  std::string systemVersion() const override { return os; }
  std::int64_t systemMajor() const override { return 12; }
  std::optional<std::int64_t> freeDiskSpace(const fs::path& location) const override {
    measured.push_back(location);
    return freeSpace;
  }
  std::optional<std::int64_t> physicalMemory() const override { return memory; }
};

// An application state on virtual time with collector sources in one temporary folder: the
// log, the crash-report folders and an account ("/home/anna", "anna").
class ReportFixture {
 public:
  // The sources receive the addresses of the system and log members, so the fixture must stay in
  // place and outlive whatever uses them.
  ReportFixture() {
    sources.system = &system;
    sources.log = &log;
    // The second folder lies inside the first, and both are listed as places to search.
    sources.crashDirectories = {crashes, crashes / "Retired"};
    sources.account = {"/home/anna", "anna"};
    sources.modelsFolder = harness.temp / "Models";
    sources.installLocation = "/usr";
    sources.interfaceLanguage = "ru";
    sources.localeTag = "ru";
    model = harness.launch();
  }

  // Uses the fixed time in now, not the clock's current one: advancing the clock does not change
  // the creation time passed here.
  DiagnosticsReport collect(ProblemReportOrigin origin = ProblemReportOrigin::menu) {
    return DiagnosticsCollector::collect(*model, origin, now, sources);
  }

  // A crash report written `age` seconds before `now`.
  fs::path crashReport(const std::string& name, const std::string& text, double age, const fs::path& folder = {}) {
    // An empty folder argument means the default crash folder.
    const fs::path file = (folder.empty() ? crashes : folder) / name;
    tovik::testing::writeText(file, text);
    setAge(file, age);
    return file;
  }
  void setAge(const fs::path& file, double age) const {
    // The difference is taken in whole nanoseconds. With now at 100 s and an age of 1.5 s it is
    // 98'500'000'000, split into 98 s and 500'000'000 ns. The result must lie after the epoch,
    // since a negative count would give a negative nanosecond part.
    const auto when = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()) -
                      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(age));
    // Sets access and modification time alike; with AT_SYMLINK_NOFOLLOW a symbolic link is dated
    // itself, not its target.
    const timespec times[2] = {{when.count() / 1'000'000'000, when.count() % 1'000'000'000},
                               {when.count() / 1'000'000'000, when.count() % 1'000'000'000}};
    ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }

  void logLine(const std::string& message) { log.write(TovikLog::Level::info, message, now); }

  // Must stay first: the initialisers of crashes, log and now below read it.
  ViewModelHarness harness;
  FakeSystemInfo system;
  fs::path crashes = harness.temp / "DiagnosticReports";
  TovikLog log{harness.temp / "logs", TovikLog::defaultMaxBytes, [](TovikLog::Level, const std::string&) {}};
  // Taken once at construction. Tests that advance the clock leave it behind on purpose or compare
  // with the clock itself.
  Date now = harness.clock.wallNow();
  DiagnosticsCollector::Sources sources;
  // Shared, so a test can reset it to end the fixture's hold on the state.
  std::shared_ptr<AppViewModel> model;
};

// The value of `key` in the section titled `title`, if both are there.
inline std::optional<std::string> itemOf(const DiagnosticsReport& report, const std::string& title, const std::string& key) {
  for (const DiagnosticsReport::Section& section : report.sections) {
    // Skips to the next section on a different title. If a section has the title but not the key,
    // the search also goes on, so a later section of the same title can still answer.
    if (section.title != title) continue;
    for (const DiagnosticsReport::Item& item : section.items) {
      if (item.key == key) return item.value;
    }
  }
  return std::nullopt;
}

// Every hand-over, in order: "compose", "link <url>", "reveal <path>", "copy". What an e-mail
// carried is kept with the archive's bytes as they were at the call.
class RecordingHandOver final : public ReportHandOver {
 public:
  // Decides only the return value: a refused e-mail is recorded all the same.
  bool composeTakes = true;
  bool openerWorks = true;
  std::vector<std::string> calls;
  std::vector<Email> emails;
  std::vector<std::string> attachmentBytes;
  std::vector<std::string> links;
  std::vector<fs::path> revealed;
  std::vector<std::string> copied;

  bool composeEmail(const Email& email) override {
    calls.push_back("compose");
    emails.push_back(email);
    // Read at once, because a later hand-over may remove this archive. No attachment stores an
    // empty string, which keeps this list in step with emails, index by index.
    attachmentBytes.push_back(email.attachment ? tovik::testing::readText(*email.attachment) : "");
    return composeTakes;
  }
  void openLink(const std::string& url) override {
    // Noted before the possible throw, so calls holds attempts while links holds only what opened.
    // reveal() keeps the same order.
    calls.push_back("link " + url);
    // The first two parts reach the session's log as "HandOverError.openerMissing".
    if (!openerWorks) throw Error("HandOverError", "openerMissing", "нет");
    links.push_back(url);
  }
  void reveal(const fs::path& file) override {
    calls.push_back("reveal " + file.string());
    if (!openerWorks) throw Error("HandOverError", "openerMissing", "нет");
    revealed.push_back(file);
  }
  void copyText(const std::string& text) override {
    calls.push_back("copy");
    copied.push_back(text);
  }
};

}  // namespace tovik::app::testing
