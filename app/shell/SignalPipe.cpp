/*
 * Carries SIGTERM and SIGINT from the signal handler through a pipe to a callback on the event
 * loop. The pipe is process-wide because a handler receives no object; the instance that armed it
 * also restores the default actions and closes it.
 */
#include "app/shell/SignalPipe.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tovik::app {
namespace {

int pipeEnds[2] = {-1, -1};

extern "C" void writeSignal(int signal) {
  // The interrupted code may be about to read errno, so the write must not change it.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  // A full pipe already holds a pending quit; nothing is lost by dropping this one.
  [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
  errno = saved;
}

}  // namespace

SignalPipe::SignalPipe(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
  // An open pipe means another instance is in charge; this one stays unarmed and its destructor
  // leaves that pipe alone.
  if (pipeEnds[0] >= 0 || ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action = {};
  action.sa_handler = writeSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0) return;
  notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
  armed_ = true;
}

SignalPipe::~SignalPipe() {
  if (!armed_) return;
  // The handlers go first, so that no signal writes to a descriptor closed below.
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  delete notifier_;
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  pipeEnds[0] = pipeEnds[1] = -1;
}

void SignalPipe::drain() {
  unsigned char bytes[16];
  ssize_t count = 0;
  // The pipe is non-blocking: with 20 bytes pending, reads return 16, then 4, then -1, which ends
  // the loop instead of stalling the thread.
  while ((count = ::read(pipeEnds[0], bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < count; ++i) {
      if (onSignal_) onSignal_(bytes[i]);
    }
  }
}

}  // namespace tovik::app
