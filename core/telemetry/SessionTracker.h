#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/Clock.h"
#include "core/support/StoredDocument.h"
#include "core/telemetry/CrashReportFile.h"

namespace tovik {

// Decides at launch whether the previous run ended abnormally: "session.json" says whether a
// run is in progress, when it began and which crash reports a launch has already judged new.
// A run that never ends its session (crash, kill, power loss) leaves "running" true for the
// next launch to see; a crash report no launch has offered counts too. Lives on the main
// executor; never throws and never logs a verdict (its owner does). The file goes through the
// stores' rule (JSONFile::StoredDocument): an undecodable file is set aside before it is
// replaced, one that cannot be read is never replaced, and a write that cannot happen is logged
// once and reported (saveFailure()).
class SessionTracker {
 public:
  static constexpr std::size_t maxOfferedReports = 50;
  static constexpr const char* fileName = "session.json";

  struct State {
    bool running = false;
    Date launchedAt;
    std::vector<std::string> offeredReports;  // oldest first
    bool operator==(const State&) const = default;
  };

  struct Verdict {
    bool previousSessionCrashed = false;
    std::vector<CrashReportFile> newReports;  // newest first
    bool operator==(const Verdict&) const = default;
  };

  // The program's reports modified strictly after the date (all without one), newest first.
  using Reports = std::function<std::vector<CrashReportFile>(std::optional<Date> since)>;

  // Reads and writes nothing yet. `clock` stamps the name of a set-aside file.
  SessionTracker(std::filesystem::path fileURL, const Clock& clock, JSONFile::Log log = JSONFile::errorLog());

  const std::filesystem::path& fileURL() const { return document_.file(); }

  // The file's state; absent when missing or unreadable.
  std::optional<State> load();

  // Once per launch: judges the previous run, records the reports judged new and marks this
  // run as running from `now` (saveFailure() tells whether that was written).
  Verdict beginSession(Date now, const Reports& reports);

  // At a normal quit: marks the session ended, but only while the file still holds the launch
  // this tracker began. A newer instance that began meanwhile (a relaunch starts it before the
  // old one quits) keeps its running session, so a crash of it is still seen.
  JSONFile::SaveFailure endSession();

  // The failure of the last write; absent once one has happened.
  const JSONFile::SaveFailure& saveFailure() const { return document_.lastFailure(); }

  static Verdict evaluate(const std::optional<State>& previous, const std::vector<CrashReportFile>& reports);

 private:
  JSONFile::SaveFailure write(const State& state);

  JSONFile::StoredDocument document_;
  std::optional<Date> begunAt_;
};

// "launchedAt" (the stored date form), "offeredReports", "running"; all required.
void to_json(nlohmann::json& json, const SessionTracker::State& state);
void from_json(const nlohmann::json& json, SessionTracker::State& state);

}  // namespace tovik
