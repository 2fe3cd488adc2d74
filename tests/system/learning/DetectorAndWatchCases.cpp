// The detector cases and the watcher's, the latter in virtual time against a scripted field.
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "system/correction/CorrectionWatcher.h"
#include "tests/system/learning/LearningCases.h"

namespace tovik::testing::learning {

namespace {

const char* kindName(CorrectionObservation::Kind kind) {
  switch (kind) {
    case CorrectionObservation::Kind::candidate:
      return "candidate";
    case CorrectionObservation::Kind::unchanged:
      return "unchanged";
    case CorrectionObservation::Kind::noCandidate:
      return "noCandidate";
    case CorrectionObservation::Kind::vanished:
      return "vanished";
  }
  return "?";
}

constexpr std::int32_t kTarget = 4242;

// The field's content as the case's script has it at a moment: text, a password field, or
// nothing readable.
class ScriptedField final : public FocusedTextReading {
 public:
  // Keeps references to the script and the clock, so both must outlive the field.
  ScriptedField(const Json& script, const VirtualClock& clock, double origin)
      : script_(script), clock_(clock), origin_(origin) {}

  Task<FocusedText> read(std::int32_t pid) override {
    if (pid != kTarget) throw std::logic_error("a read of another process");
    co_return shownAt(clock_.continuous() - origin_);
  }

 private:
  FocusedText shownAt(double at) const {
    FocusedText shown = FocusedText::unavailable();
    for (const Json& part : script_) {
      // Parts must be listed by ascending `from`: the search stops at the first one still to come,
      // and the last one begun wins. With parts at 0 and 0.5, a read at 0.3 shows the first. The
      // 1e-9 absorbs rounding, since time built up in steps of 0.01 can land just short of 0.5.
      if (part.at("from").get<double>() > at + 1e-9) break;
      if (part.contains("text")) {
        shown = FocusedText::of(part.at("text").get<std::string>());
      } else if (part.value("secure", false)) {
        shown = FocusedText::secure();
      } else {
        shown = FocusedText::unavailable();
      }
    }
    return shown;
  }

  const Json& script_;
  const VirtualClock& clock_;
  double origin_;
};

}  // namespace

// One detector sees all the fields in order, so an observation can depend on the readings before
// it. The throws end up as a "could not run" failure of the case.
Json runDetectorCase(const Json& input) {
  std::optional<CorrectionDetector> detector = CorrectionDetector::make(input.at("inserted").get<std::string>());
  if (!detector) throw std::runtime_error("the inserted text has no words");
  if (!detector->captureBaseline(input.at("baseline").get<std::string>())) {
    throw std::runtime_error("no baseline in the case's baseline text");
  }
  Json observations = Json::array();
  for (const Json& field : input.at("fields")) {
    const CorrectionObservation seen = detector->observe(field.get<std::string>());
    Json observation = {{"kind", kindName(seen.kind)}};
    if (seen.candidate) {
      observation["old"] = seen.candidate->oldText;
      observation["new"] = seen.candidate->newText;
      observation["atSentenceStart"] = seen.candidate->atSentenceStart;
    }
    // Read after `observe`, so it is the anchor as that reading left it. Without one the key is
    // left out, which an expected null matches.
    if (detector->anchor()) observation["anchor"] = {{"index", detector->anchor()->index}};
    observations.push_back(std::move(observation));
  }
  return {{"observations", std::move(observations)}};
}

Json runWatchCase(const Json& input) {
  // The watcher gets pointers to the executor, clock and field, and its callbacks capture the
  // locals below by reference; declared before it, they are all destroyed after it.
  ManualExecutor executor;
  VirtualClock clock(executor);
  const double origin = clock.continuous();
  auto elapsed = [&] { return clock.continuous() - origin; };
  ScriptedField field(input.at("script"), clock, origin);
  bool inFront = true;
  std::vector<std::string> lines;
  std::optional<std::string> committed;
  // The dictionary the program runs without: every word known (the safe side).
  CorrectionWatcher watcher(CorrectionWatcher::Timing::standard(),
                            {&clock, &executor, &field, &executor,
                             [&](std::int32_t pid) { return pid == kTarget && inFront; }, {},
                             [&](std::string_view line) { lines.emplace_back(line); }});
  watcher.start(
      input.at("inserted").get<std::string>(), kTarget, [](const std::string&, const std::string&) { return false; },
      [&](const CorrectionCandidate& c) {
        // The first commit is the one reported; a later one does not replace it.
        if (!committed) committed = c.oldText + "->" + c.newText;
      });
  for (const Json& event : input.value("events", Json::array())) {
    const double at = event.at("at").get<double>();
    // `event` is copied because the list it refers to may be a temporary that ends with the loop,
    // while the callback runs later. Within one event the order is key, return, front, cancel, so
    // a `front` change takes effect after the key calls and before the cancel.
    clock.schedule(origin + at, executor, [&, event] {
      if (event.value("key", false)) watcher.keyActivity();
      if (event.value("ret", false)) watcher.returnKeyPressed();
      if (event.contains("front")) inFront = event.at("front").get<bool>();
      if (event.contains("cancel")) {
        // `true` is a new dictation: the cancel that commits a held fix.
        const Json& how = event.at("cancel");
        const bool drops = how.is_string() && how.get<std::string>() == "drop";
        watcher.cancel(drops ? CorrectionWatcher::HeldFix::drop : CorrectionWatcher::HeldFix::commit);
      }
    });
  }
  const double limit = input.at("limit").get<double>();
  // Work that is already due runs before time first moves. The clock then advances by 0.01 until
  // the watcher stops or `limit` is reached, so events set for later than that do not happen.
  executor.runUntilIdle();
  while (watcher.isWatching() && elapsed() < limit) clock.advance(0.01);
  // `watching` is true when the limit ended the run rather than the watcher itself.
  return {{"committed", committed ? Json(*committed) : Json(nullptr)},
          {"watching", watcher.isWatching()},
          {"last", lines.empty() ? Json(nullptr) : Json(lines.back())}};
}

}  // namespace tovik::testing::learning
