#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "audio/CaptureFormat.h"
#include "audio/CaptureHardware.h"
#include "audio/CapturePath.h"
#include "audio/CaptureRecording.h"
#include "audio/RecorderError.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/support/TovikLog.h"

namespace tovik {

// The capture engine's delays and limits (seconds unless said otherwise).
struct CaptureEngineTiming {
  double retryInterval = 0.25;      // retry delay during the first fastRetryWindow seconds
  double slowRetryInterval = 1.0;   // retry delay after that
  double fastRetryWindow = 3.0;
  double failAfter = 2.0;           // age from which a recording that never started fails
  double stallCheckInterval = 0.5;  // watchdog period
  double stallAfter = 2.0;          // time without new frames, after some flowed
  std::int64_t maxStallRestarts = 2;
};


// Decides, for every recording, which input device to capture from and by which unit, follows
// device changes while the recording runs, retries when capture cannot start, restarts capture
// that stalled, and reports a recording from which nothing at all could be captured.
//
// Every decision runs on `queue` (one at a time); the public operations only post there. Every
// delay runs on `clock`. The engine owns no samples: it attaches each unit it starts to the
// recording, whose sink the recorder reads. Timers and listeners hold the engine weakly, so it
// is made shared (`create`).
class CaptureEngine : public std::enable_shared_from_this<CaptureEngine> {
 public:
  using Timing = CaptureEngineTiming;

  struct Event {
    enum class Kind { inputChanged, failed };
    Kind kind;
    std::shared_ptr<CaptureRecording> recording;
    std::optional<RecorderError> error;  // with `failed`
  };
  using Handler = std::function<void(const Event&)>;

  struct PathStats {
    std::int64_t direct = 0;    // recordings whose first start used the direct unit
    std::int64_t fallback = 0;  // recordings whose first start used the fallback
    std::optional<CapturePath> last;
  };

  // The program's engine queue, "app.tovik.capture"; made on first use and never destroyed,
  // so a timer or listener that fires late never finds it gone.
  static Executor& captureQueue();

  static std::shared_ptr<CaptureEngine> create(std::shared_ptr<CaptureHardware> hardware, Executor& queue,
                                               Clock& clock, TovikLog& log, bool keepWarm,
                                               std::optional<std::uint32_t> pinned, Timing timing = {});
  ~CaptureEngine();
  CaptureEngine(const CaptureEngine&) = delete;
  CaptureEngine& operator=(const CaptureEngine&) = delete;

  // Events are emitted on the engine's queue.
  void setHandler(Handler handler);

  // Each posts its work to the queue and returns at once.
  void prepare();
  void begin(std::shared_ptr<CaptureRecording> recording);
  void end(std::shared_ptr<CaptureRecording> recording);
  void setPinned(std::optional<std::uint32_t> device);
  void teardown();

  // Any thread. "direct 2, fallback 1, last fallback (hal.start.-50)"; "last none" before any start.
  std::string pathSummary() const;
  PathStats stats() const;
  // The format of the device last bound; none before the first binding and after teardown.
  std::optional<CaptureFormat> boundFormat() const;

 private:
  struct Private {};

 public:
  CaptureEngine(Private, std::shared_ptr<CaptureHardware> hardware, Executor& queue, Clock& clock, TovikLog& log,
                bool keepWarm, std::optional<std::uint32_t> pinned, Timing timing);

 private:
  std::optional<std::uint32_t> target();
  std::optional<CaptureFormat> readFormat(std::uint32_t device);
  std::string role() const;
  std::string secs() const;
  void notePinnedLoss();
  void bindIdle();
  void disposeUnit();
  void beginOnQueue(std::shared_ptr<CaptureRecording> recording);
  void endOnQueue(const std::shared_ptr<CaptureRecording>& recording);
  void setPinnedOnQueue(std::optional<std::uint32_t> device);
  void teardownOnQueue();
  void bindAndStart(std::optional<CaptureChange> change);
  bool startFallbackAfterDirectFailure(std::uint32_t device, CaptureFormat format, const std::string& code,
                                       std::optional<CaptureChange> change);
  void reportStarted(std::uint32_t device, std::optional<CapturePath> path, double t0,
                     std::optional<CaptureChange> change);
  std::pair<std::shared_ptr<CaptureUnit>, CapturePath> makeUnit(std::uint32_t device, CaptureFormat format,
                                                               const std::optional<CapturePath>& path,
                                                               bool mayFallBack);
  bool start(CaptureRecording& recording);
  void reevaluate(CaptureChange change);
  void retry(std::optional<CaptureChange> cause, const std::string& problem, const RecorderError& error,
             bool failNow);
  void cancelRetry();
  void startStallTimer();
  void stopStallTimer();
  void checkStall();
  void publish(const Event& event);
  void setBoundFormat(std::optional<CaptureFormat> format);
  CaptureHardware::ChangeHandler changeHandler();

  const std::shared_ptr<CaptureHardware> hardware_;
  Executor& queue_;
  Clock& clock_;
  TovikLog& log_;
  const bool keepWarm_;
  const Timing timing_;

  mutable std::mutex lockedMutex_;  // guards the three fields below
  Handler handler_;
  std::optional<CaptureFormat> boundFormat_;
  PathStats stats_;

  // Only on the queue.
  std::optional<std::uint32_t> pinned_;
  bool prepared_ = false;
  std::shared_ptr<CaptureUnit> unit_;
  CapturePath unitPath_ = CapturePath::direct();
  std::optional<CapturePath> recordingPath_;
  bool running_ = false;
  std::shared_ptr<CaptureRecording> recording_;
  bool pinnedLost_ = false;
  std::int64_t ignoredChanges_ = 0;
  std::unique_ptr<CaptureObservation> systemObservation_;
  std::unique_ptr<CaptureObservation> deviceObservation_;
  double beganAt_ = 0;
  bool everStarted_ = false;
  bool failureReported_ = false;
  bool retryScheduled_ = false;
  bool retryLogged_ = false;
  std::optional<Clock::TimerId> retryTimer_;
  std::uint64_t retryGeneration_ = 0;  // a retry timer whose generation has passed does nothing
  std::optional<Clock::TimerId> stallTimer_;
  std::uint64_t stallGeneration_ = 0;
  std::int64_t lastWritten_ = 0;
  double lastProgress_ = 0;
  bool sawFrames_ = false;
  std::int64_t stallRestarts_ = 0;
};

}  // namespace tovik
