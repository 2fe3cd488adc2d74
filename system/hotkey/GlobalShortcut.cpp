/*
 * Connects hot keys taken from a HotKeyService to callbacks through numeric ids. Registering
 * enters the object in a process-wide map, where dispatchPress() finds it; unregistering, which
 * the destructor also does, removes it, so the map keeps no pointer to a destroyed shortcut. Apart
 * from that, a coroutine polls the modifier keys until they are up.
 */
#include "system/hotkey/GlobalShortcut.h"

#include <atomic>
#include <map>

#include "core/async/Sleep.h"

namespace tovik {

namespace {

std::atomic<std::uint32_t> nextId{1};

// Registered shortcuts by id; touched on the main executor only.
std::map<std::uint32_t, GlobalShortcut*>& registry() {
  static std::map<std::uint32_t, GlobalShortcut*> map;
  return map;
}

// fn is left out, so holding it does not prolong the wait.
constexpr KeyModifiers kWaitedFor =
    KeyModifiers::shift | KeyModifiers::control | KeyModifiers::option | KeyModifiers::command;

}  // namespace

GlobalShortcut::Combination GlobalShortcut::Combination::controlOptionV() {
  return {KeyCode::v, kControl | kOption, "Ctrl+Alt+V"};
}

GlobalShortcut::GlobalShortcut(Combination combination, HotKeyService& service)
    : combination_(std::move(combination)), service_(service), id_(nextId.fetch_add(1)) {}

GlobalShortcut::~GlobalShortcut() { unregister(); }

bool GlobalShortcut::registerShortcut() {
  if (isRegistered_) return true;
  // A refusal leaves neither map entry nor flag behind, so registering can be tried again later.
  if (!service_.registerHotKey(combination_.keyCode, combination_.modifiers, id_)) return false;
  registry()[id_] = this;
  isRegistered_ = true;
  return true;
}

void GlobalShortcut::unregister() {
  if (!isRegistered_) return;
  service_.unregisterHotKey(id_);
  registry().erase(id_);
  isRegistered_ = false;
}

void GlobalShortcut::dispatchPress(std::uint32_t id) {
  const auto it = registry().find(id);
  if (it == registry().end()) return;
  if (auto& onPress = it->second->onPress) onPress();
}

Task<void> GlobalShortcut::waitForModifierRelease(Clock* clock, std::function<KeyModifiers()> modifiers,
                                                  double timeout) {
  // The deadline is on the monotonic clock: a wall-clock step must not end or stretch it.
  const double deadline = clock->continuous() + timeout;
  // The keys are sampled anew each round; when none is held at the start, this returns without
  // sleeping.
  while (clock->continuous() < deadline && !(modifiers() & kWaitedFor).isEmpty()) {
    co_await sleepThroughCancellation(*clock, kPollInterval);
  }
}

}  // namespace tovik
