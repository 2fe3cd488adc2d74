#include "core/text/WordAlignment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace tovik {
namespace {

using Change = WordAlignment::Run;
using Words = std::vector<std::uint64_t>;

// The length of the longest common subsequence, by the plain full table.
std::size_t longestCommon(const Words& a, const Words& b) {
  std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
    }
  }
  return t[0][0];
}

// The runs describe `now` from `last`: in order, apart, the words between them equal, each placed
// as late as it can stand and `earliest` as early; the words they leave matched, counted.
std::size_t expectRunsOf(const Words& last, const Words& now, const std::vector<Change>& runs) {
  std::size_t lastAt = 0;
  std::size_t at = 0;
  std::size_t matched = 0;
  const auto equalUpTo = [&](std::size_t lastEnd, std::size_t end) {
    EXPECT_EQ(lastEnd - lastAt, end - at);
    for (std::size_t k = 0; k < end - at; ++k) EXPECT_EQ(last[lastAt + k], now[at + k]);
    matched += end - at;
  };
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const Change& run = runs[r];
    EXPECT_TRUE(run.lastStart < run.lastEnd || run.start < run.end) << "a run that changes nothing";
    EXPECT_TRUE(r == 0 || run.lastStart > lastAt) << "runs that touch";
    equalUpTo(run.lastStart, run.start);
    const std::size_t nextLast = r + 1 < runs.size() ? runs[r + 1].lastStart : last.size();
    EXPECT_FALSE(run.lastEnd < nextLast && last[run.lastStart] == now[run.start]) << "a run that could stand later";
    EXPECT_LE(run.earliest, run.start);
    if (run.earliest < run.start) {
      const std::size_t back = run.start - run.earliest;
      for (std::size_t k = 0; k < back; ++k) EXPECT_EQ(last[run.lastEnd - 1 - k], now[run.end - 1 - k]);
    }
    lastAt = run.lastEnd;
    at = run.end;
  }
  equalUpTo(last.size(), now.size());
  return matched;
}

Words randomWords(std::mt19937& random, std::size_t length, std::uint64_t kinds) {
  Words words(length);
  for (std::uint64_t& w : words) w = random() % kinds;
  return words;
}

// Small pieces, aligned by the table or by the shortest edit: always a longest common
// subsequence, whatever the words repeat.
TEST(WordAlignmentTest, SmallPiecesAlignByALongestCommonSubsequence) {
  std::mt19937 random(7);
  WordAlignment alignment;
  for (int n = 0; n < 3000; ++n) {
    const Words last = randomWords(random, random() % 90, 2 + random() % 6);
    Words now = last;
    for (int edits = static_cast<int>(random() % 12); edits > 0; --edits) {
      const std::size_t at = now.empty() ? 0 : random() % (now.size() + 1);
      if (random() % 2 == 0 || now.empty() || at == now.size()) {
        now.insert(now.begin() + static_cast<std::ptrdiff_t>(at), random() % 8);
      } else {
        now.erase(now.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    const std::vector<Change>& runs = alignment.align(last, now);
    EXPECT_EQ(expectRunsOf(last, now, runs), longestCommon(last, now)) << "case " << n;
    if (HasFailure()) return;
  }
}

// A long field with a few edits far apart: exactly those edits, whichever way it is aligned.
TEST(WordAlignmentTest, ALongFieldWithAFewEditsFarApartHasExactlyThoseRuns) {
  Words last(10'000);
  for (std::size_t i = 0; i < last.size(); ++i) last[i] = i % 2'000;  // every word twice: few anchors
  Words now = last;
  now.insert(now.begin() + 9'000, 77'777);
  now.erase(now.begin() + 5'000);
  now.insert(now.begin(), {88'888, 99'999});
  WordAlignment alignment;
  const std::vector<Change>& runs = alignment.align(last, now);
  const std::vector<Change> expected = {
      {0, 0, 0, 2, 0}, {5'000, 5'001, 5'002, 5'002, 5'002}, {9'000, 9'000, 9'001, 9'002, 9'001}};
  EXPECT_EQ(runs, expected);
}

// More edits than the shortest edit follows: the unique words split the field, and the runs
// still describe it.
TEST(WordAlignmentTest, AFieldEditedAllOverIsSplitAtItsUniqueWords) {
  std::mt19937 random(11);
  Words last(3'000);
  for (std::size_t i = 0; i < last.size(); ++i) last[i] = i % 3 == 0 ? 1'000'000 + i : random() % 40;
  Words now;
  for (std::size_t i = 0; i < last.size(); ++i) {
    if (i % 3 != 0 && random() % 2 == 0) now.push_back(random() % 40);
    if (random() % 4 != 0) now.push_back(last[i]);
  }
  WordAlignment alignment;
  const std::vector<Change>& runs = alignment.align(last, now);
  const std::size_t matched = expectRunsOf(last, now, runs);
  EXPECT_GT(matched, last.size() / 2);
}

}  // namespace
}  // namespace tovik
