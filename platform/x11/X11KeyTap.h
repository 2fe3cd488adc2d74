#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "core/async/Executor.h"
#include "platform/x11/ConnectionReader.h"
#include "platform/x11/X11Connection.h"
#include "system/hotkey/HotkeyMonitor.h"
#include "system/hotkey/X11KeyMap.h"

namespace tovik::x11 {

// The live key tap: XInput2 raw key events of every keyboard, selected on the root window
// of a connection of its own and read on a thread of its own, without any grab (the keys
// still reach the focused window). Each event is translated (X11KeyTranslator; a press of a
// key already held is a repeat) and posted to the main executor for the monitor. XTest
// events registered in OwnKeyEvents are marked synthetic. An Alt or Super trigger is masked
// right there on the reader thread, so that a busy main executor cannot let the key's release
// go by alone. The tap is invalid once its
// connection or its reader is gone. Made and destroyed on the main executor.
class X11KeyTap final : public EventTapping {
 public:
  // Null when there is no display or no XInput 2.
  static std::unique_ptr<X11KeyTap> create(HotkeyMonitor& monitor, Executor& mainExecutor);
  ~X11KeyTap() override;

  bool isValid() const override;
  bool isEnabled() const override { return enabled_.load(); }
  void setEnabled(bool enabled) override { enabled_.store(enabled); }
  // Masks on the reader thread, at the press, with a Control tap on the tap's own connection.
  bool maskAtPress(std::optional<std::uint16_t> keyCode) override;

 private:
  struct Link {
    HotkeyMonitor* monitor;
  };
  X11KeyTap(std::unique_ptr<X11Connection> connection, int xiOpcode, Executor& executor, HotkeyMonitor& monitor);
  void drain();
  void handle(int keycode, int sourceDevice, bool press);

  std::unique_ptr<X11Connection> connection_;
  int xiOpcode_;
  Executor& executor_;
  std::shared_ptr<Link> link_;
  std::atomic<bool> enabled_{true};
  std::atomic<int> maskedKey_{-1};  // a KeyCode, or -1
  // Reader thread only.
  X11KeyTranslator translator_;
  std::array<bool, 256> held_{};
  std::vector<int> xtestDevices_;
  // Last: destroyed (joined) first, while everything it uses still exists.
  std::unique_ptr<ConnectionReader> reader_;
};

}  // namespace tovik::x11
