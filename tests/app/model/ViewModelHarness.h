#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "app/model/AppViewModel.h"
#include "app/model/TelemetryService.h"
#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "tests/support/MemoryDefaults.h"
#include "tests/support/TempFolder.h"

// One application state on virtual time, with everything it touches written into one list of
// events, in order: "write:<key>" for the defaults, "theme:<theme>", "stats:on|off",
// "backend:<operation>", and the name of every tracked member whose observers were told.
namespace tovik::app::testing {

using Json = nlohmann::json;

// A defaults domain in memory that reports its writes.
class RecordingDomain final : public Defaults {
 public:
  explicit RecordingDomain(std::vector<std::string>& events) : events_(events) {}

  std::optional<Json> value(const std::string& key) const override { return inner.value(key); }
  // The event is added before the value is stored, without comparing old and new, so writing an
  // equal value is still reported. Code that goes straight to `inner` leaves no event, which lets
  // a fixture seed settings quietly.
  void set(const std::string& key, Json value) override {
    events_.push_back("write:" + key);
    inner.set(key, std::move(value));
  }
  // Reported even when the key was not there.
  void remove(const std::string& key) override {
    events_.push_back("remove:" + key);
    inner.remove(key);
  }
  Snapshot persistentDomain() const override { return inner.persistentDomain(); }
  bool contains(const std::string& key) const override { return inner.contains(key); }
  void registerFallbacks(const Snapshot& fallbacks) override { inner.registerFallbacks(fallbacks); }
  // Setting `failure` changes this answer alone: set() and remove() still report and still reach
  // `inner`.
  std::optional<Error> saveFailure() const override { return failure; }
  std::string folder() const override { return "/home/user/.config/Tovik"; }

  tovik::testing::MemoryDefaults inner;
  // What the writes report while storage is made to fail.
  std::optional<Error> failure;

 private:
  std::vector<std::string>& events_;
};

// A backend that only reports what it is asked.
class RecordingBackend : public TovikBackend {
 public:
  explicit RecordingBackend(std::vector<std::string>& events) : events_(events) {}

  // weak_from_this() gives a usable pointer only once a shared_ptr owns the view model; before
  // that, `model` would stay empty.
  void attach(AppViewModel& viewModel) override {
    record("attach");
    model = viewModel.weak_from_this();
  }
  void downloadModel(const std::string& id) override { record("downloadModel " + id); }
  void cancelDownload(const std::string& id) override { record("cancelDownload " + id); }
  void deleteModel(const std::string& id) override { record("deleteModel " + id); }
  void retryModelPreparation() override { record("retryModelPreparation"); }
  void refreshPermissions() override { record("refreshPermissions"); }
  void requestPermission(PermissionKind kind) override { record("requestPermission " + std::string(rawValue(kind))); }
  void openPermissionSettings(PermissionKind kind) override {
    record("openPermissionSettings " + std::string(rawValue(kind)));
  }
  void settingsDidChange(const AppSettings&) override { record("settingsDidChange"); }
  // Only the number of rows is kept, so three rows give "backend:vocabularyDidChange 3" whatever
  // they contain.
  void vocabularyDidChange(const std::vector<VocabularyRow>& rows) override {
    record("vocabularyDidChange " + std::to_string(rows.size()));
  }
  void clearHistory() override { record("clearHistory"); }
  void deleteHistoryItem(const Uuid& id) override { record("deleteHistoryItem " + id.toString()); }
  void deleteHistoryAndCaches() override { record("deleteHistoryAndCaches"); }
  void stopDictation() override { record("stopDictation"); }
  void cancelDictation() override { record("cancelDictation"); }
  void recoverCancelledDictation() override { record("recoverCancelledDictation"); }
  void setUndoOfferPaused(bool paused) override { record(paused ? "setUndoOfferPaused true" : "setUndoOfferPaused false"); }
  void pasteLastDictation(bool) override { record("pasteLastDictation"); }
  void performHUDNoticeAction(const HUDNoticeAction&) override { record("performHUDNoticeAction"); }
  void dismissHUDNotice() override { record("dismissHUDNotice"); }
  void willTerminate() override { record("willTerminate"); }

  // Weak, so that the backend does not keep alive a view model that was itself given a shared
  // pointer to the backend. Lock it before use.
  std::weak_ptr<AppViewModel> model;

 private:
  void record(const std::string& call) { events_.push_back("backend:" + call); }
  std::vector<std::string>& events_;
};

class ViewModelHarness {
 public:
  ViewModelHarness() = default;
  ViewModelHarness(const ViewModelHarness&) = delete;
  ViewModelHarness& operator=(const ViewModelHarness&) = delete;

