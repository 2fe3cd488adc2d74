#include "app/shell/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/support/TovikLog.h"

namespace tovik::app {
namespace {

constexpr auto pollStep = std::chrono::milliseconds(100);

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

std::filesystem::path SingleInstance::defaultFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return runtime;
  // No runtime folder: a folder of our own under /tmp, only when it is really ours.
  const std::filesystem::path folder = "/tmp/tovik-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  struct stat info = {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0) {
    return {};
  }
  return folder;
}

SingleInstance::SingleInstance() : SingleInstance(Options{}) {}
SingleInstance::SingleInstance(Options options) : options_(std::move(options)) {}

SingleInstance::~SingleInstance() {
  if (server_) {
    server_->close();
    delete server_;
  }
  if (lockFile_ >= 0) ::close(lockFile_);
}

bool SingleInstance::tryLock() {
  if (lockFile_ < 0) {
    lockFile_ = ::open((options_.folder / lockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFile_ < 0) return false;
  }
  return ::flock(lockFile_, LOCK_EX | LOCK_NB) == 0;
}

void SingleInstance::serve() {
  if (lockFile_ < 0 || server_) return;
  const QString path = QString::fromStdString((options_.folder / socketName).string());
  // Whatever socket is there belongs to an owner that has gone: we hold the lock.
  QLocalServer::removeServer(path);
  server_ = new QLocalServer();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) {
    TovikLog::shared().error("Single instance: cannot listen: " + server_->errorString().toStdString());
    return;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) return;
        const QByteArray request = socket->readLine().trimmed();
        if (request != "reopen") {
          socket->disconnectFromServer();
          return;
        }
        const bool waiting = relaunching_;
        socket->write(waiting ? "wait\n" : "ok\n");
        socket->flush();
        socket->disconnectFromServer();
        if (!waiting && onReopen) onReopen();
      });
    }
  });
}

std::string SingleInstance::askOwner() {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString((options_.folder / socketName).string()));
  const int waitMs = static_cast<int>(options_.replySeconds * 1000);
  if (!socket.waitForConnected(waitMs)) return {};
  socket.write("reopen\n");
  if (!socket.waitForBytesWritten(waitMs)) return {};
  const auto start = std::chrono::steady_clock::now();
  while (!socket.canReadLine() && seconds(start) < options_.replySeconds) {
    if (!socket.waitForReadyRead(100) && socket.state() != QLocalSocket::ConnectedState) break;
  }
  if (!socket.canReadLine()) return {};
  return socket.readLine().trimmed().toStdString();
}

SingleInstance::Outcome SingleInstance::claim() {
  if (options_.folder.empty()) return Outcome::unguarded;
  const auto start = std::chrono::steady_clock::now();
  bool waitingForRelaunch = false;
  while (true) {
    if (tryLock()) return Outcome::owner;
    if (lockFile_ < 0) return Outcome::unguarded;
    if (!waitingForRelaunch) {
      const std::string answer = askOwner();
      if (answer == "ok") return Outcome::reopenedOther;
      if (answer == "wait") {
        TovikLog::shared().info("Single instance: waiting for the relaunching instance to quit");
        waitingForRelaunch = true;
      } else if (seconds(start) > options_.replySeconds) {
        // An owner that holds the lock but never answers must not keep the program from running.
        TovikLog::shared().error("Single instance: the running instance does not answer");
        return Outcome::unguarded;
      }
    } else if (seconds(start) > options_.relaunchSeconds) {
      TovikLog::shared().error("Single instance: the relaunching instance did not quit");
      return Outcome::unguarded;
    }
    std::this_thread::sleep_for(pollStep);
  }
}

}  // namespace tovik::app
