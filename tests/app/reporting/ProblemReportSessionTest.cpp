/*
 * Drives a problem report session from opening to hand-over and checks what comes out: the e-mail,
 * the mailto link, the archive, the clipboard text, the notice and the log lines. Fixture tests
 * build a session through open() or environment(), which join a recording hand-over, a real zip
 * packer, a clock moved by hand and a folder under a temporary directory. Switches on the
 * hand-over make composing or opening fail and so steer the session to its fallbacks. The folder
 * and chat link are read when the environment is built, so tests change them before opening a
 * session.
 */
#include "app/reporting/ProblemReportSession.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "app/reporting/ReportMail.h"
#include "core/support/TovikPaths.h"
#include "core/unicode/Unicode.h"
#include "platform/archive/LibzipPacker.h"
#include "tests/app/model/LanguageGuard.h"
#include "tests/app/reporting/ReportFixture.h"
#include "tests/platform/archive/ZipReading.h"

namespace tovik::app::testing {
namespace {

using tovik::testing::permissionsOf;
using tovik::testing::readText;
using tovik::testing::readZip;
using tovik::testing::writeText;

// The notices are compared word for word in Russian, the language the sessions here run in unless
// a test switches it.
const std::string kEmailSent = "Письмо открыто в почте — проверьте и отправьте его.";
const std::string kAttach = "Приложите к письму архив — он показан в папке.";
const std::string kZipFailed = "Не удалось собрать архив. Скопируйте текст отчёта вместо него.";
const std::string kShown = "Архив показан в папке.";
const std::string kCopied = "Текст отчёта скопирован (без файлов сбоев).";

// Turns "%D0%B6" into the two bytes of "ж". A plus sign stays a plus, so a link that wrote spaces
// as "+" would not compare equal to the expected text. A "%" with fewer than two characters after
// it is copied as it is.
std::string percentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The decoded value of `name` in a "mailto:" link's query.
std::string queryValue(const std::string& link, const std::string& name) {
  // The name is searched together with its separator, "?" for the first parameter and "&" for
  // later ones, so the same word inside a value is not taken for the parameter.
  std::size_t start = link.find('?' + name + '=');
  if (start == std::string::npos) start = link.find('&' + name + '=');
  // A marker that differs from an empty value, so a missing parameter cannot pass for an empty
  // one.
  if (start == std::string::npos) return "<none>";
  // The 2 covers the separator and the "=" around the name: for "?subject=" at position 10 the
  // value starts at 10 + 7 + 2 = 19.
  const std::size_t value = start + name.size() + 2;
  // For the last parameter find() returns npos; the subtraction still gives a huge count, which
  // substr() cuts to the end of the link.
  return percentDecoded(link.substr(value, link.find('&', value) - value));
}

// The names are sorted because directory iteration has no set order. A missing folder gives an
// empty list, not an exception, so tests that need to tell the two apart ask fs::exists().
std::vector<std::string> folderListing(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ProblemReportSessionTest : public ::testing::Test {
 protected:
  // Built anew for each session. The session works on the fixture's own hand-over, so a test may
  // flip its switches after the session is open.
  ProblemReportSession::Environment environment() {
    return {.handOver = handOver,
            .packer = packer,
            .clock = f.harness.clock,
            .reportsFolder = folder,
            .timeZoneId = "Europe/Moscow",
            .supportEmail = "support@tovik.app",
            .supportChat = chat,
            .sources = [this] { return f.sources; },
            .informationKeys = BuildInfo::informationKeys(),
            .log = [this](TovikLog::Level level, const std::string& message) {
              // The prefix keeps the level in the recorded line: "E " for errors, "I " for
              // everything else.
              f.harness.logLines.push_back((level == TovikLog::Level::error ? "E " : "I ") + message);
            }};
  }
  std::unique_ptr<ProblemReportSession> open(ProblemReportOrigin origin = ProblemReportOrigin::menu) {
    return std::make_unique<ProblemReportSession>(f.model, origin, environment());
  }
  std::vector<std::string>& logLines() { return f.harness.logLines; }
  std::string subject() const {
    return "Tovik " + SystemInfo::appVersion() + " (" + SystemInfo::appBuild() + "): проблема";
  }

  ReportFixture f;
  RecordingHandOver handOver;
  LibzipPacker packer;
  // Uses f, so it must be declared after it: members are initialised in order of declaration.
  // Nothing here creates the folder, which lets tests check that a route without an archive leaves
  // none behind.
  fs::path folder = f.harness.temp / "run" / "Tovik Reports";
  std::optional<EndpointUrl> chat;
};

TEST_F(ProblemReportSessionTest, AnEmptyDescriptionGivesTheBareBodyAndTheArchiveGoesWithIt) {
  f.logLine("Launch: Tovik");
  auto session = open();
  session->sendByEmail();

  // One call only: once the compose service takes the e-mail, neither the link nor the reveal
  // follows.
  ASSERT_EQ(handOver.calls, (std::vector<std::string>{"compose"}));
  const ReportHandOver::Email& email = handOver.emails[0];
  // The blank lines between the prompt and the signature are the room for the user's own words
  // when no description was typed.
  EXPECT_EQ(email.body, "Опишите, что случилось:\n\n\n\n— \nДиагностика Tovik во вложении.");
  EXPECT_EQ(email.address, "support@tovik.app");
  EXPECT_EQ(email.subject, subject());
  ASSERT_TRUE(email.attachment);
  EXPECT_EQ(email.attachment, session->zipURL());
  EXPECT_EQ(email.attachment->parent_path(), folder);
  // Folder and archive are open to their owner alone, since the report holds the log and the crash
  // reports.
  EXPECT_EQ(permissionsOf(folder), 0700u);
  EXPECT_EQ(permissionsOf(*email.attachment), 0600u);
  const auto entries = readZip(*email.attachment);
  // Entries lie in a folder inside the zip named like the archive without ".zip", so unpacking
  // gives one folder.
  const std::string base = email.attachment->stem().string() + "/";
  ASSERT_TRUE(entries.count(base + "report.txt"));
  // The archived report.txt must be byte for byte the summary that the session offers for preview.
  EXPECT_EQ(entries.at(base + "report.txt").bytes, session->summaryText());
  EXPECT_NE(entries.at(base + "tovik.log").bytes.find("INFO Launch: Tovik\n"), std::string::npos);
  EXPECT_EQ(session->notice.get(), kEmailSent);
  EXPECT_EQ(logLines(), (std::vector<std::string>{"I Problem report: email (menu)"}));
}

// Without a runtime folder the archives wait in the cache folder; a reports folder there that
// the user made with the usual mode 0755 is narrowed to the user and used.
TEST_F(ProblemReportSessionTest, AReportsFolderOfOursOpenToOthersIsNarrowedAndTheArchiveIsBuilt) {
  TovikPaths::Environment paths;
  paths.home = (f.harness.temp / "home").string();
  folder = TovikPaths::problemReports(paths);
  ASSERT_EQ(folder, f.harness.temp / "home" / ".cache" / "app.tovik.mac" / "Reports");
  fs::create_directories(folder);
  // The mode is set by chmod because create_directories() applies the process umask, which could
  // leave a narrower mode and make the later 0700 check prove nothing.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  auto session = open();
  session->showInFinder();
  EXPECT_EQ(session->notice.get(), kShown);
  ASSERT_TRUE(session->zipURL());
  EXPECT_EQ(session->zipURL()->parent_path(), folder);
  EXPECT_EQ(permissionsOf(folder), 0700u);
  EXPECT_EQ(handOver.revealed, std::vector<fs::path>{*session->zipURL()});
  // Showing the archive writes no log line on success. The streamed front() is evaluated only when
  // the check fails, so it never touches an empty list.
  EXPECT_TRUE(logLines().empty()) << logLines().front();
}

TEST_F(ProblemReportSessionTest, WithoutTheComposeServiceALinkOpensAndTheArchiveIsShown) {
  // The compose service refuses, which sends sendByEmail() down its fallback: compose, then link,
  // then reveal, as the call list below shows. A mailto link cannot carry the archive, so the user
  // is shown it to attach by hand.
  handOver.composeTakes = false;
  auto session = open(ProblemReportOrigin::crash);
  // Holds the characters that have a meaning of their own in a query, "&", "=" and "+", along with
  // spaces and Cyrillic letters.
  session->userDescription.set("Вставка & запятая = плюс + пробел");
  session->sendByEmail();

  ASSERT_EQ(handOver.calls.size(), 3u);
  EXPECT_EQ(handOver.calls[0], "compose");
  ASSERT_EQ(handOver.links.size(), 1u);
  const std::string& link = handOver.links[0];
  EXPECT_EQ(link.rfind("mailto:support@tovik.app?subject=", 0), 0u) << link;
  // The search starts after "subject=" (8 characters). The first space, plus, equals sign or
  // ampersand found must be the one that opens "&body=", so none of them stands raw in the
  // subject.
  EXPECT_EQ(link.find_first_of(" +=&", link.find("subject=") + 8), link.find("&body=")) << "the query is encoded in full";
  EXPECT_EQ(queryValue(link, "subject"), subject());
  // Unlike the e-mail with an attachment, the link's body also carries the summary text. The whole
  // of it fits here within the link's limit, so nothing is cut.
  const std::string body = ReportMail::body(session->userDescription.get()) + "\n\n" + session->summaryText();
  EXPECT_EQ(queryValue(link, "body"), body);
  EXPECT_EQ(handOver.calls[2], "reveal " + session->zipURL()->string());
  EXPECT_EQ(session->notice.get(), kAttach);
  EXPECT_EQ(logLines(), (std::vector<std::string>{"I Problem report: email (crash)"}));
}

TEST(ReportMail, TheLinkBodyIsCutTo1500WholeCharactersAndTheSubjectNever) {
  const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467";  // one character of five scalars
  std::string body;
  // Each "ж" takes two bytes in UTF-8, so these 1499 characters are 2998 bytes: a limit counted in
  // bytes would cut far earlier.
  for (int i = 0; i < 1499; ++i) body += "ж";
  body += family + "after the cut";
  // Longer than the body's limit and ending in query characters, so both a cut and a missing
  // escape would show.
  std::string subject(2000, 's');
  subject += " & = +";

  const std::optional<std::string> link = ReportMail::mailtoLink("support+reports@tovik.app", subject, body);
  ASSERT_TRUE(link);
  // A plus in the address is escaped too, while the "@" stays readable.
  EXPECT_EQ(link->rfind("mailto:support%2Breports@tovik.app?subject=", 0), 0u);
  EXPECT_EQ(queryValue(*link, "subject"), subject);
  const std::string cut = queryValue(*link, "body");
  EXPECT_EQ(unicode::graphemeCount(std::string_view(cut)), 1500);
  // The family is the 1500th character and must survive with all its joiners; counting scalars
  // would have cut inside it.
  EXPECT_EQ(cut.substr(cut.size() - family.size()), family);
  // A body within the limit stays whole; without an address there is no link.
  EXPECT_EQ(queryValue(*ReportMail::mailtoLink("a@b", "s", "short"), "body"), "short");
  EXPECT_FALSE(ReportMail::mailtoLink("", "s", "b"));
}

TEST_F(ProblemReportSessionTest, ALongReportMakesTheLinkBodyExactly1500Characters) {
  handOver.composeTakes = false;
  auto session = open();
  // "Опишите, что случилось:" and two line feeds are 25 characters: the first flag is the
  // 1500th, the second is cut.
  const std::string flag = "🇷🇺";
  // 25 + 1474 = 1499 characters stand before the first flag. A flag is two scalars, so counting
  // scalars would keep only half of it.
  const std::string kept(1474, 'x');
  session->userDescription.set(kept + flag + flag);
  session->sendByEmail();
  ASSERT_EQ(handOver.links.size(), 1u);
  const std::string body = queryValue(handOver.links[0], "body");
  EXPECT_EQ(body, "Опишите, что случилось:\n\n" + kept + flag);
  EXPECT_EQ(unicode::graphemeCount(std::string_view(body)), 1500);
  EXPECT_EQ(queryValue(handOver.links[0], "subject"), subject());
}

TEST_F(ProblemReportSessionTest, AFileInThePlaceOfTheFolderFailsTheArchiveOnly) {
  // A regular file at the folder's path makes building the archive fail while the other parts of a
  // hand-over can go on.
  writeText(folder, "not a folder");
  auto session = open();

  session->sendByEmail();
  EXPECT_EQ(logLines(), (std::vector<std::string>{"I Problem report: email (menu)",
                                                  "E Problem report: zip failed: ReportsFolderError.notAFolder"}));
  ASSERT_EQ(handOver.emails.size(), 1u) << "the e-mail is still composed";
  EXPECT_FALSE(handOver.emails[0].attachment);
  // The notice speaks of the opened e-mail and not of the archive, because the mail route itself
  // succeeded.
  EXPECT_EQ(session->notice.get(), kEmailSent);

  // Here the archive is the whole point, so its failure becomes the notice and nothing is
  // revealed.
  session->showInFinder();
  EXPECT_EQ(session->notice.get(), kZipFailed);
  EXPECT_EQ(handOver.revealed.size(), 0u);

  handOver.composeTakes = false;
  session->sendByEmail();
  // The link still opens without an archive. Only the reveal is skipped, having nothing to show.
  EXPECT_EQ(handOver.links.size(), 1u);
  EXPECT_EQ(handOver.revealed.size(), 0u);
  EXPECT_EQ(session->notice.get(), kZipFailed) << "without an archive the failure notice stays";
  EXPECT_FALSE(session->zipURL());
  // The user's file is neither overwritten nor removed on the way.
  EXPECT_EQ(readText(folder), "not a folder");
}

TEST_F(ProblemReportSessionTest, ALinkInThePlaceOfTheFolderIsNeitherFollowedNorRemoved) {
  const fs::path target = f.harness.temp / "target";
  fs::create_directories(target);
  fs::create_directories(folder.parent_path());
  // Following the link would put the archive into a folder somewhere else, so a link counts as
  // "not a folder" even when its target is one.
  fs::create_directory_symlink(target, folder);
  auto session = open();
  session->showInFinder();
  EXPECT_EQ(logLines().back(), "E Problem report: zip failed: ReportsFolderError.notAFolder");
  EXPECT_EQ(session->notice.get(), kZipFailed);
  EXPECT_TRUE(folderListing(target).empty());
  // Clean-up keeps to the same rule: the link is left standing.
  ProblemReportSession::removeTemporaryFiles(folder);
  EXPECT_TRUE(fs::is_symlink(folder));
}

TEST_F(ProblemReportSessionTest, TwoHandOversLeaveOneArchive) {
  auto session = open();
  session->showInFinder();
  // Copied now, because the next hand-over gives the session a new archive path.
  const fs::path first = *session->zipURL();
  // The archive name carries a time stamp in whole seconds, so two seconds ensure a different
  // name.
  f.harness.clock.advance(2);
  session->sendByEmail();
  ASSERT_NE(*session->zipURL(), first);
  // Building the second archive removed the first, so repeated hand-overs do not pile up reports.
  EXPECT_EQ(folderListing(folder), (std::vector<std::string>{session->zipURL()->filename().string()}));
  EXPECT_EQ(handOver.revealed, (std::vector<fs::path>{first}));
  EXPECT_EQ(session->notice.get(), kEmailSent);

  ProblemReportSession::removeTemporaryFiles(folder);
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(ProblemReportSessionTest, TheChatRouteNeedsALink) {
  auto session = open();
  // Without a chat link the call returns with no trace: no archive, no log line, no notice.
  session->openTelegram();
  EXPECT_TRUE(handOver.calls.empty());
  EXPECT_TRUE(logLines().empty());
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(session->notice.get());

  chat = TelemetryEndpoint::parseURL("https://t.me/tovik_support");
  // A new session is needed, as the first was opened with an environment that held no link.
  auto withChat = open(ProblemReportOrigin::settings);
  withChat->openTelegram();
  // The archive is shown before the chat opens, so that it is ready to be dragged in.
  EXPECT_EQ(handOver.calls, (std::vector<std::string>{"reveal " + withChat->zipURL()->string(), "link https://t.me/tovik_support"}));
  EXPECT_EQ(withChat->notice.get(), "Перетащите архив из папки в чат поддержки и опишите проблему.");
  EXPECT_EQ(logLines(), (std::vector<std::string>{"I Problem report: telegram (settings)"}));
}

TEST_F(ProblemReportSessionTest, CopyingPutsTheSummaryAndTheLogOnTheClipboardWithoutAnArchive) {
  auto session = open();
  session->copyText();
  ASSERT_EQ(handOver.copied.size(), 1u);
  // An empty log is replaced by a sentence, so the reader can tell it from a log that was lost.
  EXPECT_EQ(handOver.copied[0], session->summaryText() + "\n\n--- tovik.log ---\nЖурнал пуст.");
  EXPECT_EQ(session->notice.get(), kCopied);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(logLines().empty());

  f.logLine("one");
  f.logLine("two");
  session->copyText();
  const std::string& text = handOver.copied[1];
  EXPECT_NE(text.find("--- tovik.log ---\n"), std::string::npos);
  const std::string log = session->logText();
  // Two entries and one line feed: entries are separated by line feeds and the last has none after
  // it.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  // "INFO two" is 8 characters, so this compares the end of the log and leaves out the time stamp
  // before it.
  EXPECT_EQ(log.substr(log.size() - 8), "INFO two");
  EXPECT_EQ(text.substr(text.size() - log.size()), log);
}

TEST_F(ProblemReportSessionTest, HandOversCollectAgainWhileTheStateLivesThenKeepTheLastReport) {
  auto session = open();
  EXPECT_EQ(itemOf(session->report.get(), "Распознавание речи", "Готовность"), "notInstalled");
  // Changed after the session collected its first report, so seeing "ready" below proves that
  // copying collected again.
  f.model->asrReadiness.set(ASRReadiness::ready());
  session->copyText();
  EXPECT_EQ(itemOf(session->report.get(), "Распознавание речи", "Готовность"), "ready");
  EXPECT_EQ(session->report.get().createdAt, f.harness.clock.wallNow());

  const DiagnosticsReport last = session->report.get();
  // Both handles on the application state are dropped, the fixture's and the harness's, so that
  // the session can no longer reach it.
  f.model.reset();
  f.harness.viewModel.reset();
  // If a new report were made, its creation time would now differ and the comparison with the last
  // one would fail.
  f.harness.clock.advance(5);
  session->showInFinder();
  EXPECT_EQ(session->report.get(), last);
  EXPECT_TRUE(session->zipURL());
}

TEST_F(ProblemReportSessionTest, APreparedReportIsNeverCollectedAgain) {
  // 11:12:01 UTC is 14:12:01 in Europe/Moscow (UTC+3), which gives the 141201 in the archive name
  // expected below.
  const DiagnosticsReport prepared{*IsoDate::parse("2026-12-13T11:12:01Z"), "", {{"Секция", {{"ключ", "значение"}}}},
                                   {"line"}, {{"Tovik-1.ips", "{}"}}};
  ProblemReportSession session(ProblemReportOrigin::crash, prepared, environment());
  int notified = 0;
  // The count must stay 0 through all three hand-overs; this also relies on subscribing not
  // delivering the current value.
  Subscription watch = session.report.subscribe([&](const DiagnosticsReport&) { ++notified; });
  session.userDescription.set("описание");
  session.copyText();
  session.showInFinder();
  session.sendByEmail();
  EXPECT_EQ(session.report.get(), prepared);
  EXPECT_EQ(notified, 0);
  // The stamp is the report's, on the given zone's clock.
  EXPECT_EQ(session.zipURL()->filename(), "Tovik-report-2026-12-13-141201.zip");
  const auto entries = readZip(*session.zipURL());
  EXPECT_EQ(entries.at("Tovik-report-2026-12-13-141201/Tovik-1.ips").bytes, "{}");
  // The description is typed after the report was prepared, yet lands in report.txt: the summary
  // joins it in and the report itself stays unchanged.
  EXPECT_NE(entries.at("Tovik-report-2026-12-13-141201/report.txt").bytes.find("описание"), std::string::npos);
}

TEST_F(ProblemReportSessionTest, WhenNothingCanShowTheArchiveTheNoticeSaysWhereItIs) {
  // Composing still works; only links and reveals throw.
  handOver.openerWorks = false;
  auto session = open();
  session->showInFinder();
  EXPECT_EQ(logLines(), (std::vector<std::string>{"E Problem report: reveal failed: HandOverError.openerMissing"}));
  // The archive was built although it could not be shown, so the notice gives its full path.
  EXPECT_EQ(session->notice.get(), "Архив сохранён: " + session->zipURL()->string());

  // Clears the line of the first reveal, so the next comparison sees only what sendByEmail() logs.
  // There the failed link does not stop the attempt to reveal.
  logLines().clear();
  handOver.composeTakes = false;
  session->sendByEmail();
  EXPECT_EQ(logLines(), (std::vector<std::string>{"I Problem report: email (menu)",
                                                  "E Problem report: link failed: HandOverError.openerMissing",
                                                  "E Problem report: reveal failed: HandOverError.openerMissing"}));
}

TEST_F(ProblemReportSessionTest, TheMailTextsAndNoticesHaveEnglishForms) {
  // Walks one session through its notices and collects each text. It undoes what it changed (the
  // chat link, the opener switch, the blocking file), so it can run again from the same start.
  auto texts = [this] {
    std::vector<std::string> seen;
    auto session = open();
    seen.push_back(session->subject());
    seen.push_back(session->logText());
    seen.push_back(session->summaryText().substr(session->summaryText().find("##")));
    seen.push_back(ReportMail::body(""));
    // Set here, not assumed, because the lambda itself leaves the switch off.
    handOver.composeTakes = true;
    session->sendByEmail();
    seen.push_back(*session->notice.get());
    handOver.composeTakes = false;
    session->sendByEmail();
    seen.push_back(*session->notice.get());
    session->showInFinder();
    seen.push_back(*session->notice.get());
    session->copyText();
    seen.push_back(*session->notice.get());
    chat = TelemetryEndpoint::parseURL("https://t.me/tovik_support");
    auto withChat = open();
    withChat->openTelegram();
    seen.push_back(*withChat->notice.get());
    chat.reset();
    handOver.openerWorks = false;
    session->showInFinder();
    // The rest of this notice is a path. Ten bytes are the five letters of "Архив" in Russian, as
    // each takes two bytes.
    seen.push_back(session->notice.get()->substr(0, 10));
    handOver.openerWorks = true;
    // The archive folder must go first, or a file could not be written at its path.
    ProblemReportSession::removeTemporaryFiles(folder);
    writeText(folder, "blocked");
    session->showInFinder();
    EXPECT_EQ(logLines().back(), "E Problem report: zip failed: ReportsFolderError.notAFolder");
    seen.push_back(*session->notice.get());
    fs::remove(folder);
    return seen;
  };
  expectEveryTextHasAnEnglishForm(texts);
}

// A sentinel home folder and login name in the log, a crash report and a recognition failure
// reach none of what leaves the program.
TEST_F(ProblemReportSessionTest, NoHomePathOrLoginNameInTheBodyLinkClipboardOrArchive) {
  // Home and login name differ by a hyphen, so the two searches below find leaks of each on its
  // own.
  const std::string home = "/home/zq-sentinel-home";
  const std::string user = "zqsentinel";
  f.sources.account = {home, user};
  f.logLine("Model loaded from " + home + "/.local/share/Tovik/Models by " + user);
  f.crashReport("Tovik-1.ips", "{\"procPath\" : \"" + home + "/.local/bin/tovik\", \"user\" : \"" + user + "\"}", 10);
  f.model->asrReadiness.set(ASRReadiness::failed("cannot read " + home + "/x as " + user));
  // With composing refused, one sendByEmail() yields an e-mail body, a link and an archive to
  // search.
  handOver.composeTakes = false;
  auto session = open();
  session->sendByEmail();
  session->copyText();

  ASSERT_EQ(handOver.links.size(), 1u);
  ASSERT_EQ(handOver.copied.size(), 1u);
  ASSERT_TRUE(session->zipURL());
  std::map<std::string, std::string> texts = {{"e-mail body", handOver.emails[0].body},
                                              {"link", percentDecoded(handOver.links[0])},
                                              {"clipboard", handOver.copied[0]}};
  const std::string base = session->zipURL()->stem().string() + "/";
  for (const auto& [name, entry] : readZip(*session->zipURL())) texts[name] = entry.bytes;
  // Each archive entry is searched along with the body, link and clipboard, so a new file in the
  // archive is covered without a change here.
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    EXPECT_EQ(text.find("zq-sentinel"), std::string::npos);
    EXPECT_EQ(text.find(user), std::string::npos);
  }
  const std::string failure = "failed: cannot read ~/x as USER";
  const std::string logLine = "Model loaded from ~/.local/share/Tovik/Models by USER";
  // Removal must replace, not drop: the failure has to stay readable. The e-mail body is left out,
  // as it does not hold the summary.
  for (const std::string& name : {std::string("link"), std::string("clipboard"), base + "report.txt"}) {
    EXPECT_NE(texts[name].find(failure), std::string::npos) << name;
  }
  EXPECT_NE(texts["clipboard"].find(logLine), std::string::npos);
  EXPECT_NE(texts[base + "tovik.log"].find(logLine), std::string::npos);
  // Compared whole, so the crash report keeps its spacing and quoting and changes only in the path
  // and the name.
  EXPECT_EQ(texts[base + "Tovik-1.ips"], R"({"procPath" : "~/.local/bin/tovik", "user" : "USER"})");
}

}  // namespace
}  // namespace tovik::app::testing
