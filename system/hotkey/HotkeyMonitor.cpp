/*
 * Turns the key events a tap posts into dictation actions and keeps that tap working. Each event
 * is counted, reported as Return or typing, relieved of stale modifiers and fed to the decider;
 * the resulting actions go to the callbacks, and a timer is armed for the decider's next deadline.
 * Separately, periodic health checks re-enable or rebuild the tap and ask the watch whether a held
 * trigger went unrecognised. Both paths share the decider, so whenever its session is dropped or
 * moved on, the deadline timer must be cancelled or re-armed with it.
 */
#include "system/hotkey/HotkeyMonitor.h"

#include <algorithm>

#include "system/hotkey/KeyTime.h"

namespace tovik {

// A one-shot timer on the injected clock that fires on the main executor. Re-arming or
// destroying it makes any wake-up already posted find a stale generation and do nothing.
class HotkeyMonitor::Timer {
 public:
  Timer(Clock& clock, Executor& executor) : clock_(clock), executor_(executor) {}
  ~Timer() { cancel(); }

  // The generation rises twice on a re-arm. Armed first with generation 1, a second call cancels
  // (2) and takes 3, so a wake-up still carrying 1 returns without firing.
  void arm(double delay, std::function<void()> fire) {
    cancel();
    const std::uint64_t generation = ++state_->generation;
    // The clock schedules on its continuous scale while key times use uptime, so callers pass a
    // delay, never a point in time.
    id_ = clock_.schedule(clock_.continuous() + delay, executor_,
                          [state = std::weak_ptr<State>(state_), generation, fire = std::move(fire)] {
                            auto s = state.lock();
                            if (!s || s->generation != generation) return;
                            // Cleared before `fire`, which may arm this same timer again. Clearing
                            // it afterwards would mark the new wake-up as unarmed, and `cancel`
                            // would then skip it.
                            s->armed = false;
                            fire();
                          });
    state_->armed = true;
  }

  void cancel() {
    if (!state_->armed) return;
    clock_.cancel(id_);
    ++state_->generation;
    state_->armed = false;
  }

  bool isArmed() const { return state_->armed; }