  // Declaration order matters from here on: the clock is built from the executor, and telemetry
  // from the temporary folder, the executor and the clock.
  ManualExecutor executor;
  VirtualClock clock{executor};
  tovik::testing::TempFolder temp;
  // Must come before the domain, the backend and the subscriptions, which all write to it. take()
  // swaps the contents out and leaves the vector itself in place, so their references stay valid.
  std::vector<std::string> events;
  std::vector<std::string> logLines;  // "I <message>" or "E <message>"
  RecordingDomain domain{events};
  TelemetryService telemetry{temp / "Telemetry", false,
                             TelemetryService::Environment{executor, clock, TelemetryPoster(nullptr),
                                                           DayCalendar::current(), BuildInfo::informationKeys(),
                                                           [](const std::string&) {}}};
  // Read through a callback on each query, so a test can change it after launch, unlike the fields
  // below, which are handed over when environment() runs.
  std::optional<Json> fnUsage = Json(0);
  std::vector<std::string> preferred{"ru-RU", "en-US"};
  // Changing this affects the view model's environment but not `telemetry`, which was built with
  // its own call to BuildInfo.
  Json informationKeys = BuildInfo::informationKeys();
  AppViewModel::RelaunchSeam relaunch;
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>(events);

  // The callbacks capture `this`, so the harness has to outlive any view model that may still call
  // them.
  AppViewModel::Environment environment(Defaults& defaults) {
    return AppViewModel::Environment{
        .executor = executor,
        .clock = clock,
        .defaults = defaults,
        .telemetry = telemetry,
        .applyTheme = [this](AppTheme theme) { events.push_back("theme:" + std::string(rawValue(theme))); },
        .fnUsageType = [this] { return fnUsage; },
        .relaunch = relaunch,
        .preferredLanguages = preferred,
        .informationKeys = informationKeys,
        .log = [this](TovikLog::Level level, const std::string& message) {
          // Every level other than error gets the "I " prefix.
          logLines.push_back((level == TovikLog::Level::error ? "E " : "I ") + message);
        }};
  }

  // Makes the state on `defaults` (the recording domain unless given) with `withBackend`
  // (the recording backend unless given), then watches every tracked member.
  std::shared_ptr<AppViewModel> launch(Defaults* defaults = nullptr, std::shared_ptr<TovikBackend> withBackend = nullptr) {
    if (!withBackend) withBackend = backend;
    // Defaults writes, theme changes and backend calls made during construction are already
    // recorded here, while member changes are not, since watching starts on the next line.
    viewModel = AppViewModel::make(environment(defaults ? *defaults : domain), std::move(withBackend));
    watchAll(*viewModel);
    return viewModel;
  }

  // A tracked member missing from this list changes without leaving an event, so a new one has to
  // be added here for tests to see it.
  void watchAll(AppViewModel& model) {
    watch(model.dictationState, "dictationState");
    watch(model.undoCountdown, "undoCountdown");
    watch(model.hudNoticeAction, "hudNoticeAction");
    watch(model.hudNoticeHovered, "hudNoticeHovered");
    watch(model.hudNoticeCountdown, "hudNoticeCountdown");
    watch(model.audioLevel, "audioLevel");
    watch(model.audioLevelHistory, "audioLevelHistory");
    watch(model.models, "models");
    watch(model.asrReadiness, "asrReadiness");
    watch(model.permissions, "permissions");
    watch(model.hotkeyNeedsRestart, "hotkeyNeedsRestart");
    watch(model.hotkeyActive, "hotkeyActive");
    watch(model.guidedPermissionFlow, "guidedPermissionFlow");
    watch(model.fnKeyIsFree, "fnKeyIsFree");
    watch(model.microphones, "microphones");
    watch(model.history, "history");
    watch(model.vocabulary, "vocabulary");
    watch(model.settings, "settings");
    watch(model.interfaceLanguage, "interfaceLanguage");
    watch(model.hasCompletedOnboarding, "hasCompletedOnboarding");
    watch(model.unsavedChanges, "unsavedChanges");
  }

  // The events since the last call.
  std::vector<std::string> take() { return std::exchange(events, {}); }

  // Null until launch() runs. It keeps the latest model alive even if the test drops the returned
  // pointer.
  std::shared_ptr<AppViewModel> viewModel;

 private:
  template <class T>
  void watch(Tracked<T>& member, const char* name) {
    // The event carries the name and not the new value, so a test reads the member itself. `name`
    // is kept as a bare pointer, which is fine for the string literals passed above.
    watches_.push_back(member.subscribe([this, name](const T&) { events.push_back(name); }));
  }
  // Declared after `viewModel` and so destroyed before it. A second launch() adds to these
  // subscriptions and does not clear the earlier ones.
  std::vector<Subscription> watches_;
  // Subscribed while the harness is being built, so a switch during launch() is recorded too. It
  // needs `telemetry` and `events` to be constructed already, and being last it is the first
  // member destroyed.
  Subscription statistics_ = telemetry.observeEnabled([this](bool on) { events.push_back(on ? "stats:on" : "stats:off"); });
};

}  // namespace tovik::app::testing
