/*
 * Stands in for the working backend by writing sample data and staged changes into the view model.
 * attach has to come first: it stores the weak pointer through which the other methods find the
 * view model, and without one their requests change nothing. Some operations change the rows at
 * once; permission grants and downloads run as tasks in scope_ that wait on the injected clock and
 * look the view model up again after each wait. Downloads also keep a handle per model id in
 * downloadTasks_, so that a later call can cancel them.
 */
#include "app/backend/MockBackend.h"

#include <algorithm>
#include <utility>

#include "app/model/Localization.h"
#include "core/async/Sleep.h"
#include "core/error/Error.h"
#include "speech/models/ModelCatalog.h"

namespace tovik::app {

// Both arrays hold the same sentences in the same order, so a row means the same in either
// language. sampleHistory pairs them by index with its ages and applications.
const std::array<const char*, 4> MockBackend::sampleTextsRussian = {
    "Сделай рефакторинг useEffect в компоненте Sidebar и закоммить в main.",
    "Добавь миграцию для таблицы users: поле last_seen_at с индексом.",
    "Напиши тест на FidelityGuard: длина выхода не больше 1,3 от входа.",
    "Проверь, почему Kubernetes под рестартится после деплоя.",
};

const std::array<const char*, 4> MockBackend::sampleTextsEnglish = {
    "Refactor the useEffect in the Sidebar component and commit to main.",
    "Add a migration for the users table: a last_seen_at column with an index.",
    "Write a test for FidelityGuard: output length at most 1.3× the input.",
    "Check why the Kubernetes pod restarts after a deploy.",
};

// Members are initialised in the order of their declaration, so environment_ is ready when random_
// reads the seed. The parameter itself has been moved from by then and must not be read here.
MockBackend::MockBackend(Environment environment)
    : environment_(std::move(environment)),
      random_(environment_.seed ? *environment_.seed : std::random_device{}()),
      scope_(environment_.executor) {}

MockBackend::~MockBackend() = default;

// --- Sample data ---------------------------------------------------------------------------

ASRReadiness MockBackend::mockReadiness() const {
  const std::optional<std::string> value =
      LaunchArguments::value(LaunchSwitchNames::mockReadiness, environment_.arguments, environment_.qaBuild);
  // An absent value equals none of these words, so it falls through to ready, as does a word that
  // is not listed.
  if (value == "preparing") return ASRReadiness::preparing(false);
  if (value == "firstTime") return ASRReadiness::preparing(true);
  if (value == "notInstalled") return ASRReadiness::notInstalled();
  if (value == "downloading") return ASRReadiness::downloading();
  if (value == "failed") return ASRReadiness::failed(tr("Файлы модели неполные — удалите и загрузите заново."));
  return ASRReadiness::ready();
}

bool MockBackend::englishUI() { return Localization::language() == UiLanguage::en; }

std::vector<HistoryRow> MockBackend::sampleHistory() const {
  struct Sample {
    double age;
    const char* app;
    double duration;
  };
  // Ages are in seconds and ascending, which puts the newest row first: 180 is 3 minutes, 2700 is
  // 45 minutes, 9000 is 2.5 hours and 103680 is 28.8 hours.
  static constexpr std::array<Sample, 4> samples = {
      Sample{180, "Claude Code", 6.4}, Sample{2700, "Cursor", 7.1}, Sample{9000, "Terminal", 5.8},
      Sample{103680, "Slack", 4.9}};
  const auto& texts = englishUI() ? sampleTextsEnglish : sampleTextsRussian;
  const Date current = now();
  std::vector<HistoryRow> rows;
  // One index serves both arrays, so there must be at least as many texts as samples.
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto age = std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(samples[i].age));
    rows.push_back(HistoryRow{Uuid::random(), current - age, texts[i], std::nullopt, samples[i].app, samples[i].duration});
  }
  return rows;
}

