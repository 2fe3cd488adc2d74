/*
 * Hands e-mail, links, files and text over to the desktop through D-Bus, a detached opener program
 * and the clipboard. Composing an e-mail reports failure by returning false, so the caller can
 * choose another way. Revealing a file tries the file manager first and falls back to opening the
 * parent folder. That fallback and links share open(), which throws when the opener is missing or
 * does not start. D-Bus calls block the calling thread until a reply, an error or the timeout.
 */
#include "platform/desktop/DesktopHandOver.h"

#include <fcntl.h>
#include <unistd.h>

#include <QClipboard>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QVariantMap>

#include "core/error/Error.h"

namespace tovik {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kEmailInterface = QStringLiteral("org.freedesktop.portal.Email");
// This name serves as both the bus name and the interface name in reveal().
const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// A descriptor that closes itself.
class PathDescriptor {
 public:
  // O_PATH needs no read permission on the file itself, and O_CLOEXEC keeps the descriptor out of
  // programs started later.
  explicit PathDescriptor(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_PATH | O_CLOEXEC)) {}
  ~PathDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Owns the descriptor alone; a copy would close the same number twice.
  PathDescriptor(const PathDescriptor&) = delete;
  PathDescriptor& operator=(const PathDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

DesktopHandOver::DesktopHandOver(QDBusConnection bus, QString opener) : bus_(std::move(bus)), opener_(std::move(opener)) {
  // Qt can marshal a list of descriptors inside a variant only once its type is registered, so
  // this has to precede the first e-mail with an attachment.
  qDBusRegisterMetaType<QList<QDBusUnixFileDescriptor>>();
}

bool DesktopHandOver::composeEmail(const Email& email) {
  if (!bus_.isConnected()) return false;
  QVariantMap options;
  options.insert(QStringLiteral("address"), qtext(email.address));
  options.insert(QStringLiteral("subject"), qtext(email.subject));
  options.insert(QStringLiteral("body"), qtext(email.body));
  if (email.attachment) {
    // Without descriptor passing the attachment cannot travel, so the call gives up here and no
    // e-mail is composed without it.
    if (!(bus_.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) return false;
    const PathDescriptor descriptor(*email.attachment);
    if (descriptor.get() < 0) return false;
    // QDBusUnixFileDescriptor keeps its own duplicate, sent with the message.
    options.insert(QStringLiteral("attachment_fds"),
                   QVariant::fromValue(QList<QDBusUnixFileDescriptor>{QDBusUnixFileDescriptor(descriptor.get())}));
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kEmailInterface,
                                                     QStringLiteral("ComposeEmail"));
  // The portal expects a parent window identifier before the options; the empty string means there
  // is none.
  call << QString() << options;
  const QDBusMessage reply = bus_.call(call, QDBus::Block, callTimeoutMs);
  // An error or a timeout arrives as a message of another type, so both end as false.
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         reply.arguments().front().canConvert<QDBusObjectPath>();
}

void DesktopHandOver::openLink(const std::string& url) { open(qtext(url)); }

void DesktopHandOver::reveal(const std::filesystem::path& file) {
  if (bus_.isConnected()) {
    QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath, kFileManagerService,
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded)}
         << QString();
    // Any reply counts as success; an error or a timeout falls through to the folder.
    if (bus_.call(call, QDBus::Block, callTimeoutMs).type() == QDBusMessage::ReplyMessage) return;
  }
  open(QString::fromStdString(file.parent_path().string()));
}

void DesktopHandOver::copyText(const std::string& text) {
  QGuiApplication::clipboard()->setText(qtext(text), QClipboard::Clipboard);
}

// The argument is passed as one list element without a shell, so spaces and special characters in
// it need no quoting.
void DesktopHandOver::open(const QString& argument) const {
  const QString program = QStandardPaths::findExecutable(opener_);
  if (program.isEmpty()) {
    throw Error("HandOverError", "openerMissing", "Не найдена программа " + opener_.toStdString() + ".");
  }
  // Success means only that the program was started; its exit status is not seen here.
  if (!QProcess::startDetached(program, {argument})) {
    throw Error("HandOverError", "openerFailed", "Не удалось запустить " + opener_.toStdString() + ".");
  }
}

}  // namespace tovik
