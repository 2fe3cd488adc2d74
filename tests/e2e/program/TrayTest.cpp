// The program's tray item as a StatusNotifierItem host sees it: this process plays the
// desktop's watcher on the private session bus (no panel is needed), takes the item's
// registration, reads its tooltip and activates it: the menu-bar panel opens (read over AT-SPI).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <atspi/atspi.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/AtspiTree.h"
#include "support/StatusNotifierWatcher.h"
#include "support/TextFieldsApp.h"

namespace tovik::e2e {

namespace {

using namespace std::chrono_literals;

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 60s) {
  return waitUntil(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
      },
      limit);
}

std::string programLog() {
  std::ifstream file(std::filesystem::path(std::getenv("XDG_STATE_HOME")) / "Tovik" / "tovik.log");
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(TrayTest, TheItemRegistersShowsTheStatusAndActivationOpensThePanel) {
  ASSERT_GE(atspi_init(), 0) << "the AT-SPI bus (run under tests/e2e/with-desktop)";
  int argc = 1;
  char name[] = "tray-test";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  StatusNotifierWatcher watcher;
  ASSERT_TRUE(watcher.own());

  // A finished first run: no window opens by itself.
  const std::filesystem::path config = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Tovik";
  std::filesystem::create_directories(config);
  std::ofstream(config / "defaults.json") << R"({"TovikHasCompletedOnboarding": true})";

  const pid_t program = ::fork();
  if (program == 0) {
    ::setenv("LANGUAGE", "ru", 1);
    ::execl(TOVIK_PROGRAM, TOVIK_PROGRAM, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_TRUE(pumpUntil([&] { return !watcher.items().isEmpty(); })) << programLog();
  const QString service = watcher.items().front();

  const auto get = [&](const char* property) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                                                       "Get");
    call << "org.kde.StatusNotifierItem" << property;
    // The item may call this process's watcher meanwhile: the call must not block its answers.
    QDBusPendingCall pending = bus.asyncCall(call);
    pumpUntil([&] { return pending.isFinished(); }, 30s);
    return pending.reply();
  };
  const QDBusMessage title = get("Title");
  ASSERT_EQ(title.type(), QDBusMessage::ReplyMessage) << title.errorMessage().toStdString();
  EXPECT_EQ(title.arguments().front().value<QDBusVariant>().variant().toString().toStdString(), "Tovik");
  // The tooltip carries the status line (a structure; that it is there is what is asked here).
  const QDBusMessage toolTip = get("ToolTip");
  EXPECT_EQ(toolTip.type(), QDBusMessage::ReplyMessage) << toolTip.errorMessage().toStdString();

  // Hosts send Activate without waiting: the item answers nothing.
  QDBusMessage activate =
      QDBusMessage::createMethodCall(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate");
  activate << 0 << 0;
  activate.setAutoStartService(false);
  ASSERT_TRUE(bus.send(activate));
  EXPECT_TRUE(pumpUntil(
      [&] {
        const std::vector<Node> nodes = treeOf(program);  // the node found points into it
        const Node* row = find(nodes, ATSPI_ROLE_PUSH_BUTTON, "Настройки…");
        return row && row->showing;
      },
      30s))
      << "the menu-bar panel's settings row";

  ::kill(program, SIGTERM);
  int status = -1;
  ASSERT_TRUE(pumpUntil([&] { return ::waitpid(program, &status, WNOHANG) == program; }, 30s));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace tovik::e2e
