#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/async/Executor.h"
#include "platform/x11/X11Connection.h"
#include "system/hotkey/HotkeyMonitor.h"
#include "system/hotkey/X11KeyMap.h"

namespace tovik::x11 {

// The live key tap: XInput2 raw key events of every keyboard, selected on the root window
// of a connection of its own and read on a thread of its own, without any grab (the keys
// still reach the focused window). Each event is translated (X11KeyTranslator; a press of a
// key already held is a repeat) and posted to the main executor for the monitor. XTest
// events registered in OwnKeyEvents are marked synthetic. The tap is invalid once its
// connection or its reader is gone. Made and destroyed on the main executor.
class X11KeyTap final : public EventTapping {
 public:
  // Null when there is no display or no XInput 2.
  static std::unique_ptr<X11KeyTap> create(HotkeyMonitor& monitor, Executor& mainExecutor);
  ~X11KeyTap() override;

  bool isValid() const override;
  bool isEnabled() const override { return enabled_.load(); }
  void setEnabled(bool enabled) override { enabled_.store(enabled); }

 private:
  struct Link {
    HotkeyMonitor* monitor;
  };
  X11KeyTap(std::unique_ptr<X11Connection> connection, int xiOpcode, Executor& executor, HotkeyMonitor& monitor);
  void read();
  void handle(int keycode, int sourceDevice, bool press);

  std::unique_ptr<X11Connection> connection_;
  int xiOpcode_;
  Executor& executor_;
  std::shared_ptr<Link> link_;
  std::atomic<bool> enabled_{true};
  std::atomic<bool> readerAlive_{true};
  std::atomic<bool> stopping_{false};
  int wakeFd_ = -1;
  // Reader thread only.
  X11KeyTranslator translator_;
  std::array<bool, 256> held_{};
  std::vector<int> xtestDevices_;
  std::thread reader_;
};

}  // namespace tovik::x11
