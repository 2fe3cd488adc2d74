#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/async/Clock.h"
#include "core/time/DayCalendar.h"
#include "core/support/StoredDocument.h"
#include "core/support/TovikPaths.h"
#include "core/telemetry/TelemetryPayload.h"
#include "core/telemetry/TelemetryState.h"

namespace tovik {

// The local queue of the opt-in usage statistics: the open day's counters, the closed days
// and crash reports waiting for upload, the install identifier and the times of the last
// delivery and attempt. Lives on the main executor; every operation is synchronous and
// rewrites "queue.json" whole after a change. A save that cannot happen leaves memory
// authoritative (the next save writes everything); it is logged once and returned to the
// caller. No network, timer or switch of its own.
//
// Only counts, codes and crash reports the sanitiser passed ever enter: no dictated text.
// A queue file that does not decode gives a fresh state; the file is moved aside before the
// next save replaces it. A queue file that cannot be read at all (descriptors, permissions, an
// odd file at its name) stays where it is and nothing is saved over it: the store counts in
// memory and, once the file reads, folds this run's counts into it (TelemetryQueueMerge).
class TelemetryStore {
 public:
  using Path = std::filesystem::path;
  using State = TelemetryState;

  static constexpr std::size_t maxPendingDays = 30;
  static constexpr std::size_t maxPendingCrashes = 3;
  static constexpr std::size_t maxErrorCodesPerDay = 50;
  static constexpr std::chrono::seconds sendInterval{86400};
  static constexpr std::chrono::seconds retryInterval{3600};
  static constexpr const char* queueFileName = "queue.json";
  static constexpr const char* lastPayloadFileName = "last-payload.json";

  // The data folder plus "Tovik" plus "Telemetry".
  static Path defaultDirectory(const TovikPaths::Environment& environment = TovikPaths::Environment::fromProcess());

  // Loads "queue.json"; writes nothing. `clock` stamps the name of a set-aside queue file;
  // `log` gets the one line about a queue file that cannot be read.
  TelemetryStore(Path directory, DayCalendar calendar, const Clock& clock, JSONFile::Log log = JSONFile::errorLog());
  TelemetryStore(const TelemetryStore&) = delete;
  TelemetryStore& operator=(const TelemetryStore&) = delete;

  const State& state() const { return state_; }
  const Path& directory() const { return directory_; }
  Path queueURL() const { return directory_ / queueFileName; }
  Path lastPayloadURL() const { return directory_ / lastPayloadFileName; }
  // Closed days or crashes wait; the open day does not count.
  bool hasPendingData() const { return !state_.pendingDays.empty() || !state_.pendingCrashes.empty(); }
  // Raised by every reset(): a document built before it belongs to a queue that is gone.
  std::uint64_t generation() const { return generation_; }

  // Each rolls over first, then counts into the open day of `now` and saves. A speech length
  // that is negative or not finite adds nothing; the latency becomes whole milliseconds
  // (halves away from zero; negative, not finite or past 64 bits: 0), kept while the day
  // holds fewer than 2,000 samples. The 51st distinct error code of a day is not counted.
  JSONFile::SaveFailure recordDictation(std::int64_t words, double speechSeconds, bool handsFree,
                                        const std::optional<std::string>& language, double latencySeconds, Date now);
  JSONFile::SaveFailure recordCancel(Date now);
  JSONFile::SaveFailure recordError(const std::string& code, Date now);
  // Queues the entry unless one with its file name is pending; keeps the last 3 added.
  JSONFile::SaveFailure addCrash(CrashEntry entry);
  // Closes the open day into its summary when `now` falls on another day key (earlier ones
  // too: the clock may have been set back); keeps the 30 newest closed days.
  JSONFile::SaveFailure rollOver(Date now);

  bool shouldSend(Date now);
  // Nothing pending: no. A delivery less than a day ago (or in the future): no. No attempt,
  // or one at least an hour ago: yes. Otherwise yes only when that attempt was delivered.
  static bool shouldSend(const State& state, Date now);

  // Rolls over; the document of everything pending, or absent when nothing is.
  std::optional<TelemetryPayload> makePayload(const TelemetryContext& context, Date now);
  // The document as it would be built now, without rolling over; may be empty.
  TelemetryPayload preview(const TelemetryContext& context, Date now) const;

  JSONFile::SaveFailure markAttempt(Date now);
  // Removes what the delivered document carried (each carried day once, by its whole value,
  // so a same-date day closed after it was built stays; crashes by file name), records the
  // delivery and keeps the document as "last-payload.json" (0600).
  JSONFile::SaveFailure markSent(const TelemetryPayload& payload, Date now);
  // The text of "last-payload.json"; absent when missing, unreadable or not UTF-8.
  std::optional<std::string> lastSentPayload() const;

  JSONFile::SaveFailure regenerateInstallID();
  // A fresh state in memory; deletes the store's own files (both documents, when they are
  // regular files, and temporary files left by their writers) and then the folder, only when
  // nothing else is in it. Reports a queue file that could not be removed.
  JSONFile::SaveFailure reset();

  // The failure of the last save; absent once one has happened.
  const JSONFile::SaveFailure& saveFailure() const { return queue_.lastFailure(); }

 private:
  std::uint64_t generation_ = 0;
  bool closeDayIfNeeded(Date now);
  DailyUsage& openDay(Date now);
  JSONFile::SaveFailure save();
  // Folds this run's counts into the queue of a file read late.
  void mergeFound(const nlohmann::json& document);

  const Path directory_;
  const DayCalendar calendar_;
  State state_;
  JSONFile::StoredDocument queue_;
  // This run chose a new install id while the queue file could not be read: it replaces the file's.
  bool installIDChosenUnread_ = false;
};

}  // namespace tovik
