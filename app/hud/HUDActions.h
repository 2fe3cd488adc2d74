#pragma once

#include <functional>

#include "app/model/AppViewModel.h"

namespace tovik::hud {

// A control's action that calls `operation` on the model's backend at the time of the click;
// with no backend set then, the click does nothing. The model outlives the pill's controls.
inline std::function<void()> backendCall(const app::AppViewModel& model, void (app::TovikBackend::*operation)()) {
  return [&model, operation] {
    if (app::TovikBackend* backend = model.backend()) (backend->*operation)();
  };
}

}  // namespace tovik::hud
