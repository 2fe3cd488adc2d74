#pragma once

#include <functional>

#include "core/contracts/Contracts.h"

namespace tovik {

// Asked on the main executor just before insertion: does the target still have focus?
using FocusCheck = std::function<bool()>;

// One dictation as the controller processes it: every recording, every take brought back from
// the undo offer and every re-delivery is one job.
struct DictationJob {
  int id = 0;  // the dictation's number, 1, 2, 3 … for the life of the process
  DictationContext context;
  FocusCheck focusCheck;  // absent when captureTarget was unset
  bool handsFree = false;
};

}  // namespace tovik
