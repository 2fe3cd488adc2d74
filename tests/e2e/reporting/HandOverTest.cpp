// The problem report's hand-over on the real desktop routes, under the harness: a stand-in
// portal and file manager on the harness's session bus, the real xdg-open handing links and
// folders to recording handlers that are the defaults in the harness's XDG folders, and the
// clipboard read back by another process.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/reporting/ProblemReportSession.h"
#include "app/reporting/ReportMail.h"
#include "core/async/VirtualClock.h"
#include "core/error/ErrorCode.h"
#include "platform/archive/LibzipPacker.h"
#include "platform/desktop/DesktopHandOver.h"
#include "support/ChildProcess.h"
#include "support/ClipboardElsewhere.h"
#include "tests/support/TempFolder.h"

namespace tovik::e2e {
namespace {

namespace fs = std::filesystem;
using tovik::testing::readText;
using tovik::testing::writeText;

// A handler that appends its one argument, and a line feed, to a file.
struct RecordingHandler {
  // Created by the script's first call; until then received() gives an empty string.
  fs::path record;
  fs::path script;
  std::string desktopFile;

  std::string received() const { return readText(record); }
};

class HandOverTest : public ::testing::Test {
 protected:
  // app_ keeps using argc_ and argv_ after construction, so both are members declared before it.
  HandOverTest() : app_(argc_, argv_) {}

  void SetUp() override {
    // A failed assertion in SetUp keeps the test body from running.
    ASSERT_TRUE(std::getenv("TOVIK_DESKTOP_ROOT")) << "runs under tests/e2e/with-desktop";
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
  }

  // Handles the Qt events waiting on this thread. Loops that wait for another process call it,
  // because nothing else runs the event loop here.
  void pump() { QCoreApplication::processEvents(); }

  // Installs a handler as the default for each MIME type in the harness's XDG folders.
  RecordingHandler handler(const std::string& name, const std::vector<std::string>& types) {
    // For "mail" these are mail.received, mail.sh and tovik-test-mail.desktop.
    RecordingHandler made{root_ / (name + ".received"), root_ / (name + ".sh"), "tovik-test-" + name + ".desktop"};
    // The argument is quoted in the script, so a link or path with spaces or & is recorded
    // unchanged. Appending makes a second call visible as a second line.
    writeText(made.script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + made.record.string() + "'\n");
    fs::permissions(made.script, fs::perms::owner_all);
    std::string mimeTypes;
    // Entries of a MimeType list end with a semicolon, the last one too.
    for (const std::string& type : types) mimeTypes += type + ";";
    writeText(fs::path(std::getenv("XDG_DATA_HOME")) / "applications" / made.desktopFile,
              "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + made.script.string() +
                  " %u\nMimeType=" + mimeTypes + "\n");
    // mimeapps.list is written anew on each call, so the defaults are gathered across calls.
    // Without that, installing "folders" after "mail" would drop the mail handler.
    for (const std::string& type : types) defaults_ += type + "=" + made.desktopFile + "\n";
    writeText(fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list", "[Default Applications]\n" + defaults_);
    return made;
  }

  // A stand-in service ("portal" or "file-manager") on the session bus, recording into a file.
  std::unique_ptr<ChildProcess> standIn(const std::string& kind, const fs::path& record) {
    auto child = std::make_unique<ChildProcess>(std::vector<std::string>{TOVIK_DESKTOP_STANDIN, kind, record.string()});
    EXPECT_TRUE(child->waitFor("READY\n")) << kind << " did not start: " << child->output();
    return child;
  }

  // A file that is empty or only half written does not parse and gives an empty array, so callers
  // can simply poll for the expected number of calls.
  static QJsonArray calls(const fs::path& record) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(readText(record))).array();
  }

  // Builds a session over a small fixed report: one section, two log lines and one crash file. Its
  // log callback writes into the fixture, so the session must not outlive the test.
  std::unique_ptr<app::ProblemReportSession> session(std::optional<EndpointUrl> chat = std::nullopt) {
    DiagnosticsReport report{clock.wallNow(), "", {{"Приложение", {{"Версия", "1.0 (7)"}}}}, {"line one", "line two"},
                             {{"Tovik-1.ips", "{\"pid\": \"<redacted>\"}"}}};
    return std::make_unique<app::ProblemReportSession>(
        ProblemReportOrigin::menu, std::move(report),
        app::ProblemReportSession::Environment{.handOver = handOver,
                                               .packer = packer,
                                               .clock = clock,
                                               .supportChat = std::move(chat),
                                               .log = [this](TovikLog::Level, const std::string& line) {
                                                 logLines.push_back(line);
                                               }});
  }

