#include "system/correction/CorrectionWatcher.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/async/SerialQueue.h"
#include "core/async/Sleep.h"
#include "core/support/TovikLog.h"
#include "core/text/RuleCleaner.h"
#include "system/correction/CorrectionFilter.h"
#include "system/insertion/FrontmostApp.h"

namespace tovik {

namespace {

constexpr const char* kStarted = "Correction watch: started";
constexpr const char* kCancelled = "Correction watch: cancelled";
constexpr const char* kLeftFront = "Correction watch: target app left the front";
constexpr const char* kNoBaseline = "Correction watch: no baseline";
constexpr const char* kUnreadable = "Correction watch: unreadable";
constexpr const char* kSkipped = "Correction: skipped (known word)";
constexpr const char* kCommitted = "Correction watch: committed";
constexpr const char* kNoFix = "Correction watch: ended without a fix";
constexpr const char* kExpired = "Correction watch: expired";

// A password field, or an application that offers no text at all: reading again would not
// change that, so the watch ends at once.
bool isUnreadable(const FocusedText& read) {
  return read.kind == FocusedText::Kind::secure || read.kind == FocusedText::Kind::inaccessible;
}

// A reading without the dictated words ends the watch only when the next reading with text
// finds them gone too: one stray reading (a toolkit that answered from another object for a
// moment) must not. What the first such reading decided, as of that reading, is kept until
// then, so that keys typed elsewhere meanwhile do not undo a settled fix; a watch that ends
// another way before that reading commits the fix it holds.
class SecondLook {
 public:
  using Decision = CorrectionCommitTracker::Decision;

  // The tracker's decision on a reading; none while a first reading without the words waits
  // for the next one.
  std::optional<Decision> decide(CorrectionCommitTracker& tracker, const CorrectionObservation& observed,
                                 double readStart) {
    if (observed.kind != CorrectionObservation::Kind::vanished) {
      held_.reset();
      return tracker.observe(observed, readStart);
    }
    if (held_) return held_;
    CorrectionCommitTracker asIfGone = tracker;
    const Decision decision = asIfGone.observe(observed, readStart);
    if (decision.kind != Decision::Kind::commit && decision.kind != Decision::Kind::stop) {
      tracker = asIfGone;
      return decision;
    }
    held_ = decision;
    return std::nullopt;
  }

  // The fix the readings before a first reading without the words settled, while it waits.
  std::optional<CorrectionCandidate> heldFix() const { return held_ ? held_->candidate : std::nullopt; }

 private:
  std::optional<Decision> held_;
};

// Sleeps are whole milliseconds, never shorter than one.
double napLength(double seconds) { return std::max(1.0, std::floor(seconds * 1000.0 + 1e-6)) / 1000.0; }

}  // namespace

struct CorrectionWatcher::Watch {
  std::uint64_t generation = 0;
  std::int32_t pid = 0;
  CorrectionDetector detector;
  KnownPair isKnownPair;
  OnCommit onCommit;
};

// The steps of one watch, each a coroutine over the watcher and the watch's own state. The
// watcher outlives them: its scope owns the task that runs them.
class CorrectionWatcher::Loop {
 public:
  // Phase one: finds the dictated words in the field. False when the watch has ended.
  static Task<bool> findBaseline(CorrectionWatcher* self, Watch* watch, double start);
  // Phase two: reads the field until a commit, a stop, or another end.
  static Task<void> watchField(CorrectionWatcher* self, Watch* watch, double start);

