#pragma once

// Finding another application's focused object over AT-SPI: the application by process id
// among the desktop's children, its focused object from the focus events the session follows,
// else from a bounded walk of its active windows. Only on the session's queue.

#include <chrono>
#include <cstdint>

#include "platform/atspi/AtspiSession.h"
#include "system/insertion/InsertionTarget.h"

namespace tovik::atspi {

using Deadline = std::chrono::steady_clock::time_point;

// A walk for the focus may take as long as this many messages that time out.
inline constexpr int kWalkTimeouts = 4;

bool hasState(AtspiAccessible* object, AtspiStateType state);
// Asked afresh (the cache is dropped first): it may predate the user's last move.
bool isFocusedNow(AtspiAccessible* object);

Ref<AtspiAccessible> applicationOf(std::int32_t pid);
bool belongsTo(AtspiAccessible* object, std::int32_t pid);
// The focused object of the application `app` (process `pid`): the one the session saw gain
// focus when it still has it, else the first focused object of a walk of at most
// `walkBudget` objects that ends at `deadline`; none when neither finds one.
Ref<AtspiAccessible> focusedObject(Session& session, AtspiAccessible* app, std::int32_t pid, int walkBudget,
                                   Deadline deadline);
// What the object's role means to the inserter (asks the application once).
FocusedRole focusedRole(AtspiAccessible* object);

}  // namespace tovik::atspi
