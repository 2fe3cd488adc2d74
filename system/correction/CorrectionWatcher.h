#pragma once

// Watches the target's focused field after a dictation was inserted and reports the user's
// fix of a dictated word once it is committed (Return, or the text gone after a settled
// fix). First it looks for the dictated words in the field (every `baselineInterval`, for up
// to `baselineTimeout`); then it reads the field every `watchInterval` for up to
// `watchTimeout`, hands each reading to a CorrectionDetector and the commit decisions to a
// CorrectionCommitTracker, and filters what it reports (known pairs, the spelling gate).
//
// Lives on the main executor: every operation and callback runs there; the reads hop to the
// reader's own queue and the comparison of a reading to the worker queue, and back. Time
// comes from the injected Clock (continuous). It never writes to the other application, and
// no log line holds text of the field.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/Clock.h"
#include "core/async/TaskScope.h"
#include "core/text/CorrectionCommitTracker.h"
#include "core/text/CorrectionDetector.h"
#include "system/correction/FocusedText.h"

namespace tovik {

class CorrectionWatcher {
 public:
  struct Timing {
    double baselineInterval = 0.15;
    double baselineTimeout = 2.0;
    double watchInterval = 0.2;
    double watchTimeout = 60.0;
    double settle = 0.3;
    double confirmDelay = 0.1;
    double keyEcho = 0.05;
    int maxFailedReads = 3;

    static Timing standard() { return {}; }
    bool operator==(const Timing&) const = default;
  };

  using Log = std::function<void(std::string_view line)>;

  struct Collaborators {
    Clock* clock = nullptr;
    Executor* executor = nullptr;  // the main executor
    FocusedTextReading* reader = nullptr;
    // Where a reading is tokenised and compared with the dictation, off the main executor;
    // empty: the shared text queue (RuleCleaner::sharedWorker()).
    Executor* worker = nullptr;
    // Whether the target process is still in front; empty: isAppFrontmost.
    std::function<bool(std::int32_t pid)> isFrontmost;
    // The spelling dictionary's known-word test for the gate; empty: every word counts as
    // known, so without a dictionary no fix between ordinary words is learned.
    CorrectionDetector::KnownWord isKnownWord;
    // Where the watch's lines go; empty: TovikLog::shared().info.
    Log log;
  };

  // Whether the user's vocabulary already holds the fix, or the user undid it before.
  using KnownPair = std::function<bool(const std::string& oldText, const std::string& newText)>;
  using OnCommit = std::function<void(const CorrectionCandidate&)>;

  // The loop never sleeps longer than this, so a Return press reaches the tracker quickly.
  static constexpr double kLongestNap = 0.05;

  CorrectionWatcher(Timing timing, Collaborators collaborators);
  CorrectionWatcher(const CorrectionWatcher&) = delete;
  CorrectionWatcher& operator=(const CorrectionWatcher&) = delete;
  ~CorrectionWatcher();

  // Ends a running watch first. No watch starts for a text without words.
  void start(std::string insertedText, std::int32_t targetPid, KnownPair isKnownPair, OnCommit onCommit);
  // What a cancelled watch does with a fix its readings settled that still waits for a second
  // look at a reading without the dictated words: commits it, as the watch's own endings do
  // (the user began another dictation), or drops it (learning was switched off, the program
  // quits).
  enum class HeldFix { commit, drop };
  // Ends a running watch silently but for its one line (and the commit of a held fix); nothing
  // when none runs.
  void cancel(HeldFix held = HeldFix::drop);
  // The user's own key presses while watching (the key watch reports them); ignored when idle.
  void keyActivity();
  void returnKeyPressed();  // Return or keypad Enter without Shift

  bool isWatching() const { return static_cast<bool>(task_); }
  // The running watch has found the dictated words in the field and now follows the user's
  // edits (a fix typed before that is not seen as one).
  bool hasBaseline() const { return isWatching() && hasBaseline_; }
  const Timing& timing() const { return timing_; }

  // True when the frontmost application is process `pid` (FrontmostApp::current()).
  static bool isAppFrontmost(std::int32_t pid);

 private:
  struct Watch;
  class Loop;
  static Task<void> run(CorrectionWatcher* self, Watch watch);

  void endRunning();
  void clearShared();
  void log(std::string_view line) const;
  double now() const;

  Timing timing_;
  Collaborators with_;
  TaskHandle task_;
  std::uint64_t generation_ = 0;
  bool hasBaseline_ = false;
  std::deque<double> pendingReturns_;  // continuous time of each press, oldest first
  std::optional<double> lastKeyDown_;
  // The running watch's settled fix waiting for a second look, and where it is committed.
  std::optional<CorrectionCandidate> heldFix_;
  OnCommit onCommit_;
  TaskScope scope_;
};

}  // namespace tovik
