#include "app/shell/Tray.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include "app/model/AppViewModel.h"
#include "app/model/Localization.h"
#include "app/shell/ViewModelBridge.h"
#include "core/support/TovikLog.h"

namespace tovik::app {

Tray::Tray(std::shared_ptr<AppViewModel> model, ViewModelBridge& bridge, QIcon icon, Actions actions)
    : model_(std::move(model)), actions_(std::move(actions)), menu_(std::make_unique<QMenu>()) {
  item_ = new QSystemTrayIcon(icon, this);
  menu_->addAction(QString::fromStdString(app::tr("Настройки…")), this, [this] {
    if (actions_.showSettings) actions_.showSettings();
  });
  menu_->addSeparator();
  menu_->addAction(QString::fromStdString(app::tr("Завершить")), this, [this] {
    if (actions_.quit) actions_.quit();
  });
  item_->setContextMenu(menu_.get());
  connect(item_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Context) return;
    if (actions_.showSettings) actions_.showSettings();
  });
  for (auto signal : {&ViewModelBridge::dictationStateChanged, &ViewModelBridge::asrReadinessChanged,
                      &ViewModelBridge::modelsChanged, &ViewModelBridge::permissionsChanged,
                      &ViewModelBridge::hotkeyActiveChanged, &ViewModelBridge::settingsChanged}) {
    connect(&bridge, signal, this, [this] { refresh(); });
  }
  refresh();
  item_->show();
  if (!QSystemTrayIcon::isSystemTrayAvailable()) TovikLog::shared().info("Tray: no tray on this desktop yet");
}

Tray::~Tray() { item_->hide(); }

QString Tray::toolTip() const { return item_->toolTip(); }

void Tray::refresh() { item_->setToolTip(QString::fromStdString(model_->statusText())); }

}  // namespace tovik::app
