#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace tovik::app {

// SIGTERM and SIGINT as an ordinary quit: the handler only writes a byte to a pipe (all that
// is safe inside a signal handler), and a notifier on the pipe's other end calls `onSignal` on
// the GUI thread's event loop. Every signal calls it; the receiver decides what a repeat means.
// One instance per process.
class SignalPipe final : public QObject {
 public:
  explicit SignalPipe(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
  ~SignalPipe() override;
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // False when the pipe or a handler could not be set up (the signals then keep their
  // default action).
  bool isArmed() const { return armed_; }

 private:
  void drain();

  std::function<void(int)> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
  bool armed_ = false;
};

}  // namespace tovik::app
