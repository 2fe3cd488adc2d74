/*
 * Tests the formatting steps one at a time: tidying of spaces and commas, capitals at sentence
 * starts, and the closing full stop. Small string helpers and the vocabulary's term lookup are
 * covered as well. Each step is called directly on its own input, so these expectations show what
 * a single step leaves undone, such as a missing capital after normalize.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/text/TextFormatter.h"
#include "core/text/Vocabulary.h"

namespace tovik {
namespace {

struct FormatCase {
  std::string input;
  std::string expected;
};

TEST(TextFormatterTest, NormalizeTidiesSpacingAndCommas) {
  // A comma between digits is kept tight, so «1,5» stays while «да,нет» gains a space. Where marks
  // collide the stronger one remains: «так , . дальше» becomes «так. дальше». Text made only of
  // sentence marks or a dash becomes empty, but «$» is kept.
  const FormatCase cases[] = {
      {"  привет ,  мир  ", "привет, мир"},
      {"да,нет", "да, нет"},
      {"1,5 литра", "1,5 литра"},
      {"ну,, ладно", "ну, ладно"},
      {"так , . дальше", "так. дальше"},
      {", и всё", "и всё"},
      {"…", ""},
      {"?!", ""},
      {"—", ""},
      {"", ""},
      {"$", "$"},
      {"первая\nвторая\r\nтретья", "первая вторая третья"},
      {"а , , б", "а, б"},
      {"ну: !", "ну!"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(TextFormatter::normalize(c.input), c.expected);
  }
}

TEST(TextFormatterTest, CapitalizeSentenceStarts) {
  Vocabulary iphone;
  iphone.entries.push_back({Uuid::random(), "iPhone", {}});
  struct VCase {
    std::string input;
    std::string expected;
    // Null means that no vocabulary is consulted; the two «iphone is great» rows differ only in
    // this pointer and so in their capital.
    const Vocabulary* vocabulary;
  };
  // A full stop stuck to a word does not open a sentence here, so «привет. как дела? хорошо»
  // capitalises only the first word and the one after the question mark. Words with inner capitals
  // or an inner dot, such as «iOS» and «notes.txt», stay as written, and so do «über» and
  // «éclair», while «ёлка» is raised even when its first letter is spelled with a combining mark.
  const VCase cases[] = {
      {"привет мир", "Привет мир", nullptr},
      {"это т.е. пример", "Это т.е. пример", nullptr},
      {"привет. как дела? хорошо", "Привет. как дела? Хорошо", nullptr},
      {"ёлка", "Ёлка", nullptr},
      {"е\u0308лка", "Е\u0308лка", nullptr},
      {"über alles", "über alles", nullptr},
      {"éclair", "éclair", nullptr},
      {"don't stop", "Don't stop", nullptr},
      {"notes.txt is ready", "notes.txt is ready", nullptr},
      {"iOS update", "iOS update", nullptr},
      {"iphone is great", "iphone is great", &iphone},
      {"iphone is great", "Iphone is great", nullptr},
      {"one\ntwo", "One\ntwo", nullptr},
      {"one.\ntwo", "One.\ntwo", nullptr},  // "one." took the full stop
      {"one!\ntwo", "One!\nTwo", nullptr},
      // The abbreviation's "$" also matches before a line end that closes the text before.
      {"т.е\n. пример", "Т.е\n. пример", nullptr},
      {"a.\r\n… b", "A.\r\n… b", nullptr},
      {"a. \n. b", "A. \n. B", nullptr},
      {"", "", nullptr},
  };
  for (const VCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(TextFormatter::capitalizeSentenceStarts(c.input, c.vocabulary), c.expected);
  }
}

TEST(TextFormatterTest, EnsureTerminalPunctuation) {
  // A single word gets no full stop, and neither does text that already ends in punctuation. What
  // the last word looks like decides the rest: a file name, a path or a call like «foo()» is left
  // open, while «3.50» and «x5» are closed like ordinary words.
  const FormatCase cases[] = {
      {"привет", "привет"},
      {"привет мир", "привет мир."},
      {"привет мир!", "привет мир!"},
      {"привет мир,", "привет мир,"},
      {"он сказал «да»", "он сказал «да»."},
      {"вызови foo()", "вызови foo()"},
      {"открой readme.md", "открой readme.md"},
      {"путь /usr/bin", "путь /usr/bin"},
      {"цена 3.50", "цена 3.50."},
      {"ответ 42", "ответ 42."},
      {"модель x5", "модель x5."},
      // The last character is a whole grapheme: a letter with a combining mark is a letter,
      // an emoji with a modifier is not.
      {"всё хорошо\u0308", "всё хорошо\u0308."},
      {"мне нравится 👍🏽", "мне нравится 👍🏽"},
      {"привет —", "привет —"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(TextFormatter::ensureTerminalPunctuation(c.input), c.expected);
  }
}

TEST(TextFormatterTest, StringHelpers) {
  EXPECT_EQ(text::words(" a \n b\tc "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(text::words("").empty());
  EXPECT_TRUE(text::words(" \t\n").empty());

  EXPECT_EQ(text::strippingTrailingPunctuation("что?!…"), "что");
  EXPECT_EQ(text::strippingTrailingPunctuation("(да)"), "(да)");
  EXPECT_EQ(text::strippingTrailingPunctuation("..."), "");
  EXPECT_EQ(text::strippingTrailingPunctuation("да?\u0301"), "да?\u0301");  // a mark makes it another character

  // The empty string counts as not plain, and so does a Latin letter with an accent, whether
  // precomposed or built with a combining mark.
  for (const char* no : {"", "Abc", "a1", "é", "e\u0301"}) EXPECT_FALSE(text::isPlainLowercaseLatin(no)) << no;
  EXPECT_TRUE(text::isPlainLowercaseLatin("abc"));
}

// A query matches either the whole term or exactly one of its words, ignoring case. «visual
// studio» is two words out of three and fails, and «cod» fails because a prefix is not a word.
TEST(TextFormatterTest, ContainsTermToken) {
  Vocabulary v;
  v.entries.push_back({Uuid::random(), "Visual Studio Code", {}});
  EXPECT_TRUE(v.containsTermToken("code"));
  EXPECT_TRUE(v.containsTermToken("CODE"));
  EXPECT_TRUE(v.containsTermToken("visual studio code"));
  EXPECT_FALSE(v.containsTermToken("visual studio"));
  EXPECT_FALSE(v.containsTermToken("cod"));
}

TEST(TextFormatterTest, ConcurrentFirstUseIsSafe) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  // Eight threads call normalize at once on the same text. Each stores into its own slot, and the
  // slots are read only after the joins.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&results, i] { results[i] = TextFormatter::normalize("  привет ,  мир  "); });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, "привет, мир");
}

}  // namespace
}  // namespace tovik
