#include "core/text/WordWindowSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/core/text/WordWindowSearchReference.h"

namespace tovik {
namespace {

using WordWindowSearch::Context;
using WordWindowSearch::Keys;
using WordWindowSearch::Range;

struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

// One search: the words sought, the field and where they were last seen, as owned strings.
struct Reading {
  std::vector<std::string> sought;
  std::vector<std::string> field;
  std::size_t index = 0;
  std::optional<std::string> left;
  std::optional<std::string> right;
};

Keys keysOf(const std::vector<std::string>& words) { return Keys(words.begin(), words.end()); }

// A dictation of `length` words from a vocabulary of `kinds` words, in a field of other words
// from the same vocabulary, edited by the user a few times (substituted, added, removed and
// swapped words; sometimes more edits than the search allows), sometimes pasted twice.
Reading editedReading(Random& random, std::size_t length, std::size_t kinds) {
  auto word = [&] { return "w" + std::to_string(random.below(kinds)); };
  Reading r;
  for (std::size_t i = 0; i < length; ++i) r.sought.push_back(word());
  auto edited = [&] {
    std::vector<std::string> copy = r.sought;
    const std::size_t edits = random.below(6);
    for (std::size_t e = 0; e < edits; ++e) {
      const std::size_t at = random.below(copy.size() + 1);
      switch (random.below(4)) {
        case 0:
          if (at < copy.size()) copy[at] = random.below(2) ? word() : "new" + std::to_string(e);
          break;
        case 1:
          copy.insert(copy.begin() + static_cast<std::ptrdiff_t>(at), word());
          break;
        case 2:
          if (at < copy.size()) copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        default:
          if (at + 1 < copy.size()) std::swap(copy[at], copy[at + 1]);
      }
    }
    return copy;
  };
  const std::size_t before = random.below(40);
  for (std::size_t i = 0; i < before; ++i) r.field.push_back(word());
  const std::size_t start = r.field.size();
  for (std::string& w : edited()) r.field.push_back(std::move(w));
  const std::size_t end = r.field.size();
  if (random.below(4) == 0) {
    for (std::size_t i = random.below(10); i > 0; --i) r.field.push_back(word());
    for (std::string& w : edited()) r.field.push_back(std::move(w));
  }
  for (std::size_t i = random.below(40); i > 0; --i) r.field.push_back(word());

  // The baseline's neighbours: those of the copy, other words, or none.
  auto neighbour = [&](std::optional<std::string> own) -> std::optional<std::string> {
    switch (random.below(3)) {
      case 0:
        return own;
      case 1:
        return word();
      default:
        return std::nullopt;
    }
  };
  r.left = neighbour(start > 0 ? std::optional<std::string>(r.field[start - 1]) : std::nullopt);
  r.right = neighbour(end < r.field.size() ? std::optional<std::string>(r.field[end]) : std::nullopt);
  r.index = random.below(2) ? start : random.below(r.field.size() + 1);
  return r;
}

std::string describe(const Reading& r, std::size_t cost) {
  std::string text = "cost " + std::to_string(cost) + ", index " + std::to_string(r.index) + ", sought:";
  for (const auto& w : r.sought) text += " " + w;
  text += "; field:";
  for (const auto& w : r.field) text += " " + w;
  return text;
}

// With `placeKnown`, the index is the place the words are looked for first.
void expectTheReference(const Reading& r, std::size_t cost, bool placeKnown = false) {
  const Keys sought = keysOf(r.sought);
  const Keys field = keysOf(r.field);
  const Context context{r.index, r.left, r.right, placeKnown};
  ASSERT_EQ(WordWindowSearch::find(sought, field, cost, context),
            testing::referenceWindowSearch(sought, field, cost, context))
      << describe(r, cost) << (placeKnown ? ", at the place" : "");
}

// Every allowed cost the detector uses (and none), on short and long dictations, with few
// kinds of words (many equal windows, where the order of preference decides) and with many.
TEST(WordWindowSearchTest, LongRandomEditsFindWhatTheFullTablesFound) {
  struct Shape {
    std::size_t length;
    std::size_t kinds;
    int rounds;
  };
  // One kind of word: runs of one word, where an end aligns as the one before it.
  const Shape shapes[] = {{1, 3, 1500}, {2, 3, 1500}, {3, 4, 1500}, {4, 3, 800},   {6, 5, 800},
                          {12, 4, 400}, {40, 8, 150}, {200, 40, 20}, {750, 3000, 3}, {60, 1, 4},
                          {1, 1, 300},  {3, 1, 300},  {8, 1, 100},  {30, 1, 30}};
  Random random{43};
  for (const Shape& shape : shapes) {
    for (int round = 0; round < shape.rounds; ++round) {
      const Reading r = editedReading(random, shape.length, shape.kinds);
      const std::size_t usual = std::min<std::size_t>(3, (shape.length * 2 + 4) / 5);
      expectTheReference(r, usual);
      expectTheReference(r, usual, true);
      if (round % 4 == 0) expectTheReference(r, random.below(5), true);
    }
  }
}

TEST(WordWindowSearchTest, EdgesOfTheField) {
  const std::vector<std::string> words = {"a", "b", "c"};
  const Keys abc = keysOf(words);
  EXPECT_EQ(WordWindowSearch::find(abc, {}, 2, {}), std::nullopt) << "an empty field";
  EXPECT_EQ(WordWindowSearch::find(abc, abc, 0, {0, std::nullopt, std::nullopt, false}), (Range{0, 3}));
  const std::vector<std::string> shortField = {"b"};
  EXPECT_EQ(WordWindowSearch::find(abc, keysOf(shortField), 2, {0, std::nullopt, std::nullopt, false}), (Range{0, 1}))
      << "a field shorter than the words sought";
  const std::vector<std::string> other = {"x", "y", "z"};
  EXPECT_EQ(WordWindowSearch::find(abc, keysOf(other), 2, {0, std::nullopt, std::nullopt, false}), std::nullopt);
}

// One word said over and over in the dictation and the field, with a different word every
// 2,000: a match within the cost ends at every word, and every end would align the whole
// dictation. Such a search gives up within the work of one read; the same shape in a size a
// dictation has is answered as the full tables answer it.
TEST(WordWindowSearchTest, ASearchThatWouldOutgrowOneReadGivesUp) {
  auto repeated = [](std::size_t count, std::size_t every) {
    std::vector<std::string> words(count, "да");
    for (std::size_t i = every; i < count; i += every) words[i] = "слово" + std::to_string(i);
    return words;
  };
  const std::vector<std::string> dictation = repeated(4000, 4000);
  const std::vector<std::string> field = repeated(8000, 2000);
  const Context atTheSecondHalf{4000, std::nullopt, std::nullopt, false};
  EXPECT_EQ(WordWindowSearch::find(keysOf(dictation), keysOf(field), 3, atTheSecondHalf), std::nullopt);

  const std::vector<std::string> shortDictation = repeated(40, 40);
  const std::vector<std::string> shortField = repeated(80, 20);
  const Context atItsSecondHalf{40, std::nullopt, std::nullopt, false};
  const auto found = WordWindowSearch::find(keysOf(shortDictation), keysOf(shortField), 3, atItsSecondHalf);
  EXPECT_TRUE(found);
  EXPECT_EQ(found, testing::referenceWindowSearch(keysOf(shortDictation), keysOf(shortField), 3, atItsSecondHalf));
}

// A window that starts within the allowed cost of the place beats every window further away,
// however cheap; among the windows at the place, and where the place is unknown, the cheapest
// wins, then the one nearest the index.
TEST(WordWindowSearchTest, AWindowAtThePlaceBeatsOneAwayFromIt) {
  struct Case {
    const char* name;
    std::vector<std::string> field;
    std::size_t index;
    bool placeKnown;
    std::optional<Range> found;
  };
  const std::vector<std::string> sought = {"x", "y", "z", "w"};
  const std::vector<std::string> exactThenEdited = {"x", "y", "z", "w", "a", "x", "y", "z", "v"};
  const std::vector<Case> cases = {
      {"an exact copy away, an edited one at the place", exactThenEdited, 5, true, Range{5, 9}},
      {"an exact copy within the cost of the place, an edited one right at it", exactThenEdited, 2, true,
       Range{0, 4}},
      {"nothing at the place: the cheapest away", {"x", "y", "z", "w", "a", "b", "c", "d", "e"}, 8, true,
       Range{0, 4}},
      {"the place unknown: the cheapest", exactThenEdited, 5, false, Range{0, 4}},
      {"the place unknown, two exact copies: the nearest the index", {"x", "y", "z", "w", "a", "x", "y", "z", "w"}, 5,
       false, Range{5, 9}},
  };
  for (const Case& c : cases) {
    const Keys field = keysOf(c.field);
    const Context context{c.index, std::nullopt, std::nullopt, c.placeKnown};
    EXPECT_EQ(WordWindowSearch::find(keysOf(sought), field, 2, context), c.found) << c.name;
    EXPECT_EQ(WordWindowSearch::find(keysOf(sought), field, 2, context),
              testing::referenceWindowSearch(keysOf(sought), field, 2, context))
        << c.name;
  }
}

}  // namespace
}  // namespace tovik
