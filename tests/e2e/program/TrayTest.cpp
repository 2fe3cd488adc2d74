// The program's tray item as a StatusNotifierItem host sees it: this process plays the
// desktop's watcher on the private session bus (no panel is needed), takes the item's
// registration, reads its tooltip and activates it.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/TextFieldsApp.h"

namespace tovik::e2e {

// The desktop's StatusNotifierWatcher, as far as a tray item talks to it.
class FakeWatcher final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

 public:
  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  QStringList items() const { return items_; }

 public slots:
  void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
    // An item may give its path instead of its service name: then the sender is the service.
    items_ << (service.startsWith('/') ? message.service() : service);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierItemUnregistered(const QString& service);
  void StatusNotifierHostRegistered();

 private:
  QStringList items_;
};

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

TEST(TrayTest, TheItemRegistersShowsTheStatusAndActivationOpensTheSettings) {
  int argc = 1;
  char name[] = "tray-test";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.isConnected());
  FakeWatcher watcher;
  ASSERT_TRUE(bus.registerObject("/StatusNotifierWatcher", &watcher,
                                 QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                     QDBusConnection::ExportAllSignals));
  ASSERT_TRUE(bus.registerService("org.kde.StatusNotifierWatcher"));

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
  EXPECT_TRUE(pumpUntil([&] { return programLog().find("Window shown: settings") != std::string::npos; }, 30s))
      << programLog();

  ::kill(program, SIGTERM);
  int status = -1;
  ASSERT_TRUE(pumpUntil([&] { return ::waitpid(program, &status, WNOHANG) == program; }, 30s));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace tovik::e2e

#include "TrayTest.moc"
