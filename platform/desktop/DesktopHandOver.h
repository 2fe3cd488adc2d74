#pragma once

#include <QDBusConnection>
#include <QString>

#include "core/reporting/ReportHandOver.h"

namespace tovik {

// The problem report's hand-over on a Linux desktop:
//   e-mail     the desktop portal's org.freedesktop.portal.Email.ComposeEmail: address,
//              subject, body and the archive in "attachment_fds" (opened O_PATH, which every
//              portal version takes); one call of at most 2 s. A request handle back means the
//              portal took it; no portal, no Email interface or any error means it did not.
//   links      xdg-open, started detached, the link as its one argument. Never a web browser
//              picked behind the user's back: without xdg-open nothing opens and the call
//              throws.
//   reveal     org.freedesktop.FileManager1.ShowItems with the file's URI (2 s), else the
//              folder through xdg-open.
//   clipboard  QClipboard's CLIPBOARD selection, plain text only (needs the QGuiApplication
//              thread; the contents are served by its event loop).
// D-Bus calls go over the given connection (the program's session bus), which lives on after
// a call so that the portal keeps the request. Main thread only.
class DesktopHandOver final : public ReportHandOver {
 public:
  static constexpr int callTimeoutMs = 2000;

  // `opener`: the program that opens links and folders, found on PATH unless absolute.
  explicit DesktopHandOver(QDBusConnection bus = QDBusConnection::sessionBus(), QString opener = QStringLiteral("xdg-open"));

  bool composeEmail(const Email& email) override;
  // Throws HandOverError.openerMissing or .openerFailed.
  void openLink(const std::string& url) override;
  // Throws as openLink when neither the file manager nor the opener could be reached.
  void reveal(const std::filesystem::path& file) override;
  void copyText(const std::string& text) override;

 private:
  void open(const QString& argument) const;

  QDBusConnection bus_;
  QString opener_;
};

}  // namespace tovik