  // Waits for the first output only; the tests then compare the whole text, which also shows a
  // repeated call.
  bool waitForText(const RecordingHandler& handler) {
    return waitUntil([&] {
      pump();
      return !handler.received().empty();
    });
  }

  // Set while the fixture is constructed, before SetUp can complain about a missing variable, and
  // a path cannot be built from a null pointer.
  const fs::path root_ = std::getenv("TOVIK_DESKTOP_ROOT") ? std::getenv("TOVIK_DESKTOP_ROOT") : "/nonexistent";
  std::string defaults_;
  int argc_ = 1;
  char arg0_[16] = "handover-test";
  char* argv_[2] = {arg0_, nullptr};
  QGuiApplication app_;
  // Declared before the clock, which is constructed from it.
  ManualExecutor executor;
  VirtualClock clock{executor};
  DesktopHandOver handOver;
  LibzipPacker packer;
  std::vector<std::string> logLines;
};

TEST_F(HandOverTest, ThePortalGetsTheMessageAndAPathDescriptorOfTheArchive) {
  const fs::path record = root_ / "portal.json";
  auto portal = standIn("portal", record);
  // Installed although the portal should take the message: an empty record at the end proves that
  // no link was opened as well.
  const RecordingHandler mail = handler("mail", {"x-scheme-handler/mailto"});
  auto report = session();
  report->userDescription.set("Клавиша не срабатывает");
  report->sendByEmail();

  ASSERT_EQ(report->notice.get(), "Письмо открыто в почте — проверьте и отправьте его.");
  ASSERT_TRUE(waitUntil([&] { return calls(record).size() == 1; }));
  const QJsonObject call = calls(record)[0].toObject();
  EXPECT_EQ(call["address"].toString().toStdString(), app::AppLinks::supportEmail());
  EXPECT_EQ(call["subject"].toString().toStdString(), report->subject());
  EXPECT_EQ(call["body"].toString().toStdString(), app::ReportMail::body("Клавиша не срабатывает"));
  const QJsonArray attachments = call["attachments"].toArray();
  ASSERT_EQ(attachments.size(), 1);
  EXPECT_TRUE(attachments[0].toObject()["opath"].toBool());
  const std::string bytes = QByteArray::fromBase64(attachments[0].toObject()["bytes"].toString().toLatin1()).toStdString();
  ASSERT_TRUE(report->zipURL());
  EXPECT_EQ(report->zipURL()->parent_path(), fs::path(std::getenv("XDG_RUNTIME_DIR")) / "Tovik Reports");
  EXPECT_EQ(bytes, readText(*report->zipURL()));
  // Guards against two empty contents counting as equal.
  EXPECT_GT(bytes.size(), 100u);
  EXPECT_EQ(mail.received(), "") << "the portal took it: no link";
}

TEST_F(HandOverTest, WithoutAPortalTheLinkGoesToTheMailHandlerAndTheFileManagerShowsTheArchive) {
  const RecordingHandler mail = handler("mail", {"x-scheme-handler/mailto"});
  const RecordingHandler folders = handler("folders", {"inode/directory"});
  const fs::path record = root_ / "file-manager.json";
  auto fileManager = standIn("file-manager", record);
  auto report = session();
  // Characters with a meaning of their own in a link: left unescaped, & would start a new field
  // and # would cut off the rest.
  report->userDescription.set("a&b=c+d e?f#g");
  report->sendByEmail();

  ASSERT_TRUE(waitForText(mail));
  // With no archive attached, the link's body also carries the report's summary after the
  // description.
  const std::optional<std::string> link = app::ReportMail::mailtoLink(
      app::AppLinks::supportEmail(), report->subject(),
      app::ReportMail::body(report->userDescription.get()) + "\n\n" + report->summaryText());
  ASSERT_TRUE(link);
  // The line feed comes from the recording script, not from the link.
  EXPECT_EQ(mail.received(), *link + "\n");
  ASSERT_TRUE(waitUntil([&] { return calls(record).size() == 1; }));
  const QJsonObject call = calls(record)[0].toObject();
  ASSERT_TRUE(report->zipURL());
  // The URI is compared fully encoded, so the space in the folder name "Tovik Reports" appears as
  // %20.
  EXPECT_EQ(call["uris"].toArray(),
            QJsonArray{QUrl::fromLocalFile(QString::fromStdString(report->zipURL()->string())).toString(QUrl::FullyEncoded)});
  EXPECT_EQ(report->notice.get(), "Приложите к письму архив — он показан в папке.");
  // The file manager has shown the archive, so the folder must not be opened a second time through
  // its handler.
  EXPECT_EQ(folders.received(), "");
  // Exactly one line, holding the route and where the report was started, and nothing of the
  // user's text.
  EXPECT_EQ(logLines, (std::vector<std::string>{"Problem report: email (menu)"}));
}

TEST_F(HandOverTest, WithoutAFileManagerTheFolderGoesToItsHandlerAndTheChatToTheBrowser) {
  const RecordingHandler folders = handler("folders", {"inode/directory"});
  const RecordingHandler browser = handler("browser", {"x-scheme-handler/https"});
  auto report = session(TelemetryEndpoint::parseURL("https://t.me/tovik_support"));
  report->openTelegram();

  // Both handlers run as processes of their own and may finish in either order, so each is
  // awaited.
  ASSERT_TRUE(waitForText(folders));
  ASSERT_TRUE(waitForText(browser));
  ASSERT_TRUE(report->zipURL());
  // The handler gets the folder that holds the archive, not the archive itself.
  EXPECT_EQ(folders.received(), report->zipURL()->parent_path().string() + "\n");
  EXPECT_EQ(browser.received(), "https://t.me/tovik_support\n");
  EXPECT_EQ(report->notice.get(), "Перетащите архив из папки в чат поддержки и опишите проблему.");
}

TEST_F(HandOverTest, AnotherProcessReadsTheCopiedTextAsPlainText) {
  auto report = session();
  report->copyText();
  // The copied text is served by this process on request, so its events must be handled while the
  // other process reads; otherwise the read would get no answer.
  const QJsonObject read = readClipboardElsewhere({"text/plain"}, [this] { pump(); });
  // The log follows the summary under its own heading, and the report's crash file is left out.
  const std::string expected = report->summaryText() + "\n\n--- tovik.log ---\nline one\nline two";
  EXPECT_EQ(read["data"].toObject()["text/plain"].toString().toStdString(), expected);
  // Besides X11's own meta-targets, text only.
  const QStringList meta{"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"};
  int texts = 0;
  for (const QJsonValue& format : read["formats"].toArray()) {
    if (meta.contains(format.toString())) continue;
    ++texts;
    EXPECT_TRUE(format.toString().startsWith("text/plain")) << format.toString().toStdString();
  }
  // Without this count, a clipboard that offered only meta-targets would pass the loop unchecked.
  EXPECT_GT(texts, 0);
  EXPECT_EQ(report->notice.get(), "Текст отчёта скопирован (без файлов сбоев).");
}

TEST_F(HandOverTest, WithoutTheOpenerNothingOpensAndTheFailureIsOneLine) {
  // Uses the same bus but an opener name that matches no program, so the missing opener is the
  // cause of the failures below.
  DesktopHandOver without(QDBusConnection::sessionBus(), QStringLiteral("tovik-no-such-opener"));
  try {
    without.openLink("mailto:support@tovik.app");
    // FAIL records a failure and returns; it throws nothing, so the catch below does not swallow
    // it.
    FAIL() << "opened without an opener";
  } catch (const std::exception& error) {
    EXPECT_EQ(ErrorCode::code(error), "HandOverError.openerMissing");
  }
  const fs::path archive = root_ / "a.zip";
  writeText(archive, "zip");
  EXPECT_THROW(without.reveal(archive), Error) << "no file manager, no opener";
  // A missing portal is answered with false, not an exception, which leaves the caller free to try
  // the mail link instead.
  EXPECT_FALSE(without.composeEmail({"support@tovik.app", "s", "b", archive})) << "no portal on this bus";
}

}  // namespace
}  // namespace tovik::e2e