 private:
  enum class Next { goOn, end };
  static Next act(CorrectionWatcher* self, Watch* watch, const CorrectionCommitTracker::Decision& decision,
                  double start, double* nextRead, double defaultNext);
};

CorrectionWatcher::CorrectionWatcher(Timing timing, Collaborators collaborators)
    : timing_(timing), with_(std::move(collaborators)), scope_(*with_.executor) {
  if (!with_.isFrontmost) with_.isFrontmost = &CorrectionWatcher::isAppFrontmost;
  if (!with_.worker) with_.worker = &RuleCleaner::sharedWorker();
}

CorrectionWatcher::~CorrectionWatcher() = default;

bool CorrectionWatcher::isAppFrontmost(std::int32_t pid) {
  const std::optional<FrontmostApp> app = FrontmostApp::current();
  return app && app->processID == pid;
}

double CorrectionWatcher::now() const { return with_.clock->continuous(); }

void CorrectionWatcher::log(std::string_view line) const {
  if (with_.log) {
    with_.log(line);
  } else {
    TovikLog::shared().info(line);
  }
}

void CorrectionWatcher::clearShared() {
  task_ = {};
  hasBaseline_ = false;
  pendingReturns_.clear();
  lastKeyDown_.reset();
  heldFix_.reset();
  onCommit_ = {};
}

void CorrectionWatcher::endRunning() {
  task_.cancel();
  clearShared();
  ++generation_;
  log(kCancelled);
}

void CorrectionWatcher::start(std::string insertedText, std::int32_t targetPid, KnownPair isKnownPair,
                              OnCommit onCommit) {
  if (isWatching()) endRunning();
  std::optional<CorrectionDetector> detector = CorrectionDetector::make(insertedText);
  if (!detector) return;
  ++generation_;
  pendingReturns_.clear();
  lastKeyDown_.reset();
  onCommit_ = onCommit;
  log(kStarted);
  task_ = scope_.spawn(
      run(this, Watch{generation_, targetPid, std::move(*detector), std::move(isKnownPair), std::move(onCommit)}));
}

void CorrectionWatcher::cancel(HeldFix held) {
  if (!isWatching()) return;
  const std::optional<CorrectionCandidate> fix = heldFix_;
  const OnCommit onCommit = onCommit_;
  endRunning();
  if (held == HeldFix::commit && fix) {
    log(kCommitted);
    if (onCommit) onCommit(*fix);
  }
}

void CorrectionWatcher::keyActivity() {
  if (isWatching()) lastKeyDown_ = now();
}

void CorrectionWatcher::returnKeyPressed() {
  if (isWatching()) pendingReturns_.push_back(now());
}

Task<void> CorrectionWatcher::run(CorrectionWatcher* self, Watch watch) {
  const double start = self->now();
  const bool found = co_await Loop::findBaseline(self, &watch, start);
  if (found && self->generation_ == watch.generation) self->hasBaseline_ = true;
  if (found) co_await Loop::watchField(self, &watch, start);
  // A cancelled watch has been cleaned up by whoever cancelled it; a newer watch keeps its own.
  if (self->generation_ == watch.generation) self->clearShared();
}

Task<bool> CorrectionWatcher::Loop::findBaseline(CorrectionWatcher* self, Watch* watch, double start) {
  for (;;) {
    const bool cancelled = co_await isCancelled;
    if (cancelled) co_return false;
    if (!self->with_.isFrontmost(watch->pid)) {
      self->log(kLeftFront);
      co_return false;
    }
    const FocusedText read = co_await self->with_.reader->read(watch->pid);
    const bool cancelledDuringRead = co_await isCancelled;
    if (cancelledDuringRead) co_return false;
    if (isUnreadable(read)) {
      self->log(kUnreadable);
      co_return false;
    }
    if (read.kind == FocusedText::Kind::text) {
      CorrectionDetector* detector = &watch->detector;
      const std::string* text = &read.text;
      const bool found =
          co_await runOn(*self->with_.worker, [detector, text] { return detector->captureBaseline(*text); });
      if (found) co_return true;
    }
    if (self->now() - start >= self->timing_.baselineTimeout) {
      self->log(kNoBaseline);
      co_return false;
    }
    co_await sleep(*self->with_.clock, napLength(self->timing_.baselineInterval));
  }
}

CorrectionWatcher::Loop::Next CorrectionWatcher::Loop::act(CorrectionWatcher* self, Watch* watch,
                                                           const CorrectionCommitTracker::Decision& decision,
                                                           double start, double* nextRead, double defaultNext) {
  using Kind = CorrectionCommitTracker::Decision::Kind;
  switch (decision.kind) {
    case Kind::commit:
      self->log(kCommitted);
      if (watch->onCommit) watch->onCommit(*decision.candidate);
      return Next::end;
    case Kind::stop:
      self->log(kNoFix);
      return Next::end;
    case Kind::readAgain:
      *nextRead = start + decision.at;
      return Next::goOn;
    case Kind::keepWatching:
      *nextRead = defaultNext;
      return Next::goOn;
  }
  return Next::goOn;
}

Task<void> CorrectionWatcher::Loop::watchField(CorrectionWatcher* self, Watch* watch, double start) {
  const Timing& timing = self->timing_;
  CorrectionCommitTracker tracker(timing.settle, timing.confirmDelay, timing.keyEcho);
  CorrectionFilter filter(watch->isKnownPair, self->with_.isKnownWord);
  const double watchStart = self->now();
  const double expiry = watchStart + timing.watchTimeout;
  self->pendingReturns_.clear();  // presses before the dictated text was found are not about it
  SecondLook secondLook;
  int failedReads = 0;
  double nextRead = watchStart + timing.watchInterval;
  // The watch ends for a reason of its own: the line, then the fix a stray reading still holds.
  auto endWith = [self, watch, &secondLook](const char* line) {
    self->log(line);
    if (const std::optional<CorrectionCandidate> held = secondLook.heldFix()) {
      self->log(kCommitted);
      if (watch->onCommit) watch->onCommit(*held);
    }
  };

  for (;;) {
    const double t = self->now();
    if (nextRead > t && self->pendingReturns_.empty()) {
      if (t >= expiry) {
        endWith(kExpired);
        co_return;
      }
      co_await sleep(*self->with_.clock, napLength(std::min(nextRead - t, kLongestNap)));
      continue;
    }
    const bool cancelled = co_await isCancelled;
    if (cancelled) co_return;
    if (self->lastKeyDown_) tracker.keyDown(*self->lastKeyDown_ - start);

    if (!self->pendingReturns_.empty()) {
      const double pressed = self->pendingReturns_.front();
      self->pendingReturns_.pop_front();
      if (filter.returnPressed()) self->log(kSkipped);
      const auto decision = tracker.returnPressed(pressed - start);
      // Keep watching leaves the next read where it was.
      if (act(self, watch, decision, start, &nextRead, nextRead) == Next::end) co_return;
      continue;
    }

    if (self->now() >= expiry) {
      endWith(kExpired);
      co_return;
    }
    if (!self->with_.isFrontmost(watch->pid)) {
      endWith(kLeftFront);
      co_return;
    }
    const double readStart = self->now();
    const FocusedText read = co_await self->with_.reader->read(watch->pid);
    const bool cancelledDuringRead = co_await isCancelled;
    if (cancelledDuringRead) co_return;
    const double defaultNext = self->now() + timing.watchInterval;

    if (read.kind == FocusedText::Kind::unavailable) {
      if (++failedReads >= timing.maxFailedReads) {
        endWith(kUnreadable);
        co_return;
      }
      nextRead = defaultNext;
      continue;
    }
    if (isUnreadable(read)) {
      endWith(kUnreadable);
      co_return;
    }
    CorrectionDetector* detector = &watch->detector;
    const std::string* text = &read.text;
    CorrectionObservation observed =
        co_await runOn(*self->with_.worker, [detector, text] { return detector->observe(*text); });
    CorrectionFilter::Filtered filtered = filter.filter(std::move(observed));
    if (filtered.skipLineDue) self->log(kSkipped);
    if (self->lastKeyDown_) tracker.keyDown(*self->lastKeyDown_ - start);
    failedReads = 0;
    filter.readingHandled();
    const auto decision = secondLook.decide(tracker, filtered.observation, readStart - start);
    self->heldFix_ = secondLook.heldFix();
    if (!decision) {
      nextRead = defaultNext;
      continue;
    }
    if (act(self, watch, *decision, start, &nextRead, defaultNext) == Next::end) co_return;
  }
}

}  // namespace tovik
