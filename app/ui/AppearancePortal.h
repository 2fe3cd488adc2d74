#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include "app/ui/Appearance.h"

namespace tovik::ui {

// Reads the desktop's appearance from the XDG desktop portal's settings and follows its
// changes into an AppearanceState:
//   org.freedesktop.appearance color-scheme     1 = prefer dark → dark; anything else → light
//   org.gnome.desktop.interface enable-animations   false → reduce motion
// The reads are asynchronous, so start() never waits for the bus; with no portal (or a portal
// that lacks a key) the state keeps its defaults: light, motion on. A portal that takes its
// name on the bus later (started after the program, or restarted) is read when it does.
class AppearancePortal final : public QObject {
  Q_OBJECT

 public:
  explicit AppearancePortal(AppearanceState& state, QDBusConnection bus = QDBusConnection::sessionBus(),
                            QObject* parent = nullptr);

  // Subscribes to changes and to the portal's arrival, and sends the first reads. Returns at once.
  void start();

  // How many reads are still unanswered (for tests and start-up logging).
  int pendingReads() const { return pendingReads_; }

  static constexpr const char* kService = "org.freedesktop.portal.Desktop";
  static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
  static constexpr const char* kInterface = "org.freedesktop.portal.Settings";

 signals:
  // Each read that ended, answered or not.
  void readFinished();

 private slots:
  void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

 private:
  void readAll();
  void read(const QString& nameSpace, const QString& key);
  void apply(const QString& nameSpace, const QString& key, const QVariant& value);

  AppearanceState& state_;
  QDBusConnection bus_;
  int pendingReads_ = 0;
};

}  // namespace tovik::ui
