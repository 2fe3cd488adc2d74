#pragma once

// The shared table of learning cases (the file's own README gives the format): each case runs
// through the program's own code and gives a JSON document of results, which the case's
// `expect` paths are read from.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tovik::testing::learning {

using Json = nlohmann::json;

// The correction detector alone: `observations` per field reading.
Json runDetectorCase(const Json& input);
// The correction watcher in virtual time: `committed`, `watching`, `last`.
Json runWatchCase(const Json& input);
// Detector, commit tracker and learning together: `inserted`, `steps` (the events after the
// reading that captured the baseline), `learned`, `after`.
Json runLearnflowCase(const Json& input);
// Vocabulary values: `results` per op.
Json runVocabularyCase(const Json& input);
// The vocabulary store on a temporary folder: `results` per op, `reloaded` after a reload.
Json runStoreCase(const Json& input);

// One path of `expect` that the results do not meet.
struct Mismatch {
  std::string path;
  Json expected;
  Json actual;  // null when the results have nothing there
};
// A dot-separated path of object keys and list indexes; null when nothing is there.
Json valueAt(const Json& results, const std::string& path);
// Equal; `{"$in": [...]}` any of the listed; null: absent or null.
bool matches(const Json& expected, const Json& actual);
std::vector<Mismatch> mismatches(const Json& expect, const Json& results);

}  // namespace tovik::testing::learning