 private:
  // Held through a shared pointer because a posted wake-up can outlive the timer; its weak
  // reference then fails to lock and the callback, which captures the monitor, is not run.
  struct State {
    std::uint64_t generation = 0;
    bool armed = false;
  };
  Clock& clock_;
  Executor& executor_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  Clock::TimerId id_ = 0;
};

namespace {

constexpr double kDeafRebuildInterval = 30;

std::string joinActions(const std::vector<HotkeyAction>& actions) {
  std::string out;
  for (auto a : actions) {
    if (!out.empty()) out += ",";
    out += toString(a);
  }
  return out;
}

}  // namespace

Error HotkeyMonitor::eventTapUnavailable() {
  return Error("HotkeyMonitor.MonitorError", "eventTapUnavailable",
               "Не удалось отслеживать клавиши: дисплей недоступен или не поддерживает XInput2.");
}

HotkeyMonitor::HotkeyMonitor(HotkeyDecider::Configuration configuration, Executor& mainExecutor, Clock& clock,
                             Environment env)
    : executor_(mainExecutor),
      clock_(clock),
      env_(std::move(env)),
      configuration_(configuration),
      decider_(configuration),
      deadlineTimer_(std::make_unique<Timer>(clock, mainExecutor)),
      recheckTimer_(std::make_unique<Timer>(clock, mainExecutor)),
      watch_(configuration.trigger) {}

HotkeyMonitor::~HotkeyMonitor() {
  // The tap first: it may still post events that name this monitor.
  tap_.reset();
}

void HotkeyMonitor::log(std::string line) {
  if (env_.log) env_.log(std::move(line));
}

// Replacing the decider drops a session in progress without delivering any action. The new
// configuration is stored first because the held-key test and the mask below read the trigger from
// it.
void HotkeyMonitor::setConfiguration(HotkeyDecider::Configuration configuration) {
  configuration_ = configuration;
  decider_ = HotkeyDecider(configuration);
  deadlineTimer_->cancel();
  watch_ = TriggerWatch(configuration.trigger);
  watch_.reset(isRunning_ ? triggerHeldByKey() : false);
  handMaskToTap();
}

void HotkeyMonitor::handMaskToTap() {
  const auto& trigger = configuration_.trigger;
  // A trigger that needs no mask is handed on as nullopt, which tells a tap that masked the
  // previous trigger to stop.
  const auto key = trigger.needsMasking() ? std::optional<std::uint16_t>(trigger.keyCode()) : std::nullopt;
  tapMasks_ = tap_ && tap_->maskAtPress(key);
}

// ---- trigger tests ----------------------------------------------------------------------

bool HotkeyMonitor::triggerHeldByFlags() {
  // Asks for the modifier's flag, not its key, so the trigger counts as held as long as anything
  // sets that flag. Used after a gap in delivery to decide whether the release was missed.
  const auto& trigger = configuration_.trigger;
  if (trigger.isModifierOnly()) return env_.systemModifiers().contains(trigger.flag());
  return env_.keyIsDown(trigger.keyCode());
}

// Asks for the trigger key itself, except Fn, which is read from its flag. The watch relies on
// this test rather than on the flags.
bool HotkeyMonitor::triggerHeldByKey() {
  const auto& trigger = configuration_.trigger;
  switch (trigger.kind()) {
    case HotkeyTrigger::Kind::fn:
      return env_.systemModifiers().contains(KeyModifiers::fn);
    case HotkeyTrigger::Kind::rightOption:
      return env_.keyIsDown(KeyCode::rightOption);
    case HotkeyTrigger::Kind::rightCommand:
      return env_.keyIsDown(KeyCode::rightCommand);
    case HotkeyTrigger::Kind::rightControl:
      return env_.keyIsDown(KeyCode::rightControl);
    case HotkeyTrigger::Kind::combo:
      return env_.keyIsDown(trigger.keyCode());
  }
  return false;
}

bool HotkeyMonitor::ordinaryKeyDown() {
  // The fallback can cost one query per ordinary key, so callers first make sure the trigger is
  // down.
  if (env_.nonModifierKeyDown) return env_.nonModifierKeyDown();
  const auto& codes = KeyCode::ordinary();
  return std::any_of(codes.begin(), codes.end(), [&](std::uint16_t code) { return env_.keyIsDown(code); });
}

bool HotkeyMonitor::startsSession() const {
  const auto kind = decider_.state().kind;
  return kind == HotkeyDecider::State::Kind::idle || kind == HotkeyDecider::State::Kind::awaitingSecondTap;
}

// A modifier's press and release both arrive as `flagsChanged`; the flag being set marks the
// press. For a combination only the key is compared: its modifiers are not tested, and repeats
// count as down.
bool HotkeyMonitor::isTriggerDown(const KeyInput& input) const {
  const auto& trigger = configuration_.trigger;
  if (input.keyCode != trigger.keyCode()) return false;
  if (trigger.isModifierOnly()) {
    return input.kind == KeyInput::Kind::flagsChanged && input.modifiers.contains(trigger.flag());
  }
  return input.kind == KeyInput::Kind::keyDown;
}

// ---- life cycle -------------------------------------------------------------------------

void HotkeyMonitor::start() {
  if (isRunning_) return;
  auto tap = env_.makeTap ? env_.makeTap(*this) : nullptr;
  // Thrown before any member is changed, so a refused start leaves the monitor not running and
  // free to try again.
  if (!tap) throw eventTapUnavailable();
  tap_ = std::move(tap);
  handMaskToTap();
  isRunning_ = true;
  // Kept from the first start, so the running time in the snapshot spans later stops and rebuilds.
  if (!startedAt_) startedAt_ = now();
  watch_.reset(triggerHeldByKey());
}

void HotkeyMonitor::stop() {
  // The session is reset silently: no closing action reaches `onAction`. The tap goes first, then
  // the timers, so neither finds a half-reset decider.
  if (!isRunning_) return;
  tap_.reset();
  tapMasks_ = false;
  deadlineTimer_->cancel();
  recheckTimer_->cancel();
  decider_.reset();
  liveness_ = TapLiveness{};
  watch_.reset(false);
  isRunning_ = false;
}

void HotkeyMonitor::resetSession() {
  deadlineTimer_->cancel();
  decider_.reset();
}

// The deadline belonged to the dropped session, so its timer goes too; if nothing was dropped, it
// stays armed.
void HotkeyMonitor::syncSession(bool appIsRecording) {
  if (decider_.dropSessionIfNotRecording(appIsRecording)) deadlineTimer_->cancel();
}

// ---- events from the tap ----------------------------------------------------------------

void HotkeyMonitor::tapDelivered(const TapEvent& event) {
  const KeyInput& input = event.input;
  const bool isDown = input.kind == KeyInput::Kind::keyDown;
  // Counts the same kinds as `systemKeyEvents`, with which the health check compares it. Key
  // releases are left out, and the program's own events are counted before the return below.
  if (isDown || input.kind == KeyInput::Kind::flagsChanged) ++tapKeyEvents_;
  if (event.synthetic) return;
  if (isDown) {
    const bool isReturn = input.keyCode == KeyCode::returnKey || input.keyCode == KeyCode::keypadEnter;
    // Shift+Return and the repeats of a held Return fall through to the other branch and count as
    // typing.
    if (isReturn && !input.isRepeat && !input.modifiers.contains(KeyModifiers::shift)) {
      if (onReturnKey) onReturnKey();
    } else if (onKeyActivity) {
      onKeyActivity();
    }
  }
  inject(input);
}

void HotkeyMonitor::inject(const KeyInput& delivered) {
  const double at = now();
  const KeyInput input = noteDelivered(delivered, at);
  const bool triggerDown = isTriggerDown(delivered);
  // Done ahead of the secure input test, since a press refused there is still followed by a
  // release that needs the mask.
  if (triggerDown && configuration_.trigger.needsMasking() && !tapMasks_ && env_.maskTrigger) env_.maskTrigger();
  const auto& secureAtPress = env_.secureInputAtPress ? env_.secureInputAtPress : env_.secureInput;
  // The possibly slow query comes last, so it is made only for a press that would start a session.
  // In any other state the press goes on to the decider even under secure input, so a hands-free
  // session can still be ended.
  if (triggerDown && startsSession() && secureAtPress && secureAtPress()) {
    // The tap sees every key, also while a password field has the focus, where no dictation
    // may start: nothing starts, and the user is told why.
    resetSession();
    log("Hotkey: trigger pressed while secure input is on \u2014 not started, user told");
    if (onPressMissed) onPressMissed(MissedPress::secureInput);
    return;
  }
  const auto before = decider_.state();
  const auto actions = decider_.handle(input, at);
  const auto after = decider_.state();
  // A press counts as recognised only if it changed the state and left it other than idle, as when
  // idle becomes pressed. The state's time is compared too, so pressed at 1.0 and pressed at 2.0
  // differ.
  if (isTriggerDown(delivered) && after.kind != HotkeyDecider::State::Kind::idle && !(after == before)) {
    watch_.noteRecognised(at);
  }
  // The timer is set after the callbacks, so a session that one of them reset leaves no deadline
  // armed.
  deliver(actions);
  scheduleDeadlineTimer();
}

// Updates the bookkeeping and returns the input the decider should see, which differs from the
// delivered one only when stale modifiers were taken off a modifier-only trigger's press.
KeyInput HotkeyMonitor::noteDelivered(KeyInput input, double at) {
  const auto& trigger = configuration_.trigger;
  lastEventAt_ = at;
  if (input.keyCode == trigger.keyCode()) {
    lastTriggerEventAt_ = at;
    // Repeats of a held combination key are not counted as further presses.
    const bool down = trigger.isModifierOnly() ? isTriggerDown(input) : isTriggerDown(input) && !input.isRepeat;
    if (down) ++triggerDownCount_;
  }
  watch_.note(input);
  if (input.kind != KeyInput::Kind::flagsChanged) return input;

  const KeyModifiers asDelivered = input.modifiers;
  if (trigger.isModifierOnly() && isTriggerDown(input)) {
    // The trigger's own flag is never removed. If Shift is a phantom and the press arrives with
    // the trigger's flag plus Shift, the decider sees the trigger's flag alone.
    const KeyModifiers stale = (phantom_.phantoms(at) - trigger.flag()) & input.modifiers;
    if (!stale.isEmpty()) {
      input.modifiers.remove(stale);
      if (decider_.state().kind == HotkeyDecider::State::Kind::idle) {
        ++phantomAcceptedCount_;
        const auto verdict = phantomLog_.allow(at);
        if (verdict.logged) {
          log(withSuppressedCount("Hotkey: trigger taken although " + stale.names() +
                                      " is reported held for a long time with no key events",
                                  verdict.suppressed));
        }
      }
    }
  }
  // Noted after the query above, so this event does not affect its own verdict, and with the
  // modifiers as delivered, including those just removed.
  phantom_.note(asDelivered, input.keyCode, at);
  return input;
}

void HotkeyMonitor::deliver(const std::vector<HotkeyAction>& actions) {
  for (auto action : actions) {
    if (action == HotkeyAction::pressBegan) ++pressBeganCount_;
    if (onAction) onAction(action);
  }
}

void HotkeyMonitor::scheduleDeadlineTimer() {
  deadlineTimer_->cancel();
  const auto deadline = decider_.nextDeadline();
  if (!deadline) return;
  // A deadline of 12.35 at 12.00 gives 0.35 s; one already past gives 1 ms, so the tick still
  // comes through the timer and not from inside the caller.
  deadlineTimer_->arm(std::max(*deadline - now(), 0.001), [this] {
    deliver(decider_.tick(now()));
    scheduleDeadlineTimer();
  });
}

void HotkeyMonitor::reconcileIfReleased(double at) {
  // If the trigger is still held the session goes on, and its release is left to arrive through
  // the tap.
  if (!triggerHeldByFlags()) deliver(decider_.reconcile(false, at));
  scheduleDeadlineTimer();
}

void HotkeyMonitor::tapDisabled(DisableReason reason) {
  // A notice already posted can arrive after the tap was torn down.
  if (!tap_) return;
  // Re-enabled before anything else, to keep the gap in delivery short.
  tap_->setEnabled(true);
  ++reenabledCount_;
  const double at = now();
  const auto before = decider_.state();
  std::vector<HotkeyAction> actions;
  if (!triggerHeldByFlags()) actions = decider_.reconcile(false, at);
  std::string line = std::string("Hotkey: event tap disabled (") +
                     (reason == DisableReason::timeout ? "timeout" : "userInput") + "), re-enabled; session " +
                     std::string(hotkeyStateName(before));
  if (!actions.empty()) line += ", trigger released meanwhile → " + joinActions(actions);
  log(line);
  // Delivered only after the line is written, so the log shows the cause ahead of whatever the
  // callbacks write.
  deliver(actions);
  scheduleDeadlineTimer();
}

// ---- health -----------------------------------------------------------------------------

HotkeyMonitor::Health HotkeyMonitor::checkHealth() {
  ++healthTicks_;
  // An outcome from a recheck between two health checks is handed over once, in place of this
  // round's checks.
  if (deferredHealth_) return *std::exchange(deferredHealth_, std::nullopt);
  if (!isRunning_ || !tap_) return Health::ok();
  if (!tap_->isValid()) return rebuild("invalidated");
  const double at = now();
  if (!tap_->isEnabled()) {
    tap_->setEnabled(true);
    // Asked again because enabling may not have taken effect; a tap that stays off is replaced.
    if (!tap_->isEnabled()) return rebuild("stays disabled");
    ++reenabledCount_;
    reconcileIfReleased(at);
    return Health::reenabled();
  }
  const bool secure = env_.secureInput();
  if (auto line = secureLog_.observe(secure, at)) log(*line);
  const KeyModifiers modifiers = env_.systemModifiers();
  phantom_.observe(modifiers, at);
  // Evaluated in every round that gets this far, also while the pause below holds back a rebuild.
  const bool deaf = liveness_.evaluate(env_.systemKeyEvents(), tapKeyEvents_, secure);
  // Any rebuild starts the pause, but only this reason waits for it. After a rebuild at 100, a
  // deaf tap at 110 goes on to the watch instead; from 130 it may be rebuilt.
  if (deaf && (!lastRebuild_ || keytime::reached(at, *lastRebuild_ + kDeafRebuildInterval))) {
    return rebuild("missed key presses");
  }
  return runWatch(at, modifiers, secure);
}

HotkeyMonitor::Health HotkeyMonitor::rebuild(const std::string& reason) {
  const double at = now();
  // Set before the attempt, so a failed rebuild starts the pause as well; the count below likewise
  // includes failures.
  lastRebuild_ = at;
  ++rebuiltCount_;
  lastRebuildReason_ = reason;
  const auto before = decider_.state();
  tap_.reset();
  // `start` returns at once while this is true, so it must be cleared first.
  isRunning_ = false;
  liveness_ = TapLiveness{};
  try {
    start();
  } catch (const Error&) {
    // With no tap the session could not see its release, so it is dropped without an action. The
    // monitor is then not running, and `checkHealth` reports ok until `start` is called again.
    deadlineTimer_->cancel();
    decider_.reset();
    return Health::failed(reason);
  }
  // The decider survives a successful rebuild, so a session whose trigger is still held continues
  // on the new tap.
  reconcileIfReleased(at);
  return Health::rebuilt(reason + "; session " + std::string(hotkeyStateName(before)));
}

HotkeyMonitor::Health HotkeyMonitor::runWatch(double at, KeyModifiers modifiers, bool secure) {
  TriggerWatch::Observation o;
  o.now = at;
  o.triggerDown = triggerHeldByKey();
  o.systemModifiers = modifiers;
  o.deciderIdle = decider_.state().kind == HotkeyDecider::State::Kind::idle;
  o.dictationActive = isDictationActive ? isDictationActive() : false;
  o.secureInput = secure;
  // Queried only while the trigger is down, which spares the key scan in ordinary rounds.
  o.ordinaryKeyDown = o.triggerDown && ordinaryKeyDown();
  const auto decision = watch_.evaluate(o);
  switch (decision.kind) {
    case TriggerWatch::Decision::Kind::recheck:
      scheduleRecheck(decision.at);
      return Health::ok();
    case TriggerWatch::Decision::Kind::secureInputNotice:
      logMiss(decision.finding, modifiers, "secure input on, user told", at);
      if (onPressMissed) onPressMissed(MissedPress::secureInput);
      return Health::ok();
    case TriggerWatch::Decision::Kind::rebuildTap: {
      logMiss(decision.finding, modifiers, "rebuilding the tap", at);
      auto health = rebuild("trigger held, nothing delivered");
      // The user is told only when a new tap exists; a failure is left to the returned health.
      if (health.kind == Health::Kind::rebuilt && onPressMissed) onPressMissed(MissedPress::tapRebuilt);
      return health;
    }
    case TriggerWatch::Decision::Kind::logOnly:
      logMiss(decision.finding, modifiers, "no action", at);
      return Health::ok();
    case TriggerWatch::Decision::Kind::none:
      return Health::ok();
  }
  return Health::ok();
}

void HotkeyMonitor::logMiss(const TriggerWatch::Finding& finding, KeyModifiers modifiers, const std::string& outcome,
                            double at) {
  // The throttle is asked first, so a suppressed line is not even composed; the next one logged
  // carries the number held back.
  const auto verdict = missLog_.allow(at);
  if (!verdict.logged) return;
  log(withSuppressedCount("Hotkey: trigger held, no press recognised — " + HotkeySnapshot::describe(finding) +
                              "; system modifiers: " + (modifiers - KeyModifiers::fn).names() + "; " + outcome,
                          verdict.suppressed));
}

void HotkeyMonitor::scheduleRecheck(double at) {
  // With rechecks off, the watch is evaluated only by `checkHealth`.
  if (!env_.schedulesRechecks) return;
  recheckTimer_->arm(std::max(at - now(), 0.01), [this] { recheckWatch(); });
}

void HotkeyMonitor::recheckWatch() {
  // A failed rebuild leaves this timer armed while the monitor is no longer running.
  if (!isRunning_) return;
  auto health = runWatch(now(), env_.systemModifiers(), env_.secureInput());
  // A timer has no caller to return to, so the result waits for the next `checkHealth`; a newer
  // one replaces it.
  if (health.kind != Health::Kind::ok) deferredHealth_ = std::move(health);
}

// ---- live check and snapshot ------------------------------------------------------------

std::optional<TriggerWatch::LiveStatus> HotkeyMonitor::liveStatus() {
  if (!isRunning_ || !configuration_.trigger.isModifierOnly()) return std::nullopt;
  const bool down = triggerHeldByKey() && !ordinaryKeyDown();
  // Released, or held together with an ordinary key, the trigger is not a lone press, so the watch
  // starts afresh.
  if (!down) watch_.reset(false);
  return watch_.liveStatus(down, env_.systemModifiers(), env_.secureInput());
}

HotkeySnapshot HotkeyMonitor::snapshot() {
  const double at = now();
  HotkeySnapshot s;
  s.tapExists = isRunning_ && tap_ != nullptr;
  s.tapEnabled = s.tapExists && tap_->isValid() && tap_->isEnabled();
  s.secureInputNow = env_.secureInput();
  s.decider = std::string(hotkeyStateName(decider_.state()));
  // These ages stay unset until the event has happened once, which keeps "never" apart from "just
  // now".
  if (startedAt_) s.secondsRunning = at - *startedAt_;
  if (lastEventAt_) s.secondsSinceAnyEvent = at - *lastEventAt_;
  if (lastTriggerEventAt_) s.secondsSinceTriggerEvent = at - *lastTriggerEventAt_;
  s.triggerDownCount = triggerDownCount_;
  s.pressBeganCount = pressBeganCount_;
  s.reenabledCount = reenabledCount_;
  s.rebuiltCount = rebuiltCount_;
  s.lastRebuildReason = lastRebuildReason_;
  s.healthTicks = healthTicks_;
  s.phantomAcceptedCount = phantomAcceptedCount_;
  s.systemModifiersNow = env_.systemModifiers();
  s.takeWatchState(watch_, secureLog_, phantom_, liveness_, at);
  return s;
}

}  // namespace tovik
