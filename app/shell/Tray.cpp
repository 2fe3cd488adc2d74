/*
 * Puts the program in the desktop's tray and keeps the item, its context menu and the panel in
 * step with the application state. The panel's rows are the source for the commands: the menu
 * copies their texts, shortcuts and enabled state, and triggers them by clicking the row. Bridge
 * signals lead to refresh(), which updates the item alone; the menu is read again each time it is
 * about to open. Where no tray runs at start, a bus watcher stays behind and makes the item later.
 */
#include "app/shell/Tray.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QtGui/qguiapplication_platform.h>

#include "app/hud/MenuBarIcon.h"
#include "app/hud/MenuBarPanel.h"
#include "app/hud/MenuBarView.h"
#include "app/hud/MenuRow.h"
#include "app/model/AppViewModel.h"
#include "app/ui/Appearance.h"
#include "app/viewbase/ViewModelBridge.h"
#include "core/support/TovikLog.h"
#include "platform/x11/X11Capabilities.h"

namespace tovik::app {
namespace {

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";

bool statusNotifierWatcherRunning() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // interface() is null without a bus connection, so both are checked before the service is asked
  // for.
  return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kWatcherService).value();
}

bool xembedTrayRunning() {
  // Only the xcb platform has an X display to ask; under Wayland the answer is false before any
  // X11 call.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 && x11->display() && x11::systemTrayManagerRunning(x11->display());
}

}  // namespace

Tray::Tray(std::shared_ptr<AppViewModel> model, ViewModelBridge& bridge, Environment environment, Actions actions)
    : model_(std::move(model)),
      bridge_(bridge),
      environment_(std::move(environment)),
      actions_(std::move(actions)),
      menu_(std::make_unique<QMenu>()) {
  // The index is the row's value, and refreshMenu() counts commands in the same order, so they
  // must be added in row order. Texts stay blank until that first refresh.
  for (int i = 0; i < 5; ++i) {
    if (i == hud::MenuBarView::reportProblem) menu_->addSeparator();
    if (i == hud::MenuBarView::quit) menu_->addSeparator();
    // Each command runs as the panel's row would (the row checks its own enabled state).
    QAction* action =
        menu_->addAction(QString(), this, [this, i] { panel()->view()->row(static_cast<hud::MenuBarView::Row>(i))->click(); });
    // The shortcut is shown beside the command; the keys themselves act in the panel.
    action->setShortcutContext(Qt::WidgetShortcut);
  }
  connect(menu_.get(), &QMenu::aboutToShow, this, [this] { refreshMenu(); });
  // This also makes the panel, since refreshMenu() reads its rows; the members panel() passes on
  // must be set by now.
  refreshMenu();

  for (auto signal : {&ViewModelBridge::dictationStateChanged, &ViewModelBridge::hudNoticeActionChanged,
                      &ViewModelBridge::asrReadinessChanged, &ViewModelBridge::modelsChanged,
                      &ViewModelBridge::permissionsChanged, &ViewModelBridge::hotkeyActiveChanged,
                      &ViewModelBridge::settingsChanged}) {
    // refresh() returns at once while there is no item, so these connections can precede the
    // search for a tray.
    connect(&bridge_, signal, this, [this] { refresh(); });
  }
  connect(&ui::AppearanceState::shared(), &ui::AppearanceState::appearanceChanged, this, [this] { refresh(); });

  if (statusNotifierWatcherRunning() || xembedTrayRunning()) {
    makeItem();
    return;
  }
  TovikLog::shared().info("Tray: no tray on this desktop yet; the item appears when a StatusNotifierWatcher does");
  watcher_ = new QDBusServiceWatcher(kWatcherService, QDBusConnection::sessionBus(),
                                     QDBusServiceWatcher::WatchForRegistration, this);
  connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
    // The watcher stays connected after the item is made; a service that restarts and registers
    // again must not make a second one.
    if (item_) return;
    TovikLog::shared().info("Tray: a StatusNotifierWatcher appeared");
    makeItem();
  });
}

Tray::~Tray() {
  // The item is a child object, deleted only after menu_ and panel_ are gone; hiding it here takes
  // it off the tray while they still exist.
  if (item_) item_->hide();
}

void Tray::makeItem() {
  item_ = new QSystemTrayIcon(this);
  item_->setContextMenu(menu_.get());
  connect(item_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // A context request belongs to the menu; without this return the panel would toggle as well.
    if (reason == QSystemTrayIcon::Context) return;
    togglePanel();
  });
  // item_ must be set before this call, and the icon and tooltip are in place before the item
  // shows.
  refresh();
  item_->show();
}

QString Tray::toolTip() const { return item_ ? item_->toolTip() : QString(); }

hud::MenuBarPanel* Tray::panel() {
  if (!panel_) {
    auto* view = new hud::MenuBarView(model_, bridge_,
                                      hud::MenuBarView::Environment{.executor = environment_.executor,
                                                                    .clock = environment_.clock,
                                                                    .modelHub = environment_.modelHub,
                                                                    .updater = environment_.updater,
                                                                    .showSettings = actions_.showSettings,
                                                                    .quit = actions_.quit});
    panel_ = std::make_unique<hud::MenuBarPanel>(view);
  }
  return panel_.get();
}

void Tray::togglePanel() {
  hud::MenuBarPanel* shown = panel();
  if (shown->isVisible()) {
    shown->close();
    return;
  }
  std::optional<QRect> icon;
  if (item_ && item_->geometry().isValid() && !item_->geometry().isEmpty()) icon = item_->geometry();
  shown->open(icon);
}

void Tray::refresh() {
  if (!item_) return;
  const hud::MenuBarIcon::Badge badge =
      hud::MenuBarIcon::badge(model_->dictationState.get(), model_->hudNoticeAction.get());
  const QIcon icon = hud::MenuBarIcon::tinted(badge, ui::AppearanceState::shared().systemAppearance());
  // Copies of one QIcon share a cache key, so an unchanged icon is not sent to the tray again.
  if (icon.cacheKey() != item_->icon().cacheKey()) item_->setIcon(icon);
  item_->setToolTip(QString::fromStdString(hud::MenuBarIcon::label(model_->statusText())));
}

void Tray::refreshMenu() {
  const QList<QAction*> all = menu_->actions();
  int row = 0;
  for (QAction* action : all) {
    // Separators do not advance the row, so the fifth command reads row 4 however many separators
    // come before it.
    if (action->isSeparator()) continue;
    const hud::MenuRow* source = panel()->view()->row(static_cast<hud::MenuBarView::Row>(row++));
    action->setText(source->text());
    action->setShortcut(QKeySequence(source->shortcutText()));
    action->setEnabled(source->isEnabled());
  }
}

}  // namespace tovik::app
