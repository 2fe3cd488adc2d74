#pragma once

#include <QIcon>
#include <QObject>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace tovik::app {

class AppViewModel;
class ViewModelBridge;

// The program's item in the desktop's tray (StatusNotifierItem, or XEmbed where a host wants
// it) until the menu-bar panel takes its place: the icon, the status line as its tooltip, and
// a menu of "Настройки…" and "Завершить". Activating the item opens the settings. Without a
// tray the program runs all the same; the item appears when a tray comes.
class Tray final : public QObject {
 public:
  struct Actions {
    std::function<void()> showSettings;
    std::function<void()> quit;
  };

  Tray(std::shared_ptr<AppViewModel> model, ViewModelBridge& bridge, QIcon icon, Actions actions);
  ~Tray() override;

  QString toolTip() const;

 private:
  void refresh();

  std::shared_ptr<AppViewModel> model_;
  Actions actions_;
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon* item_;
};

}  // namespace tovik::app
