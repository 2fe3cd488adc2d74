/*
 * Looks up dotted paths in a case's JSON results and collects the expectations they do not meet.
 * `mismatches` fetches the value at each path of `expect` through `valueAt` and compares the two
 * with `matches`. A path that leads nowhere reads as null, so expecting null also passes when the
 * result is absent.
 */
#include <cstdlib>

#include "tests/system/learning/LearningCases.h"

namespace tovik::testing::learning {

namespace {

// A list index: digits only.
bool isIndex(const std::string& part) {
  return !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

Json valueAt(const Json& results, const std::string& path) {
  const Json* at = &results;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('.', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (at->is_object()) {
      const auto found = at->find(part);
      if (found == at->end()) return nullptr;
      at = &*found;
    } else if (at->is_array() && isIndex(part)) {
      // A number too big for `strtoul` comes back as its maximum, which the bounds check turns
      // into null.
      const std::size_t index = std::strtoul(part.c_str(), nullptr, 10);
      if (index >= at->size()) return nullptr;
      at = &(*at)[index];
    } else {
      return nullptr;
    }
    start = end + 1;
  }
  return *at;
}

bool matches(const Json& expected, const Json& actual) {
  // Only an `$in` at the top of the expected value, or of an option, is special; deeper down it is
  // compared as plain data.
  if (expected.is_object() && expected.size() == 1 && expected.contains("$in")) {
    for (const Json& option : expected.at("$in")) {
      if (matches(option, actual)) return true;
    }
    return false;
  }
  return expected == actual;
}

std::vector<Mismatch> mismatches(const Json& expect, const Json& results) {
  std::vector<Mismatch> found;
  for (const auto& [path, expected] : expect.items()) {
    const Json actual = valueAt(results, path);
    if (!matches(expected, actual)) found.push_back({path, expected, actual});
  }
  return found;
}

}  // namespace tovik::testing::learning
