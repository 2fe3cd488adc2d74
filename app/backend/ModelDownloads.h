#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/async/Executor.h"
#include "core/async/Task.h"
#include "core/async/TaskScope.h"
#include "speech/models/MLXWhisperModelManager.h"
#include "speech/models/ModelDownloadFailure.h"

namespace tovik::app {

// The running model downloads, one per model id, as tasks on the main executor. An id is
// running from `start` until its task ends or `cancel`; only then may its progress show.
// Progress comes from the download's worker threads and is hopped to the main executor, where
// a report for an id no longer running (or running again as a newer download) is dropped.
// Every report is made on the main executor, after the id has left the running set.
class ModelDownloads {
 public:
  using Download = std::function<Task<std::filesystem::path>(std::string id, MLXWhisperModelManager::Progress)>;
  struct Reports {
    std::function<void(const std::string& id, double fraction)> progress;
    std::function<void(const std::string& id)> finished;
    // The failure is none for a cancellation; `error` is what the download threw.
    std::function<void(const std::string& id, const std::optional<ModelDownloadFailure>& failure,
                       const std::exception_ptr& error)>
        failed;
  };

  ModelDownloads(Executor& main, Download download);
  ~ModelDownloads();
  ModelDownloads(const ModelDownloads&) = delete;
  ModelDownloads& operator=(const ModelDownloads&) = delete;

  void setReports(Reports reports) { reports_ = std::move(reports); }

  // False, and nothing starts, while a download of the id runs.
  bool start(const std::string& id);
  // The id leaves the running set at once; its task reports the cancellation when it ends.
  void cancel(const std::string& id);
  void cancelAll();
  bool isRunning(const std::string& id) const { return running_.count(id) > 0; }
  bool any() const { return !running_.empty(); }

 private:
  struct Running {
    std::uint64_t number = 0;
    TaskHandle task;
  };
  // What a progress report posted from another thread finds: the downloads while they live.
  struct Anchor {
    ModelDownloads* owner;
  };

  bool isCurrent(const std::string& id, std::uint64_t number) const;
  Task<void> run(std::string id, std::uint64_t number);

  Executor& main_;
  Download download_;
  Reports reports_;
  std::map<std::string, Running> running_;
  std::uint64_t started_ = 0;
  std::shared_ptr<Anchor> anchor_;
  TaskScope scope_;  // last: its tasks use everything above
};

}  // namespace tovik::app
