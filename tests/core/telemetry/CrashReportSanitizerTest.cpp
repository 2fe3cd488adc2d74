/*
 * Checks the removal of personal data from crash report text: identifying JSON values, the own
 * home folder, other users' folders and the login name. The main table passes each text through
 * the whole sanitizer with a chosen home and user, so a row also shows that the other steps leave
 * it alone. Separate tests cover the order of the two folder steps, the byte cap and the lookup of
 * the real account.
 */
#include <gtest/gtest.h>

#include "core/telemetry/CrashReportSanitizer.h"

namespace tovik {
namespace {

using CrashReportSanitizer::sanitize;
// 1,048,576 bytes, far longer than the table's texts, so no row is cut or gets the truncation
// marker.
constexpr std::size_t noCap = 1 << 20;

// An empty `home` or `user` gives that step nothing to look for, which lets a row single out one
// rule.
struct Case {
  const char* name;
  const char* text;
  const char* home;
  const char* user;
  const char* expected;
};

TEST(CrashReportSanitizerTest, Table) {
  // Only a value that starts with a digit or a quote is replaced, so -1, null, true, objects and
  // arrays stay, and the replacement is quoted to keep the JSON well formed. In the raw strings \/
  // is two characters, the escaped slash of JSON. For the login name, letters, digits and
  // underscores count as parts of a word: "anna_b" and "2anna" stay, but "anna.log" becomes
  // "USER.log".
  const Case cases[] = {
      {"digits become a quoted redaction, spacing kept", R"("pid" : 4711,)", "", "", R"("pid" : "<redacted>",)"},
      {"strings too", R"({"bootSessionUUID":"6c1f-aa"})", "", "", R"({"bootSessionUUID":"<redacted>"})"},
      {"line breaks count as white space", "\"userID\"\n:\n\t501", "", "", "\"userID\"\n:\n\t\"<redacted>\""},
      {"negative pid and null userID stay", R"("pid": -1, "userID": null)", "", "", R"("pid": -1, "userID": null)"},
      {"true, objects and arrays stay", R"("pid": true, "coalitionID": {"a":1}, "sleepWakeUUID": [1])", "", "",
       R"("pid": true, "coalitionID": {"a":1}, "sleepWakeUUID": [1])"},
      {"parentPid under its own name", R"("parentPid": 1, "pid": 2)", "", "",
       R"("parentPid": "<redacted>", "pid": "<redacted>")"},
      {"keys are case-sensitive", R"("PID": 7, "Pid": 8)", "", "", R"("PID": 7, "Pid": 8)"},
      {"every identifying key", R"({"deviceIdentifierForVendor":"d","crashReporterKey":"c","coalitionID":9})", "", "",
       R"({"deviceIdentifierForVendor":"<redacted>","crashReporterKey":"<redacted>","coalitionID":"<redacted>"})"},
      {"own home, plain", "at /home/anna/x", "/home/anna", "", "at ~/x"},
      {"own home, escaped", R"("path":"\/home\/anna\/x")", "/home/anna", "", R"("path":"~\/x")"},
      {"trailing slash of the home ignored", "/home/anna/x", "/home/anna/", "", "~/x"},
      {"own home on the original platform", "/Users/anna/Library/x", "/Users/anna", "", "~/Library/x"},
      {"other users' folders", "/home/bob/x /Users/bob/x", "/home/anna", "", "/home/USER/x /Users/USER/x"},
      {"other users' folders, escaped", R"(\/home\/bob\/x \/Users\/bob\/x /home\/bob)", "/home/anna", "",
       R"(\/home\/USER\/x \/Users\/USER\/x /home\/USER)"},
      {"a name runs to a quote or white space", R"("/home/bob" /home/bob x)", "", "", R"("/home/USER" /home/USER x)"},
      {"no name, no change", "/home/ /Users/\"", "", "", "/home/ /Users/\""},
      {"login name in any case, standing alone", "anna Anna ANNA", "", "anna", "USER USER USER"},
      {"login name inside words stays", "annabel anna_b _anna 2anna", "", "anna", "annabel anna_b _anna 2anna"},
      {"login name between other characters", "(anna)/anna.log", "", "anna", "(USER)/USER.log"},
      {"pattern characters match only themselves", "a.b axb", "", "a.b", "USER axb"},
      {"a one-character name is kept", "a b a", "", "a", "a b a"},
      {"a Cyrillic name folds its case", "Анна АННА анна", "", "анна", "USER USER USER"},
      {"an empty home skips only its own step", R"("pid":1 /home/bob anna)", "", "anna",
       R"("pid":"<redacted>" /home/USER USER)"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize(c.text, c.home, c.user, noCap), c.expected) << c.name;
}

TEST(CrashReportSanitizerTest, OwnHomeGoesBeforeTheUserFolderRule) {
  // Were the folder rule first, the own home would become /home/USER instead of ~.
  EXPECT_EQ(sanitize("/home/anna/a /home/bob/b", "/home/anna", "", noCap), "~/a /home/USER/b");
}

TEST(CrashReportSanitizerTest, CapsAtTheByteLimitAndRepairsACutLetter) {
  const std::string marker = "\n…[truncated]\n";
  // The ellipsis takes three bytes in UTF-8: 1 + 3 + 11 + 1 = 16.
  ASSERT_EQ(marker.size(), 16u);
  const std::string ten = "0123456789";
  EXPECT_EQ(sanitize(ten, "", "", 10), ten);
  // The marker comes on top of the limit: eleven bytes are cut to ten, and the result is 26 bytes
  // long. Text of exactly the limit, as above, stays whole.
  EXPECT_EQ(sanitize(ten + "A", "", "", 10), ten + marker);
  // "ж" is two bytes: a cap after its first byte repairs the rest to U+FFFD.
  EXPECT_EQ(sanitize("abcжd", "", "", 4), "abc\xEF\xBF\xBD" + marker);
  // Three letters and the two bytes of "ж" fill the five bytes exactly, so nothing needs repair.
  EXPECT_EQ(sanitize("abcжd", "", "", 5), "abcж" + marker);
  EXPECT_EQ(sanitize("", "", "", 0), "");
}

TEST(CrashReportSanitizerTest, CurrentAccountMatchesTheProcess) {
  CrashReportSanitizer::Account account = CrashReportSanitizer::currentAccount();
  EXPECT_FALSE(account.userName.empty());
  // rfind with position 0 can match only at the start, so this requires an absolute path.
  EXPECT_EQ(account.homeDirectory.rfind('/', 0), 0u);
}

}  // namespace
}  // namespace tovik
