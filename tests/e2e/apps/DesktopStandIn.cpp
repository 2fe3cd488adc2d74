// Stand-ins for desktop services on the session bus, for the end-to-end tests. Each records
// every call it answers into a JSON file (written whole, then renamed into place):
//
//   tovik_desktop_standin portal FILE        org.freedesktop.portal.Desktop with the Email
//                                            interface: ComposeEmail records the parent window,
//                                            every string option and, for each descriptor in
//                                            "attachment_fds", whether it is O_PATH and the
//                                            bytes of the file behind it (read through
//                                            /proc/self/fd), then answers a request handle
//   tovik_desktop_standin file-manager FILE  org.freedesktop.FileManager1: ShowItems records
//                                            the URIs and the startup id
//   tovik_desktop_standin settings FILE [NAMESPACE/KEY=UINT32]…
//                                            org.freedesktop.portal.Desktop with the Settings
//                                            interface: Read records the namespace and key and
//                                            answers the value set for them (the portal's
//                                            NotFound error for none). The values given as
//                                            arguments are held from the start, announced by no
//                                            signal. The test sets a value with
//                                            app.tovik.StandIn.Set(namespace, key, value) on
//                                            /app/tovik/StandIn, which emits SettingChanged
//
// It prints READY once its name is on the bus and serves until ended.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSaveFile>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>
#include <memory>

namespace {

class Recorder {
 public:
  explicit Recorder(QString file) : file_(std::move(file)) {}
  void add(const QJsonObject& call) {
    calls_.append(call);
    QSaveFile out(file_);
    if (!out.open(QIODevice::WriteOnly)) return;
    out.write(QJsonDocument(calls_).toJson(QJsonDocument::Compact));
    out.commit();
  }

 private:
  QString file_;
  QJsonArray calls_;
};

QJsonObject describeDescriptor(int fd) {
  QJsonObject out;
  const int flags = ::fcntl(fd, F_GETFL);
  out["opath"] = flags >= 0 && (flags & O_PATH) == O_PATH;
  QFile file(QStringLiteral("/proc/self/fd/%1").arg(fd));
  out["readable"] = file.open(QIODevice::ReadOnly);
  out["bytes"] = QString::fromLatin1(file.readAll().toBase64());
  return out;
}

class EmailPortal final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Email")

 public:
  explicit EmailPortal(Recorder& recorder) : recorder_(recorder) {}

 public slots:
  QDBusObjectPath ComposeEmail(const QString& parentWindow, const QVariantMap& options) {
    QJsonObject call;
    call["parent_window"] = parentWindow;
    QJsonArray attachments;
    for (auto it = options.begin(); it != options.end(); ++it) {
      if (it.key() == QStringLiteral("attachment_fds")) {
        const QDBusArgument argument = it.value().value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
          QDBusUnixFileDescriptor descriptor;
          argument >> descriptor;
          attachments.append(describeDescriptor(descriptor.fileDescriptor()));
        }
        argument.endArray();
      } else {
        call[it.key()] = it.value().toString();
      }
    }
    call["attachments"] = attachments;
    recorder_.add(call);
    return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/tovik"));
  }

 private:
  Recorder& recorder_;
};

class FileManager final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  explicit FileManager(Recorder& recorder) : recorder_(recorder) {}

 public slots:
  void ShowItems(const QStringList& uris, const QString& startupId) {
    QJsonObject call;
    call["uris"] = QJsonArray::fromStringList(uris);
    call["startup_id"] = startupId;
    recorder_.add(call);
  }

 private:
  Recorder& recorder_;
};

// The desktop portal's settings, as xdg-desktop-portal serves them: Read answers the value in
// one more variant than SettingChanged carries.
class SettingsPortal final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  SettingsPortal(Recorder& recorder, QDBusConnection bus) : recorder_(recorder), bus_(std::move(bus)) {}

  // A value the portal holds, without announcing it.
  void hold(const QString& nameSpace, const QString& key, const QVariant& value) {
    values_[nameSpace + '/' + key] = value;
  }
  void set(const QString& nameSpace, const QString& key, const QVariant& value) {
    hold(nameSpace, key, value);
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                     QStringLiteral("org.freedesktop.portal.Settings"),
                                                     QStringLiteral("SettingChanged"));
    signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
    bus_.send(signal);
  }

 public slots:
  QDBusVariant Read(const QString& nameSpace, const QString& key) {
    QJsonObject call;
    call["namespace"] = nameSpace;
    call["key"] = key;
    recorder_.add(call);
    const auto found = values_.find(nameSpace + '/' + key);
    if (found == values_.end()) {
      sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                     QStringLiteral("Requested setting not found"));
      return {};
    }
    return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
  }

 private:
  Recorder& recorder_;
  QDBusConnection bus_;
  QMap<QString, QVariant> values_;
};

// The test's handle on the settings portal.
class SettingsControl final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "app.tovik.StandIn")

 public:
  explicit SettingsControl(SettingsPortal& portal) : portal_(portal) {}

 public slots:
  void Set(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
    portal_.set(nameSpace, key, value.variant());
  }

 private:
  SettingsPortal& portal_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3 || (args.size() > 3 && args[1] != "settings")) return 2;
  Recorder recorder(args[2]);
  QDBusConnection bus = QDBusConnection::sessionBus();
  std::unique_ptr<QObject> service;
  std::unique_ptr<QObject> control;
  QString name;
  QString path;
  if (args[1] == "portal") {
    service = std::make_unique<EmailPortal>(recorder);
    name = QStringLiteral("org.freedesktop.portal.Desktop");
    path = QStringLiteral("/org/freedesktop/portal/desktop");
  } else if (args[1] == "settings") {
    auto portal = std::make_unique<SettingsPortal>(recorder, bus);
    for (const QString& held : args.mid(3)) {
      const qsizetype slash = held.lastIndexOf('/', held.indexOf('='));
      const qsizetype equals = held.indexOf('=');
      bool number = false;
      const uint value = held.mid(equals + 1).toUInt(&number);
      if (slash <= 0 || equals <= slash || !number) return 2;
      portal->hold(held.left(slash), held.mid(slash + 1, equals - slash - 1), QVariant::fromValue(value));
    }
    control = std::make_unique<SettingsControl>(*portal);
    if (!bus.registerObject(QStringLiteral("/app/tovik/StandIn"), control.get(), QDBusConnection::ExportAllSlots)) {
      return 1;
    }
    service = std::move(portal);
    name = QStringLiteral("org.freedesktop.portal.Desktop");
    path = QStringLiteral("/org/freedesktop/portal/desktop");
  } else if (args[1] == "file-manager") {
    service = std::make_unique<FileManager>(recorder);
    name = QStringLiteral("org.freedesktop.FileManager1");
    path = QStringLiteral("/org/freedesktop/FileManager1");
  } else {
    return 2;
  }
  if (!bus.registerObject(path, service.get(), QDBusConnection::ExportAllSlots) || !bus.registerService(name)) return 1;
  QTimer::singleShot(0, [] {
    std::fputs("READY\n", stdout);
    std::fflush(stdout);
  });
  return app.exec();
}

#include "DesktopStandIn.moc"
