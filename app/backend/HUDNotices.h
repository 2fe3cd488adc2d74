#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/AppViewModel.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/async/Task.h"
#include "core/async/TaskScope.h"

namespace tovik::app {

// The HUD's short messages. A notice is the state's dictation state set to an error carrying
// the message (with the notice's action after it); it is shown only while the engine is idle,
// cancelled or showing an error, and dropped otherwise. After its time, and once the pointer
// has left the pill (looked at again every 0.3 s), the engine's own state comes back.
//
// Each notice has a generation of its own: only its own expiry ends it. A notice replaced by
// another one, even one with the same text, or ended by the engine's state or a dismissal, is
// never touched by an older notice's expiry.
//
// A notice with an action and a countdown (the learned word's undo) runs on its countdown
// instead: the view model pauses it while the pointer rests on the pill, and the notice ends
// when no time is left, looked at every 0.1 s, as long as its action is still the one shown.
//
// Main executor only; its expiry tasks belong to its own scope and end with it.
class HUDNotices {
 public:
  static constexpr double hoverRecheckSeconds = 0.3;
  static constexpr double countdownPollSeconds = 0.1;

  // `engineState` gives the controller's state now.
  HUDNotices(Executor& main, Clock& clock, std::function<DictationState()> engineState);
  HUDNotices(const HUDNotices&) = delete;
  HUDNotices& operator=(const HUDNotices&) = delete;

  // Shows the message for `seconds` (longer while hovered); true when it was shown.
  bool flash(AppViewModel& model, std::string message, std::optional<HUDNoticeAction> action, double seconds);
  // Shows the message with its action and a running countdown of `seconds`; true when shown.
  bool showWithCountdown(AppViewModel& model, std::string message, HUDNoticeAction action, double seconds);
  // Ends the notice on show, if any: the engine's state comes back.
  void dismiss(AppViewModel& model);
  // The generation of the latest notice (0 before the first).
  std::uint64_t generation() const { return generation_; }

 private:
  bool stillShown(const AppViewModel& model, const std::string& message, std::uint64_t generation) const;
  Task<void> expire(std::weak_ptr<AppViewModel> model, std::string message, std::uint64_t generation, double seconds);
  Task<void> countDown(std::weak_ptr<AppViewModel> model, HUDNoticeAction action);

  Clock& clock_;
  std::function<DictationState()> engineState_;
  std::uint64_t generation_ = 0;
  // Last: its tasks use everything above.
  TaskScope scope_;
};

}  // namespace tovik::app