std::vector<VocabularyRow> MockBackend::sampleVocabulary() {
  const bool english = englishUI();
  using Forms = std::vector<std::string>;
  // The terms are the same in both languages and only their forms change. The ids are random, so a
  // second call gives rows with other ids.
  return {
      VocabularyRow{Uuid::random(), "Kubernetes", english ? Forms{"cooper netties", "kuber"} : Forms{"кубернетис", "кубер"}},
      VocabularyRow{Uuid::random(), "useEffect", english ? Forms{"use effect"} : Forms{"юз эффект", "юзэффект"}},
      VocabularyRow{Uuid::random(), "Claude Code", english ? Forms{"cloud code"} : Forms{"клод код"}},
      VocabularyRow{Uuid::random(), "PostgreSQL", english ? Forms{"postgres", "post gress"} : Forms{"постгрес", "постгре"}},
  };
}

ModelRow MockBackend::sampleModel() {
  const std::string id = ModelCatalog::defaultModelID;
  const std::optional<MLXWhisperModelInfo> entry = ModelCatalog::find(ModelCatalog::builtIn(), id);
  // A default model that the catalogue does not list still gets its row, with a size of 0.
  return ModelRow{id, "Whisper Turbo", entry ? entry->approximateSize : 0, ModelStatus::installed(), true, std::nullopt};
}

// --- Attaching and permissions --------------------------------------------------------------

void MockBackend::attach(AppViewModel& viewModel) {
  // Needs a view model owned by a shared_ptr; otherwise the weak pointer stays empty and the later
  // calls find nothing to change.
  model_ = viewModel.weak_from_this();
  viewModel.models.set({sampleModel()});
  viewModel.asrReadiness.set(mockReadiness());
  viewModel.permissions.set(PermissionsState{PermissionStatus::granted, PermissionStatus::denied, PermissionStatus::unknown});
  viewModel.history.set(sampleHistory());
  viewModel.vocabulary.set(sampleVocabulary());
  scope_.spawn(denyInputMonitoringLater());
}

// A cancelled pause returns early instead of throwing, so a task that must stop has to ask
// isCancelled afterwards, as simulateDownload does. One that does not ask runs on to its next
// write.
Task<void> MockBackend::pause(double seconds) {
  try {
    co_await sleep(environment_.clock, seconds);
  } catch (const CancellationError&) {
    // Ends the wait, not the task.
  }
}

Task<void> MockBackend::denyInputMonitoringLater() {
  co_await pause(inputMonitoringDeniedAfterSeconds);
  setPermission(PermissionKind::inputMonitoring, PermissionStatus::denied);
}

void MockBackend::setPermission(PermissionKind kind, PermissionStatus status) {
  auto viewModel = this->viewModel();
  if (!viewModel) return;
  PermissionsState state = viewModel->permissions.get();
  switch (kind) {
    case PermissionKind::microphone: state.microphone = status; break;
    case PermissionKind::accessibility: state.accessibility = status; break;
    case PermissionKind::inputMonitoring: state.inputMonitoring = status; break;
  }
  viewModel->permissions.set(state);
}

void MockBackend::refreshPermissions() {
  auto viewModel = this->viewModel();
  if (!viewModel) return;
  // One assignment per kind, so the guided flow sees each change.
  for (PermissionKind kind : PermissionKinds::allCases) {
    // Only an unknown status is settled, as denied; a granted one stays granted. The state is read
    // again for each kind because setPermission has just replaced it.
    if (viewModel->permissions.get().status(kind) == PermissionStatus::unknown) setPermission(kind, PermissionStatus::denied);
  }
}

void MockBackend::requestPermission(PermissionKind kind) {
  if (!viewModel()) return;
  scope_.spawn(grantLater(kind));
}

void MockBackend::openPermissionSettings(PermissionKind kind) {
  if (!viewModel()) return;
  writeLog(environment_.log, TovikLog::Level::info,
           "Demo backend: no settings pane for " + std::string(rawValue(kind)) + "; granting it in 0.8 s");
  scope_.spawn(grantLater(kind));
}

// Requests are not merged: a second one for the same kind runs its own wait and sets granted once
// more.
Task<void> MockBackend::grantLater(PermissionKind kind) {
  co_await pause(permissionGrantDelaySeconds);
  setPermission(kind, PermissionStatus::granted);
}

// --- Models ---------------------------------------------------------------------------------

