// Every case of the shared learning table (TOVIK_LEARNING_CASES_FILE, read when the test
// runs) through the program's own code: the detector, the watcher in virtual time, learning
// end to end, the vocabulary and its store. A case passes when every result its `expect`
// names matches.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "tests/system/learning/LearningCases.h"

namespace tovik::testing::learning {
namespace {

Json loadCases() {
  std::ifstream in(TOVIK_LEARNING_CASES_FILE);
  if (!in) throw std::runtime_error("cannot read the learning cases at " TOVIK_LEARNING_CASES_FILE);
  return Json::parse(in);
}

TEST(LearningCasesTest, EveryCaseGivesTheResultTheTableExpects) {
  const std::map<std::string, std::function<Json(const Json&)>> runners = {
      {"detector", runDetectorCase}, {"watch", runWatchCase},     {"learnflow", runLearnflowCase},
      {"vocab", runVocabularyCase},  {"store", runStoreCase},
  };
  const Json cases = loadCases();
  ASSERT_TRUE(cases.is_array());
  std::map<std::string, int> passed;
  int failed = 0;
  for (const Json& c : cases) {
    const std::string id = c.at("id").get<std::string>();
    const std::string heading = id + " (" + c.value("kind", "?") + "): " + c.value("why", "");
    const auto runner = runners.find(c.value("kind", ""));
    if (runner == runners.end()) {
      ADD_FAILURE() << heading << "\n  a kind this test does not run";
      ++failed;
      continue;
    }
    if (!c.contains("expect") || c.at("expect").empty()) {
      ADD_FAILURE() << heading << "\n  expects nothing";
      ++failed;
      continue;
    }
    Json results;
    try {
      results = runner->second(c);
    } catch (const std::exception& error) {
      ADD_FAILURE() << heading << "\n  could not run: " << error.what();
      ++failed;
      continue;
    }
    const std::vector<Mismatch> wrong = mismatches(c.at("expect"), results);
    if (wrong.empty()) {
      ++passed[runner->first];
      continue;
    }
    ++failed;
    std::string detail;
    for (const Mismatch& m : wrong) {
      detail += "\n  " + m.path + ": expected " + m.expected.dump() + ", got " + m.actual.dump();
    }
    ADD_FAILURE() << heading << detail << "\n  all results: " << results.dump();
  }
  for (const auto& [kind, count] : passed) std::cout << kind << ": " << count << " passed\n";
  EXPECT_EQ(failed, 0);
  EXPECT_GT(cases.size(), 0u);
}

}  // namespace
}  // namespace tovik::testing::learning
