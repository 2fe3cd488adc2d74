// The tray item and its menu-bar panel as a desktop sees them: this process plays the
// StatusNotifierWatcher on the private session bus (QtDBus), reads the item's properties while
// the demo backend plays the "hold" scenario, activates the item, and reads and drives the panel
// over AT-SPI and XTest. The window app runs the program's Tray, panel and WindowsController.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <atspi/atspi.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/AtspiTree.h"
#include "support/StatusNotifierWatcher.h"
#include "support/TextFieldsApp.h"
#include "x11/XTestKeys.h"

namespace tovik::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kComma = 59;  // evdev KEY_COMMA + 8

const char* const kRows[] = {"Вставить последнюю", "Проверить обновления…", "Сообщить о проблеме…", "Настройки…",
                             "Выйти из Tovik"};

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
  return waitUntil(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
      },
      limit);
}

std::string logText() {
  std::ifstream file(std::filesystem::path(std::getenv("XDG_STATE_HOME")) / "Tovik" / "tovik.log");
  return std::string(std::istreambuf_iterator<char>(file), {});
}

struct ToolTip {
  QString title, text;
};

class MenuBarTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(atspi_init(), 0) << "the AT-SPI bus (run under tests/e2e/with-desktop)"; }

  // Waits for a marker of the window app while this process keeps answering the bus (the item
  // asks the watcher, which lives here, synchronously).
  bool waitFor(WindowProcess& window, const std::string& marker, std::chrono::milliseconds limit = 30s) {
    return pumpUntil([&] { return window.waitFor(marker, 10ms); }, limit);
  }

  QDBusMessage get(const QString& service, const char* property) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get");
    call << "org.kde.StatusNotifierItem" << property;
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    pumpUntil([&] { return pending.isFinished(); }, 20s);
    return pending.reply();
  }
  QVariant value(const QString& service, const char* property) {
    const QDBusMessage reply = get(service, property);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().front().value<QDBusVariant>().variant();
  }
  // (s a(iiay) s s): icon name, images, title, text.
  ToolTip toolTip(const QString& service) {
    const QVariant v = value(service, "ToolTip");
    ToolTip tip;
    if (!v.canConvert<QDBusArgument>()) return tip;
    const QDBusArgument arg = v.value<QDBusArgument>();
    QString icon;
    arg.beginStructure();
    arg >> icon;
    arg.beginArray();
    while (!arg.atEnd()) {
      int w = 0, h = 0;
      QByteArray bytes;
      arg.beginStructure();
      arg >> w >> h >> bytes;
      arg.endStructure();
    }
    arg.endArray();
    arg >> tip.title >> tip.text;
    arg.endStructure();
    return tip;
  }
  // The largest image of a(iiay).
  QByteArray iconPixmap(const QString& service) {
    const QVariant v = value(service, "IconPixmap");
    if (!v.canConvert<QDBusArgument>()) return {};
    const QDBusArgument arg = v.value<QDBusArgument>();
    QByteArray largest;
    arg.beginArray();
    while (!arg.atEnd()) {
      int w = 0, h = 0;
      QByteArray bytes;
      arg.beginStructure();
      arg >> w >> h >> bytes;
      arg.endStructure();
      if (bytes.size() > largest.size()) largest = bytes;
    }
    arg.endArray();
    return largest;
  }
  // The context menu's items (dbusmenu layout (ia{sv}av), depth first): label and enabled flag,
  // separators left out.
  static void collectItems(const QDBusArgument& arg, std::vector<std::pair<std::string, bool>>& out) {
    int id = 0;
    QVariantMap properties;
    arg.beginStructure();
    arg >> id >> properties;
    if (id != 0 && properties.value("type").toString() != "separator") {
      out.emplace_back(properties.value("label").toString().toStdString(),
                       properties.value("enabled", true).toBool());
    }
    arg.beginArray();
    while (!arg.atEnd()) {
      QDBusVariant child;
      arg >> child;
      collectItems(child.variant().value<QDBusArgument>(), out);
    }
    arg.endArray();
    arg.endStructure();
  }
  std::vector<std::pair<std::string, bool>> menuItems(const QString& service) {
    const QString path = value(service, "Menu").value<QDBusObjectPath>().path();
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, "com.canonical.dbusmenu", "GetLayout");
    call << 0 << -1 << QStringList();
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    pumpUntil([&] { return pending.isFinished(); }, 20s);
    std::vector<std::pair<std::string, bool>> items;
    const QDBusMessage reply = pending.reply();
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2) {
      collectItems(reply.arguments().at(1).value<QDBusArgument>(), items);
    }
    return items;
  }
  static bool toolTipSays(const ToolTip& tip, const QString& text) {
    return tip.title.contains(text) || tip.text.contains(text);
  }

  void activate(const QString& service) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate");
    call << 0 << 0;
    call.setAutoStartService(false);
    ASSERT_TRUE(QDBusConnection::sessionBus().send(call));
  }
  bool panelShows(pid_t pid) {
    return pumpUntil([&] {
      const std::vector<Node> nodes = treeOf(pid);
      for (const char* name : kRows) {
        const Node* row = find(nodes, ATSPI_ROLE_PUSH_BUTTON, name);
        if (!row || !row->showing) return false;
      }
      return true;
    });
  }
  bool panelGone(pid_t pid) {
    // A closed window stays among the application's children, hidden.
    return pumpUntil([&] {
      const std::vector<Node> nodes = treeOf(pid);  // the node found points into it
      const Node* row = find(nodes, ATSPI_ROLE_PUSH_BUTTON, "Выйти из Tovik");
      return !row || !row->showing;
    });
  }
  static std::string dump(pid_t pid) {
    std::string out;
    for (const Node& n : treeOf(pid)) out += "\n" + std::to_string(n.role) + " " + n.name + (n.showing ? " showing" : "");
    return out;
  }
  void press(std::uint8_t key, bool control = false) {
    if (control) keys_.send(xkey::controlL, true);
    keys_.send(key, true);
    keys_.send(key, false);
    if (control) keys_.send(xkey::controlL, false);
  }

  XTestKeys keys_;
};