void MockBackend::setStatus(const std::string& id, ModelStatus status) {
  auto viewModel = this->viewModel();
  if (!viewModel) return;
  std::vector<ModelRow> rows = viewModel->models.get();
  auto row = std::ranges::find_if(rows, [&id](const ModelRow& each) { return each.id == id; });
  // An unknown id leaves before the assignment, so observers hear nothing.
  if (row == rows.end()) return;
  row->status = status;
  viewModel->models.set(std::move(rows));
}

void MockBackend::downloadModel(const std::string& id) {
  auto viewModel = this->viewModel();
  if (!viewModel) return;
  if (std::ranges::none_of(viewModel->models.get(), [&id](const ModelRow& row) { return row.id == id; })) return;
  setStatus(id, ModelStatus::downloading(0));
  // The handle is about to be overwritten, so the running task has to be cancelled first;
  // otherwise two downloads would write their progress to one row.
  if (auto running = downloadTasks_.find(id); running != downloadTasks_.end()) running->second.cancel();
  downloadTasks_[id] = scope_.spawn(simulateDownload(id));
}

// The id is taken by value because the coroutine outlives the call that started it; a reference
// could dangle after the first wait.
Task<void> MockBackend::simulateDownload(std::string id) {
  double progress = 0;
  for (;;) {
    bool cancelled = co_await isCancelled;
    if (cancelled || progress >= 1) break;
    co_await pause(0.12);
    // A cancelled download writes nothing more: its row belongs to whoever cancelled it (a
    // cancel that set it to not installed, or the download that replaced it).
    cancelled = co_await isCancelled;
    if (cancelled) co_return;
    // Steps of 0.01 to 0.035, one every 0.12 s, need about 29 to 100 rounds, so a download takes
    // roughly 3.5 to 12 s.
    progress += uniform(0.01, 0.035);
    auto viewModel = this->viewModel();
    if (!viewModel) co_return;
    // A row that was removed meanwhile ends the download without marking anything installed.
    if (std::ranges::none_of(viewModel->models.get(), [&id](const ModelRow& row) { return row.id == id; })) co_return;
    // The last step may overshoot: 0.99 + 0.03 gives 1.02, shown as 1.
    setStatus(id, ModelStatus::downloading(std::min(progress, 1.0)));
  }
  const bool cancelled = co_await isCancelled;
  if (cancelled) co_return;
  setStatus(id, ModelStatus::installed());
  // Reached only by a download that was not cancelled, so the entry erased is its own and not that
  // of a download that replaced it.
  downloadTasks_.erase(id);
}

void MockBackend::cancelDownload(const std::string& id) {
  if (auto running = downloadTasks_.find(id); running != downloadTasks_.end()) {
    running->second.cancel();
    downloadTasks_.erase(running);
  }
  // Also applies when no download was running: the row goes to not installed whatever its status
  // was.
  setStatus(id, ModelStatus::notInstalled());
}

void MockBackend::deleteModel(const std::string& id) { setStatus(id, ModelStatus::notInstalled()); }

// Ready at once, from whatever readiness was set before, with no simulated preparation.
void MockBackend::retryModelPreparation() {
  if (auto viewModel = this->viewModel()) viewModel->asrReadiness.set(ASRReadiness::ready());
}

// One generator serves the download steps, the level noise and the choice of a sample text, so a
// seeded run repeats only while these draws come in the same order.
double MockBackend::uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }

// --- Settings, vocabulary, history ----------------------------------------------------------

void MockBackend::settingsDidChange(const AppSettings& settings) {
  // Turning the retention off empties the history at once; the other settings have no effect here.
  if (settings.historyRetention != HistoryRetention::off) return;
  if (auto viewModel = this->viewModel()) viewModel->history.set({});
}

// The view model already holds the edited rows and nothing else here depends on them.
void MockBackend::vocabularyDidChange(const std::vector<VocabularyRow>&) {}

void MockBackend::clearHistory() {
  if (auto viewModel = this->viewModel()) viewModel->history.set({});
}

void MockBackend::deleteHistoryItem(const Uuid& id) {
  auto viewModel = this->viewModel();
  if (!viewModel) return;
  std::vector<HistoryRow> rows = viewModel->history.get();
  // An id that matches no row removes nothing, and the same list is set again.
  std::erase_if(rows, [&id](const HistoryRow& row) { return row.id == id; });
  viewModel->history.set(std::move(rows));
}

}  // namespace tovik::app
