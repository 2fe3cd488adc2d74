// The crash handler in real processes: a helper arms it, holds a sentinel and crashes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

#include "core/telemetry/CrashReportFile.h"
#include "core/telemetry/CrashReportSanitizer.h"
#include "platform/crash/SignalSafeText.h"
#include "tests/platform/crash/CrashHelperRun.h"
#include "tests/support/TempFolder.h"

namespace tovik {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// The helper holds this text while it crashes, and no part of it may reach the report. The test
// searches for the whole text and for its Cyrillic word alone, so a partial copy is caught too.
const std::string sentinel = "Маяк-7Q crash sentinel";

// One way to crash: the name is passed to the helper and also names the test, and the signal is
// the one the helper must die of.
struct Way {
  const char* name;
  int signal;
};

class CrashHandlerTest : public ::testing::TestWithParam<Way> {};

TEST_P(CrashHandlerTest, DiesOfTheSignalAndLeavesOneSanitisableReport) {
  const Way way = GetParam();
  TempFolder temp;
  const fs::path reports = temp / "DiagnosticReports";
  const int status = testing::runCrashHelper(reports, way.name, sentinel);
  // The process has to be killed by the signal, not exit by itself. WTERMSIG means something only
  // once WIFSIGNALED holds, so this check stops the test.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
  EXPECT_EQ(WTERMSIG(status), way.signal);

  std::vector<CrashReportFile> found = CrashReportScanner::find({reports}, "Tovik", std::nullopt, 10);
  ASSERT_EQ(found.size(), 1u);
  // The scanner returns only files it takes for reports, so the raw count of the folder catches
  // any other file left beside the report.
  ASSERT_EQ(std::distance(fs::directory_iterator(reports), fs::directory_iterator()), 1) << "nothing else is left";
  const std::string name = found[0].fileName();
  EXPECT_TRUE(CrashReportScanner::isTovikReport(name, "Tovik"));
  // The length is 6 for "Tovik-", 17 for the stamp and 4 for ".ips", 27 in all. A numbered name
  // such as one ending in "-2.ips" would be longer.
  EXPECT_EQ(name.size(), std::string("Tovik-2026-12-14-104049.ips").size()) << name;
  EXPECT_EQ(testing::permissionsOf(found[0].url), 0600u);
  EXPECT_EQ(testing::permissionsOf(reports), 0700u);

  const std::string text = testing::readText(found[0].url);
  EXPECT_EQ(text.find(sentinel), std::string::npos);
  EXPECT_EQ(text.find("Маяк"), std::string::npos);
  nlohmann::json report = nlohmann::json::parse(text);
  EXPECT_EQ(report["product"], "Tovik");
  EXPECT_EQ(report["version"], "1.2.3");
  EXPECT_EQ(report["build"], "45");
  EXPECT_EQ(report["os"], "Debian GNU/Linux 12 (6.1.0-test)");
  EXPECT_TRUE(IsoDate::parse(report["time"].get<std::string>()).has_value());
  // Rebuilds the file stamp from the ISO time: 2026-12-14T10:40:49Z gives 2026-12-14 from position
  // 0 and 10, 40 and 49 from positions 11, 14 and 17, joined as 2026-12-14-104049. The same 17
  // characters follow "Tovik-" in the name.
  EXPECT_EQ(report["time"].get<std::string>().substr(0, 10) + "-" +
                report["time"].get<std::string>().substr(11, 2) + report["time"].get<std::string>().substr(14, 2) +
                report["time"].get<std::string>().substr(17, 2),
            name.substr(6, 17))
      << "the file name carries the report's UTC time";
  // sigabbrev_np gives the name without its prefix, "ABRT" for SIGABRT, and null for a signal it
  // does not know, where the report is expected to hold an empty string.
  EXPECT_EQ(report["signal"], sigabbrev_np(way.signal) ? std::string("SIG") + sigabbrev_np(way.signal) : "");
  EXPECT_TRUE(report["code"].is_number_integer());
  EXPECT_TRUE(report.contains("faultAddress"));
  for (const char* key : {"pid", "parentPid", "userID"}) EXPECT_TRUE(report[key].is_number_integer()) << key;
  EXPECT_EQ(report["parentPid"], ::getpid()) << "the helper is our child";
  EXPECT_EQ(report["userID"], ::getuid());
  // A UUID in text form has 32 hex digits and four hyphens.
  EXPECT_EQ(report["bootSessionUUID"].get<std::string>().size(), 36u);
  ASSERT_TRUE(report["frames"].is_array());
  ASSERT_FALSE(report["frames"].empty());
  bool helperFrame = false;
  for (const auto& frame : report["frames"]) {
    EXPECT_EQ(frame["offset"].get<std::string>().rfind("0x", 0), 0u);
    // One frame from the helper is enough, since the others may belong to system libraries.
    helperFrame = helperFrame || frame["module"] == "tovik_crash_helper";
  }
  EXPECT_TRUE(helperFrame) << "return addresses name the helper's own module";

  CrashReportSanitizer::Account account = CrashReportSanitizer::currentAccount();
  // Sanitising must keep the report parseable as JSON, with the numeric ids replaced by a string.
  nlohmann::json sanitised = nlohmann::json::parse(
      CrashReportSanitizer::sanitize(text, account.homeDirectory, account.userName, CrashReportSanitizer::defaultMaxBytes));
  for (const char* key : {"pid", "parentPid", "userID", "bootSessionUUID"}) {
    EXPECT_EQ(sanitised[key], "<redacted>") << key;
  }
}

// The way's name becomes the test's suffix, so it has to be unique and made of letters, digits or
// underscores. Three ways end in SIGSEGV and are told apart only by that name.
INSTANTIATE_TEST_SUITE_P(Ways, CrashHandlerTest,
                         ::testing::Values(Way{"abort", SIGABRT}, Way{"null", SIGSEGV}, Way{"fpe", SIGFPE},
                                           Way{"overflow", SIGSEGV},
                                           Way{"threads", SIGSEGV}),
                         [](const ::testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

TEST(CrashHandlerTest, ATakenReportNameGetsANumberAndIsNeverReplaced) {
  TempFolder temp;
  const fs::path reports = temp / "DiagnosticReports";
  // The names of this second and the next ten are taken, whichever the crash falls in.
  std::vector<fs::path> taken;
  const std::int64_t now = std::time(nullptr);
  for (std::int64_t second = now; second <= now + 10; ++second) {
    taken.push_back(reports / (std::string("Tovik-") + signalsafe::utcStamp(second).file + ".ips"));
    testing::writeText(taken.back(), "earlier");
  }
  testing::runCrashHelper(reports, "abort", sentinel);
  std::vector<fs::path> added;
  for (const auto& entry : fs::directory_iterator(reports)) {
    // Whatever was not there before the crash is the new report.
    if (std::find(taken.begin(), taken.end(), entry.path()) == taken.end()) added.push_back(entry.path());
  }
  ASSERT_EQ(added.size(), 1u);
  const std::string name = added[0].filename().string();
  EXPECT_TRUE(std::any_of(taken.begin(), taken.end(), [&](const fs::path& file) {
    std::string base = file.filename().string();
    // Cuts the four characters of ".ips" and puts the number before the extension:
    // Tovik-2026-12-14-104049.ips becomes Tovik-2026-12-14-104049-2.ips.
    return name == base.substr(0, base.size() - 4) + "-2.ips";
  })) << name;
  for (const fs::path& file : taken) EXPECT_EQ(testing::readText(file), "earlier");
}

TEST(CrashHandlerTest, NarrowsOnlyAReportsFolderThatIsOursNeverOneBehindALink) {
  struct Case {
    const char* name;
    // Prepares the reports path; gives the real folder the reports land in.
    std::function<fs::path(const fs::path& reports, const fs::path& temp)> make;
    unsigned mode;  // of the real folder after arming
  };
  // Every folder starts at 0755, so a result of 0700 shows that arming narrowed it and 0755 that
  // it was left alone.
  const std::vector<Case> cases = {
      {"our own folder, left open to others",
       [](const fs::path& reports, const fs::path&) {
         fs::create_directories(reports);
         fs::permissions(reports, fs::perms(0755));
         return reports;
       },
       0700},
      {"a link to a folder of the user's",
       [](const fs::path& reports, const fs::path& temp) {
         fs::create_directories(temp / "synced" / "reports");
         fs::permissions(temp / "synced" / "reports", fs::perms(0755));
         fs::create_directory_symlink(temp / "synced" / "reports", reports);
         return temp / "synced" / "reports";
       },
       0755},
      {"a folder of another user",
       [](const fs::path& reports, const fs::path&) {
         fs::create_directories(reports);
         fs::permissions(reports, fs::perms(0755));
         // Giving a folder away needs privilege. Without it the empty path marks the case as not
         // made, and the loop below passes over it.
         if (::chown(reports.c_str(), 65534, 65534) != 0) return fs::path();
         return reports;
       },
       0755},
  };
  std::vector<std::string> notMade;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path reports = temp / "DiagnosticReports";
    const fs::path real = c.make(reports, temp.path());
    if (real.empty()) {
      notMade.push_back(c.name);
      continue;
    }
    const int status = testing::runCrashHelper(reports, "abort", sentinel);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(testing::permissionsOf(real), c.mode);
    if (real != reports) {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(reports))) << "the link stays";
    }
    // Scans the real folder, not the link, to show that leaving the mode alone does not cost the
    // report.
    std::vector<CrashReportFile> found = CrashReportScanner::find({real}, "Tovik", std::nullopt, 10);
    EXPECT_EQ(found.size(), 1u) << "the report lands where the path leads";
  }
  // Skips only after the other cases have run, so their failures still count.
  if (!notMade.empty()) GTEST_SKIP() << "only root can give a folder to another user; not run: " << notMade[0];
}

TEST(SignalSafeTextTest, UtcStampMatchesTheCalendar) {
  // Chosen for the calendar's edges: the epoch, the last second of a minute, the leap days of 2000
  // and 2024, and the last second of 2099. The C library's gmtime_r and strftime supply the
  // expected text.
  for (std::int64_t seconds : {0LL, 59LL, 951782400LL, 1781400049LL, 4102444799LL, 1709164800LL}) {
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    ::gmtime_r(&time, &parts);
    char file[32], iso[32];
    std::strftime(file, sizeof file, "%Y-%m-%d-%H%M%S", &parts);
    std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", &parts);
    signalsafe::Stamp stamp = signalsafe::utcStamp(seconds);
    EXPECT_STREQ(stamp.file, file) << seconds;
    EXPECT_STREQ(stamp.iso, iso) << seconds;
  }
}

}  // namespace
}  // namespace tovik
