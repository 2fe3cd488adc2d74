#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/error/Error.h"
#include "system/hotkey/HotkeyDecider.h"
#include "system/hotkey/HotkeySnapshot.h"
#include "system/hotkey/LogThrottle.h"
#include "system/hotkey/TriggerWatch.h"

namespace tovik {

// A handle to the live key tap. The monitor owns it; destroying it tears the tap down.
class EventTapping {
 public:
  virtual ~EventTapping() = default;
  // False once the tap can deliver nothing more (its connection or reader is gone).
  virtual bool isValid() const = 0;
  virtual bool isEnabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
  // Asks the tap to mask this key itself, the moment its press arrives (nullopt: no key).
  // A tap that reads on a thread of its own can do so before the key's release, however busy
  // the main executor is. False: it cannot, and the monitor masks through its environment.
  virtual bool maskAtPress(std::optional<std::uint16_t> keyCode) {
    (void)keyCode;
    return false;
  }
};

// One key event as the tap saw it. `synthetic`: the program's own event, which the tap
// counts but neither reports nor hands to the decider.
struct TapEvent {
  KeyInput input;
  bool synthetic = false;
};

// Watches the whole keyboard through one listen-only tap, feeds every key event to the
// decider, hands its actions to the backend, reports Return presses and other typing, and
// looks after the tap's health (re-enable, rebuild, missed presses). Everything runs on the
// main executor: the tap posts its events there, and both timers fire there, on the
// injected clock. Key times are seconds of `Clock::uptime()`.
class HotkeyMonitor {
 public:
  // The system operations, each replaceable; the monitor never calls the system directly.
  struct Environment {
    // A new tap delivering to this monitor; null when the system refuses.
    std::function<std::unique_ptr<EventTapping>(HotkeyMonitor&)> makeTap;
    std::function<KeyModifiers()> systemModifiers;
    std::function<bool(std::uint16_t keyCode)> keyIsDown;
    // Optional: whether any key other than a modifier is held, in one query. Unset, the
    // monitor asks `keyIsDown` for each code of KeyCode::ordinary().
    std::function<bool()> nonModifierKeyDown;
    // Dictation must not start: a password field has the focus (secure input). A press that
    // would start a session is not decided then, but reported as a press missed for secure
    // input.
    std::function<bool()> secureInput;
    // Optional: the same, asked when a press would start a session, where the answer must
    // take in the latest focus change even if that costs a moment. Unset: secureInput.
    std::function<bool()> secureInputAtPress;
    // Optional: taps a key that the tap recognises as the program's own, while an Alt or
    // Super trigger is held, so that the trigger's release is never a lone press (which opens
    // a menu bar or a launcher).
    std::function<void()> maskTrigger;
    // Key-down plus flags-changed events the system saw (wrapping).
    std::function<std::uint32_t()> systemKeyEvents;
    bool schedulesRechecks = true;
    std::function<void(std::string)> log;
  };

  struct Health {
    enum class Kind : std::uint8_t { rebuilt, failed, ok, reenabled };
    Kind kind = Kind::ok;
    std::string reason;  // rebuilt, failed

    static Health rebuilt(std::string r) { return {Kind::rebuilt, std::move(r)}; }
    static Health failed(std::string r) { return {Kind::failed, std::move(r)}; }
    static Health ok() { return {}; }
    static Health reenabled() { return {Kind::reenabled, {}}; }
    bool operator==(const Health&) const = default;
  };

  enum class MissedPress : std::uint8_t { secureInput, tapRebuilt };
  enum class DisableReason : std::uint8_t { timeout, userInput };

  // "HotkeyMonitor.MonitorError" / "eventTapUnavailable".
  static Error eventTapUnavailable();

  HotkeyMonitor(HotkeyDecider::Configuration configuration, Executor& mainExecutor, Clock& clock, Environment env);
  HotkeyMonitor(const HotkeyMonitor&) = delete;
  HotkeyMonitor& operator=(const HotkeyMonitor&) = delete;
  ~HotkeyMonitor();

  std::function<void(HotkeyAction)> onAction;
  std::function<void()> onReturnKey;
  std::function<void()> onKeyActivity;
  std::function<void(MissedPress)> onPressMissed;
  std::function<bool()> isDictationActive;

  const HotkeyDecider::Configuration& configuration() const { return configuration_; }
  // Rebuilds the decider and the watch, even for an equal value; never touches the tap.
  void setConfiguration(HotkeyDecider::Configuration configuration);

  // Throws eventTapUnavailable() when no tap can be made.
  void start();
  void stop();
  Health checkHealth();
  std::optional<TriggerWatch::LiveStatus> liveStatus();
  HotkeySnapshot snapshot();
  void resetSession();
  void syncSession(bool appIsRecording);

  const HotkeyDecider& decider() const { return decider_; }
  bool isRunning() const { return isRunning_; }
  std::uint64_t tapKeyEvents() const { return tapKeyEvents_; }

  // Called by the tap, on the main executor.
  void tapDelivered(const TapEvent& event);
  void tapDisabled(DisableReason reason);

 private:
  class Timer;

  double now() const { return clock_.uptime(); }
  bool triggerHeldByFlags();
  bool triggerHeldByKey();
  bool ordinaryKeyDown();
  bool isTriggerDown(const KeyInput& input) const;
  // A trigger press now would start a session (rather than end or stop one).
  bool startsSession() const;
  void inject(const KeyInput& input);
  // Hands the trigger's mask to the tap when it can do it; notes whether it took it.
  void handMaskToTap();
  KeyInput noteDelivered(KeyInput input, double at);
  void deliver(const std::vector<HotkeyAction>& actions);
  void scheduleDeadlineTimer();
  void reconcileIfReleased(double at);
  Health rebuild(const std::string& reason);
  Health runWatch(double at, KeyModifiers modifiers, bool secure);
  void logMiss(const TriggerWatch::Finding& finding, KeyModifiers modifiers, const std::string& outcome, double at);
  void scheduleRecheck(double at);
  void recheckWatch();
  void log(std::string line);

  Executor& executor_;
  Clock& clock_;
  Environment env_;
  HotkeyDecider::Configuration configuration_;
  HotkeyDecider decider_;
  bool isRunning_ = false;
  std::unique_ptr<EventTapping> tap_;
  std::unique_ptr<Timer> deadlineTimer_;
  std::unique_ptr<Timer> recheckTimer_;
  std::uint64_t tapKeyEvents_ = 0;
  bool tapMasks_ = false;  // the tap masks the trigger itself
  TapLiveness liveness_;
  std::optional<double> lastRebuild_;
  TriggerWatch watch_;
  PhantomModifiers phantom_;
  SecureInputLog secureLog_;
  LogThrottle missLog_{6, 600};
  LogThrottle phantomLog_{3, 600};
  std::optional<Health> deferredHealth_;
  std::optional<double> startedAt_;
  std::optional<double> lastEventAt_;
  std::optional<double> lastTriggerEventAt_;
  int triggerDownCount_ = 0;
  int pressBeganCount_ = 0;
  int reenabledCount_ = 0;
  int rebuiltCount_ = 0;
  std::optional<std::string> lastRebuildReason_;
  int healthTicks_ = 0;
  int phantomAcceptedCount_ = 0;
};

}  // namespace tovik
