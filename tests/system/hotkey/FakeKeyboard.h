#pragma once

// The key monitor's system in a test: a tap whose state the test sets, the keys and modifiers
// the test holds, and the system's key-event count the test moves by hand.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "system/hotkey/HotkeyMonitor.h"

namespace tovik::testing {

// Valid or not, enabled or not, and whether enabling works.
struct TapState {
  bool valid = true;
  bool enabled = true;
  bool canEnable = true;
  int enableCalls = 0;
  bool masksItself = false;                // takes the trigger's mask
  std::optional<std::uint16_t> maskedKey;  // the key it was last asked to mask
};

class FakeTap final : public EventTapping {
 public:
  explicit FakeTap(std::shared_ptr<TapState> s) : s_(std::move(s)) {}
  bool isValid() const override { return s_->valid; }
  bool isEnabled() const override { return s_->enabled; }
  void setEnabled(bool enabled) override {
    ++s_->enableCalls;
    s_->enabled = enabled && s_->canEnable;
  }
  bool maskAtPress(std::optional<std::uint16_t> keyCode) override {
    s_->maskedKey = keyCode;
    return s_->masksItself;
  }

 private:
  std::shared_ptr<TapState> s_;
};

struct FakeKeyboard {
  KeyModifiers modifiers;
  std::set<std::uint16_t> down;
  bool secure = false;
  std::uint32_t systemCount = 0;
  bool refuseTap = false;
  bool tapsMaskThemselves = false;
  std::vector<std::shared_ptr<TapState>> taps;  // every tap made, the newest last
  int masks = 0;

  // The monitor's environment over this keyboard; its lines go to `log`.
  HotkeyMonitor::Environment environment(std::function<void(std::string)> log) {
    HotkeyMonitor::Environment env;
    env.makeTap = [this](HotkeyMonitor&) -> std::unique_ptr<EventTapping> {
      if (refuseTap) return nullptr;
      taps.push_back(std::make_shared<TapState>());
      taps.back()->masksItself = tapsMaskThemselves;
      return std::make_unique<FakeTap>(taps.back());
    };
    env.systemModifiers = [this] { return modifiers; };
    env.keyIsDown = [this](std::uint16_t code) { return down.contains(code); };
    env.secureInput = [this] { return secure; };
    env.maskTrigger = [this] { ++masks; };
    env.systemKeyEvents = [this] { return systemCount; };
    env.log = std::move(log);
    return env;
  }
  TapState& tap() { return *taps.back(); }
};

}  // namespace tovik::testing
