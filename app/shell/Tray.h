#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/Clock.h"
#include "core/async/Executor.h"

class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;

namespace tovik::hud {
class MenuBarPanel;
}

namespace tovik::app {

class AppUpdater;
class AppViewModel;
class ViewModelBridge;

// The program's item in the desktop's tray (StatusNotifierItem, or XEmbed where only such a
// tray runs): the brand mark with the state's badge, tinted for the system's appearance (trays
// draw icons as they are), "Tovik: <status>" as its tooltip. Activating it opens the menu-bar
// panel under the icon (at the pointer when Qt does not know where the icon is); its context
// menu, for hosts that show only a menu, holds the panel's five commands. Without any tray the
// program runs without the item, logs one line, and makes the item once a StatusNotifierWatcher
// appears on the session bus (Qt decides between the two kinds of tray once per process, when
// the first item is made).
class Tray final : public QObject {
 public:
  struct Environment {
    Executor& executor;  // the main executor
    Clock& clock;
    std::string modelHub;
    AppUpdater* updater = nullptr;
  };
  struct Actions {
    std::function<void(std::optional<std::string> tab)> showSettings;
    std::function<void()> quit;
  };

  Tray(std::shared_ptr<AppViewModel> model, ViewModelBridge& bridge, Environment environment, Actions actions);
  ~Tray() override;

  // Empty until the item is made.
  QString toolTip() const;
  bool hasItem() const { return item_ != nullptr; }
  // Opens the panel (or closes it when open), as a click on the item does.
  void togglePanel();
  hud::MenuBarPanel* panel();
  QMenu* menu() const { return menu_.get(); }

 private:
  void makeItem();
  void refresh();
  void refreshMenu();

  std::shared_ptr<AppViewModel> model_;
  ViewModelBridge& bridge_;
  Environment environment_;
  Actions actions_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<hud::MenuBarPanel> panel_;
  QSystemTrayIcon* item_ = nullptr;
  QDBusServiceWatcher* watcher_ = nullptr;
};

}  // namespace tovik::app