TEST_F(MenuBarTest, TheItemFollowsTheHoldScenarioAndOpensThePanelWhichTheKeysDrive) {
  int argc = 1;
  char name[] = "menu-bar-test";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  StatusNotifierWatcher watcher;
  ASSERT_TRUE(watcher.own());
  ASSERT_TRUE(keys_.usable());

  WindowProcess window({TOVIK_MENU_BAR_WINDOW_APP, "hold"});
  ASSERT_TRUE(waitFor(window, "TRAY item\n")) << window.output() << logText();
  ASSERT_TRUE(pumpUntil([&] { return !watcher.items().isEmpty(); })) << "the item registers";
  const QString service = watcher.items().front();

  EXPECT_EQ(value(service, "Title").toString().toStdString(), "Tovik");
  EXPECT_EQ(value(service, "Status").toString().toStdString(), "Active");
  const QByteArray idleIcon = iconPixmap(service);
  EXPECT_FALSE(idleIcon.isEmpty());
  // The context menu, for hosts that show only a menu: the panel's five commands; the update
  // check is off (no updater here).
  const std::vector<std::pair<std::string, bool>> items = menuItems(service);
  ASSERT_EQ(items.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(items[i].first, kRows[i]);
    EXPECT_EQ(items[i].second, i != 1) << kRows[i];
  }
  const ToolTip idle = toolTip(service);
  EXPECT_TRUE(toolTipSays(idle, "Tovik: ")) << idle.title.toStdString() << " | " << idle.text.toStdString();

  // The scenario's recording: the tooltip says so and the icon carries the badge.
  ASSERT_TRUE(waitFor(window, "HUD hold begin")) << window.output();
  EXPECT_TRUE(pumpUntil([&] { return toolTipSays(toolTip(service), "Tovik: Слушаю"); }, 10s))
      << toolTip(service).title.toStdString();
  EXPECT_NE(iconPixmap(service), idleIcon) << "the recording badge";
  EXPECT_EQ(value(service, "Status").toString().toStdString(), "Active");
  // Back to idle once it ends: the bare mark and the idle status again.
  ASSERT_TRUE(waitFor(window, "HUD all done")) << window.output();
  EXPECT_TRUE(pumpUntil([&] { return iconPixmap(service) == idleIcon; }, 10s));
  EXPECT_TRUE(pumpUntil([&] { return toolTip(service).title == idle.title && toolTip(service).text == idle.text; }, 10s));

  // Activate: the panel opens with its five rows, holding the keys.
  activate(service);
  EXPECT_TRUE(waitFor(window, "PANEL open")) << window.output();
  ASSERT_TRUE(panelShows(window.pid())) << "the panel's rows over AT-SPI" << dump(window.pid());
  press(xkey::tab);
  EXPECT_TRUE(pumpUntil([&] {
    const std::vector<Node> nodes = treeOf(window.pid());  // the node found points into it
    const Node* focus = focused(nodes);
    return focus && focus->role == ATSPI_ROLE_PUSH_BUTTON;
  })) << "Tab reaches the panel's buttons";

  // Ctrl+, opens the settings window and closes the panel.
  press(kComma, true);
  EXPECT_TRUE(waitFor(window, "SETTINGS -")) << window.output();
  EXPECT_TRUE(pumpUntil([&] { return find(treeOf(window.pid()), ATSPI_ROLE_FRAME, "Настройки Tovik") != nullptr; }))
      << "the settings window over AT-SPI";
  EXPECT_TRUE(waitFor(window, "PANEL closed")) << window.output();
  EXPECT_TRUE(panelGone(window.pid()));

  // Escape closes it.
  activate(service);
  ASSERT_TRUE(panelShows(window.pid()));
  press(xkey::escape);
  EXPECT_TRUE(waitFor(window, "PANEL closed")) << window.output();
  EXPECT_TRUE(panelGone(window.pid()));
  EXPECT_EQ(window.output().find("QUIT"), std::string::npos);
}

TEST_F(MenuBarTest, WithoutAWatcherTheAppRunsLogsItsLineAndRegistersWhenOneAppears) {
  int argc = 1;
  char name[] = "menu-bar-test";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);

  WindowProcess window({TOVIK_MENU_BAR_WINDOW_APP});
  ASSERT_TRUE(waitFor(window, "TRAY none\n")) << window.output();
  ASSERT_TRUE(waitFor(window, "READY\n"));
  EXPECT_NE(logText().find("Tray: no tray on this desktop yet"), std::string::npos) << logText();

  StatusNotifierWatcher watcher;
  ASSERT_TRUE(watcher.own());
  EXPECT_TRUE(waitFor(window, "TRAY item\n")) << window.output() << logText();
  EXPECT_TRUE(pumpUntil([&] { return !watcher.items().isEmpty(); })) << "the item registers with the new watcher";
}

}  // namespace
}  // namespace tovik::e2e
