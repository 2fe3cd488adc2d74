/*
 * Runs a thread that drains an X connection and then sleeps in poll until the socket has data or
 * somebody writes to an eventfd. The destructor sets the stop flag before it wakes the thread, so
 * that the loop sees the flag once poll returns, and closes the eventfd only after the join.
 */
#include "platform/x11/ConnectionReader.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tovik::x11 {

ConnectionReader::ConnectionReader(X11Connection& connection, std::function<void()> drain)
    : connection_(connection), drain_(std::move(drain)) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

ConnectionReader::~ConnectionReader() {
  stopping_.store(true);
  wake();
  thread_.join();
  ::close(wakeFd_);
}

void ConnectionReader::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

void ConnectionReader::run() {
  pollfd fds[2] = {{ConnectionNumber(connection_.display()), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  while (!stopping_.load() && !connection_.isLost()) {
    drain_();
    if (connection_.isLost()) break;
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      std::uint64_t count;
      // Reading resets the eventfd's count, so several wakes merge into one drain. Left unread, it
      // would make every later poll return at once.
      [[maybe_unused]] const auto read = ::read(wakeFd_, &count, sizeof count);
    }
    // A hung-up socket: Xlib finds the broken connection on its next read and marks it lost.
    if (fds[0].revents & (POLLERR | POLLHUP)) XPending(connection_.display());
  }
  alive_.store(false);
}

}  // namespace tovik::x11
