/*
 * Keeps one copy of the program running per folder, with a file lock that decides and a local
 * socket that talks. claim() tries the lock; when another process holds it, the owner is asked
 * over the socket to reopen and its reply decides whether this copy leaves, waits or gives up.
 * After a successful claim, serve() replaces whatever lies at the socket path and answers later
 * copies from the event loop. An owner marked as relaunching answers "wait", so its successor
 * keeps trying the lock until the owner has gone.
 */
#include "app/shell/SingleInstance.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "core/support/TovikLog.h"

namespace tovik::app {
namespace {

constexpr auto pollStep = std::chrono::milliseconds(100);

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool address(const std::filesystem::path& path, sockaddr_un& out) {
  out = {};
  out.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The terminator needs a place too: with Linux's 108-byte sun_path, 107 characters fit and 108
  // are refused.
  if (text.size() >= sizeof out.sun_path) return false;
  std::memcpy(out.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// Reads one line of at most a few bytes, waiting up to `limit` seconds.
std::string readLine(int socket, double limit) {
  std::string line;
  const auto start = std::chrono::steady_clock::now();
  // Stops at a newline or once 16 bytes are in, so a peer that sends no newline cannot make it
  // collect without end.
  while (line.size() < 16 && line.find('\n') == std::string::npos) {
    // The limit covers the whole line, not each read: with a limit of 1 and 0.25 seconds gone,
    // poll gets 750 ms.
    const int left = static_cast<int>((limit - seconds(start)) * 1000);
    if (left <= 0) return {};
    pollfd wait{socket, POLLIN, 0};
    if (::poll(&wait, 1, left) <= 0) return {};
    char buffer[16];
    const ssize_t count = ::read(socket, buffer, sizeof buffer);
    if (count <= 0) return {};
    line.append(buffer, static_cast<std::size_t>(count));
  }
  const std::size_t end = line.find('\n');
  // Text without a newline counts as no answer, the same empty string as a timeout or a closed
  // connection.
  return end == std::string::npos ? std::string() : line.substr(0, end);
}

void writeAll(int socket, const std::string& text) {
  // MSG_NOSIGNAL turns a peer that has already hung up into a failed send; without it SIGPIPE
  // could end the process.
  [[maybe_unused]] const ssize_t written = ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
}

const std::string notSure = "Tovik cannot make sure that no other copy of it is running: ";

}  // namespace

std::filesystem::path SingleInstance::defaultFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return runtime;
  // No runtime folder: a folder of our own under /tmp, only when it is really ours.
  const std::filesystem::path folder = "/tmp/tovik-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  // The mkdir result is not needed, since the folder may exist already and this check decides.
  // lstat looks at the entry itself, so a link fails as no directory; mode 0700 passes, while 0755
  // leaves 055 under the mask and fails.
  struct stat info = {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0) {
    return {};
  }
  return folder;
}

SingleInstance::SingleInstance() : SingleInstance(Options{}) {}
SingleInstance::SingleInstance(Options options) : options_(std::move(options)) {}

// The lock is released last, so no successor can own it while this socket still listens. The
// socket's path stays on disk for the next owner to clear.
SingleInstance::~SingleInstance() {
  delete notifier_;
  if (server_ >= 0) ::close(server_);
  if (lockFile_ >= 0) ::close(lockFile_);
}

// Opens the lock file once and keeps the descriptor for later tries. On false, a negative
// `lockFile_` means the file could not be opened and `refusal_` is set; otherwise the lock itself
// was not obtained.
bool SingleInstance::tryLock() {
  if (lockFile_ < 0) {
    // Never through a link: a lock taken where it leads guards nothing.
    const std::filesystem::path path = options_.folder / lockName;
    lockFile_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFile_ < 0) {
      // Saved at once, because building the message may change errno.
      const int error = errno;
      refusal_ = notSure + (error == ELOOP ? path.string() + " is a symbolic link; remove it, then start Tovik again."
                                           : "cannot open " + path.string() + " (" + std::strerror(error) + ").");
      return false;
    }
  }
  return ::flock(lockFile_, LOCK_EX | LOCK_NB) == 0;
}

SingleInstance::Outcome SingleInstance::refuse(std::string why) {
  refusal_ = std::move(why);
  return Outcome::refused;
}

void SingleInstance::clearSocketPath(const std::filesystem::path& path) const {
  struct stat info = {};
  if (::lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()) {
    // A folder of ours, left by hand or by a tool: nothing in it is the program's. remove_all
    // takes links inside as links.
    std::error_code error;
    std::filesystem::remove_all(path, error);
    TovikLog::shared().info("Single instance: removed a folder left at " + path.string());
    return;
  }
  // A socket or file an owner before us left, or a link (it goes, not what it points to).
  ::unlink(path.c_str());
}

void SingleInstance::serve() {
  // Needs the descriptor a successful claim() leaves, and does nothing when already serving.
  if (lockFile_ < 0 || server_ >= 0) return;
  const std::filesystem::path path = options_.folder / socketName;
  sockaddr_un where;
  if (!address(path, where)) return;
  // Whatever is there belongs to an owner that has gone: we hold the lock.
  clearSocketPath(path);
  server_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // The mode is set before listen, so no connection is accepted while the socket still has the
  // permissions bind gave it.
  if (server_ < 0 || ::bind(server_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(server_, 8) != 0) {
    TovikLog::shared().error(std::string("Single instance: cannot listen: ") + std::strerror(errno));
    if (server_ >= 0) ::close(server_);
    server_ = -1;
    return;
  }
  // The server socket is non-blocking, so the accept loop below takes every waiting connection and
  // then ends with -1 instead of blocking.
  notifier_ = new QSocketNotifier(server_, QSocketNotifier::Read);
  QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] {
    int connection = -1;
    while ((connection = ::accept4(server_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) answer(connection);
  });
}

void SingleInstance::answer(int connection) {
  const std::string request = readLine(connection, 1);
  if (request != "reopen") {
    ::close(connection);
    return;
  }
  // Read once, so that the reply sent and the decision to reopen agree.
  const bool waiting = relaunching_;
  writeAll(connection, waiting ? "wait\n" : "ok\n");
  ::close(connection);
  // Comes after the reply and the close, so the asking copy does not wait for the reopening to
  // finish.
  if (!waiting && onReopen) onReopen();
}

// Returns the owner's word, "ok" or "wait", or an empty string when the socket is absent, refuses
// or stays silent. Empty is not final: claim() asks again, since an owner may hold the lock but
// not have reached serve() yet.
std::string SingleInstance::askOwner() {
  const std::filesystem::path path = options_.folder / socketName;
  sockaddr_un where;
  if (!address(path, where)) return {};
  // Only the owner's own socket is asked, never one a link leads to.
  struct stat info = {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return {};
  std::string reply;
  if (::connect(socket, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0) {
    writeAll(socket, "reopen\n");
    reply = readLine(socket, options_.replySeconds);
  }
  ::close(socket);
  return reply;
}

SingleInstance::Outcome SingleInstance::claim() {
  if (options_.folder.empty()) {
    return refuse(notSure + "XDG_RUNTIME_DIR names no folder, and /tmp/tovik-" + std::to_string(::getuid()) +
                  " is not a private folder of this user.");
  }
  // Both limits below count from here, so time spent asking the owner also uses up the wait for a
  // relaunch.
  const auto start = std::chrono::steady_clock::now();
  bool waitingForRelaunch = false;
  while (true) {
    if (tryLock()) return Outcome::owner;
    // tryLock() has already stored the reason in `refusal_`.
    if (lockFile_ < 0) return Outcome::refused;
    if (!waitingForRelaunch) {
      const std::string answer = askOwner();
      if (answer == "ok") return Outcome::reopenedOther;
      if (answer == "wait") {
        TovikLog::shared().info("Single instance: waiting for the relaunching instance to quit");
        // From now on only the lock is tried; the owner is not asked again.
        waitingForRelaunch = true;
      } else if (seconds(start) > options_.replySeconds) {
        // The lock's holder is alive (the kernel frees a dead one's): a second copy must not run.
        return refuse("Tovik is already running but does not answer; quit it, then start Tovik again.");
      }
    } else if (seconds(start) > options_.relaunchSeconds) {
      return refuse("Tovik is already running: the copy that is restarting did not quit; quit it, then start "
                    "Tovik again.");
    }
    // Spaces the tries, so waiting for the lock does not keep a processor busy.
    std::this_thread::sleep_for(pollStep);
  }
}

}  // namespace tovik::app
