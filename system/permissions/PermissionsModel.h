#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/async/Observable.h"
#include "core/async/RepeatingTimer.h"
#include "system/permissions/PermissionKind.h"

namespace tovik {

// An observable holder of the three permission statuses, refreshed from a provider on a
// timer of the injected clock while polling. Observers hear only real changes. Lives on the
// main executor, as do the provider and the timer's ticks.
class PermissionsModel {
 public:
  using StatusProvider = std::function<PermissionStatus(PermissionKind)>;
  using Observer = std::function<void(PermissionStatus)>;

  // Refreshes at once.
  PermissionsModel(StatusProvider provider, Clock& clock, Executor& mainExecutor);
  PermissionsModel(const PermissionsModel&) = delete;
  PermissionsModel& operator=(const PermissionsModel&) = delete;

  // Asks the provider for the microphone, accessibility and input monitoring, in this order,
  // and stores what changed.
  void refresh();
  PermissionStatus status(PermissionKind kind) const;
  [[nodiscard]] Subscription observe(PermissionKind kind, Observer observer);

  bool isReadyForDictation() const;
  // The microphone and accessibility when not granted; input monitoring when neither it nor
  // accessibility (which covers it) is granted. In the order of the kinds.
  std::vector<PermissionKind> missing() const;

  // Replaces any earlier polling: refreshes at once, then every `interval` seconds.
  void startPolling(double interval);
  void stopPolling();
  bool isPolling() const { return timer_ != nullptr; }

 private:
  Observable<PermissionStatus>& field(PermissionKind kind);
  const Observable<PermissionStatus>& field(PermissionKind kind) const;

  Observable<PermissionStatus> microphone_{PermissionStatus::notDetermined};
  Observable<PermissionStatus> accessibility_{PermissionStatus::denied};
  Observable<PermissionStatus> inputMonitoring_{PermissionStatus::denied};
  StatusProvider provider_;
  Clock* clock_;
  Executor* executor_;
  // Destroyed with the model, so no tick reaches a model that is gone.
  std::unique_ptr<RepeatingTimer> timer_;
};

}  // namespace tovik
