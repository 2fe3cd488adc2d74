/*
 * Keeps the latest status of each permission in its own observable and answers readiness questions
 * from those stored values. Data enters only through refresh, which the constructor, startPolling
 * and the timer's ticks call. Between refreshes the answers can therefore lag behind the provider.
 */
#include "system/permissions/PermissionsModel.h"

namespace tovik {

PermissionsModel::PermissionsModel(StatusProvider provider, Clock& clock, Executor& mainExecutor)
    : provider_(std::move(provider)), clock_(&clock), executor_(&mainExecutor) {
  // Runs in the body, once provider_ and the observables are initialised.
  refresh();
}

Observable<PermissionStatus>& PermissionsModel::field(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::microphone: return microphone_;
    case PermissionKind::accessibility: return accessibility_;
    case PermissionKind::inputMonitoring: return inputMonitoring_;
  }
  return microphone_;
}

const Observable<PermissionStatus>& PermissionsModel::field(PermissionKind kind) const {
  // The cast is sound because the non-const overload only picks a member and changes nothing.
  return const_cast<PermissionsModel*>(this)->field(kind);
}

void PermissionsModel::refresh() {
  for (const PermissionKind kind : allPermissionKinds) field(kind).set(provider_(kind));
}

PermissionStatus PermissionsModel::status(PermissionKind kind) const { return field(kind).get(); }

Subscription PermissionsModel::observe(PermissionKind kind, Observer observer) {
  return field(kind).subscribe([observer = std::move(observer)](const PermissionStatus& s) { observer(s); });
}

bool PermissionsModel::isReadyForDictation() const {
  return isGranted(microphone_.get()) && isGranted(accessibility_.get());
}

std::vector<PermissionKind> PermissionsModel::missing() const {
  std::vector<PermissionKind> kinds;
  if (!isGranted(microphone_.get())) kinds.push_back(PermissionKind::microphone);
  if (!isGranted(accessibility_.get())) kinds.push_back(PermissionKind::accessibility);
  // With accessibility granted and input monitoring denied, nothing is added; with both denied,
  // both are listed.
  if (!isGranted(inputMonitoring_.get()) && !isGranted(accessibility_.get())) {
    kinds.push_back(PermissionKind::inputMonitoring);
  }
  return kinds;
}

void PermissionsModel::startPolling(double interval) {
  // The old timer goes first, so two intervals never run together.
  timer_.reset();
  refresh();
  timer_ = std::make_unique<RepeatingTimer>(*clock_, *executor_, interval, [this] { refresh(); });
}

// The statuses last read stay in place.
void PermissionsModel::stopPolling() { timer_.reset(); }

}  // namespace tovik
