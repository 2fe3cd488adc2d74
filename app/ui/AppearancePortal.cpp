#include "app/ui/AppearancePortal.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace tovik::ui {
namespace {

const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kInterfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString kEnableAnimations = QStringLiteral("enable-animations");

// Read() answers with the value wrapped in one more variant than SettingChanged carries;
// take off every layer.
QVariant unwrap(QVariant value) {
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

}  // namespace

AppearancePortal::AppearancePortal(AppearanceState& state, QDBusConnection bus, QObject* parent)
    : QObject(parent), state_(state), bus_(std::move(bus)) {}

void AppearancePortal::start() {
  if (!bus_.isConnected()) return;
  // The slot's argument types must be known to the meta-type system before QtDBus can match
  // the signal to it; otherwise connect() fails until something else registers them.
  qRegisterMetaType<QDBusVariant>();
  if (!bus_.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(settingChanged(QString, QString, QDBusVariant)))) {
    qWarning("Appearance: cannot follow the desktop portal's setting changes: %s",
             qPrintable(bus_.lastError().message()));
  }
  // A portal that was not there for the first reads (started after the program, or restarted)
  // sends no SettingChanged for what it already holds: read it when it takes its name. Watched
  // before the first reads, so no arrival falls between them.
  auto* watcher = new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& newOwner) {
            if (!newOwner.isEmpty()) readAll();
          });
  readAll();
}

void AppearancePortal::readAll() {
  read(kAppearanceNamespace, kColorScheme);
  read(kInterfaceNamespace, kEnableAnimations);
}

void AppearancePortal::read(const QString& nameSpace, const QString& key) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
  call << nameSpace << key;
  ++pendingReads_;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, nameSpace, key] {
    watcher->deleteLater();
    --pendingReads_;
    QDBusPendingReply<QDBusVariant> reply = *watcher;
    // No portal, or no such key: keep the defaults.
    if (!reply.isError()) apply(nameSpace, key, reply.value().variant());
    emit readFinished();
  });
}

void AppearancePortal::settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
  apply(nameSpace, key, value.variant());
}

void AppearancePortal::apply(const QString& nameSpace, const QString& key, const QVariant& raw) {
  QVariant value = unwrap(raw);
  if (nameSpace == kAppearanceNamespace && key == kColorScheme) {
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    state_.setSystemAppearance(ok && scheme == 1 ? Appearance::dark : Appearance::light);
  } else if (nameSpace == kInterfaceNamespace && key == kEnableAnimations) {
    if (value.typeId() == QMetaType::Bool) state_.setSystemReduceMotion(!value.toBool());
  }
}

}  // namespace tovik::ui
