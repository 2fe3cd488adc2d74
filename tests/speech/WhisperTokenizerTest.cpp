/*
 * Pins the tokenizer to exact values: special ids, encoding and decoding, the parser of ranks
 * files, byte-pair merging and the memo of encoded pieces. Tests that only ask questions use one
 * shared tokenizer with 100 languages, while tests that depend on the state of the memo load a
 * fresh one and compare it with another instance. Parser tests work on small synthetic tables from
 * byteRanks(), so each malformed input breaks one rule at a time.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "speech/WhisperTokenizer.h"
#include "tests/support/TempFolder.h"

namespace tovik::speech {
namespace {

// The language count shifts every id after the language block, so a tokenizer must be loaded with
// the count its model was built for.
std::unique_ptr<WhisperTokenizer> load(int languages) {
  return WhisperTokenizer::multilingual(languages, ResourceBundle(TOVIK_SPEECH_BUNDLE_DIR));
}

// Built on first use and kept for the rest of the run. Its memo carries over from test to test, so
// do not count cached pieces on it.
const WhisperTokenizer& shared() {
  static const auto tokenizer = load(100);
  return *tokenizer;
}

TEST(WhisperTokenizerTest, SpecialIdsOfTheMultilingualVocabulary) {
  const WhisperTokenizer& t = shared();
  // Text tokens take ids 0–50256; the specials follow without gaps: end of text, start, 100
  // languages at 50259–50358, then the task and control tokens.
  EXPECT_EQ(t.baseVocabularySize(), 50257);
  EXPECT_EQ(t.eot(), 50257);
  EXPECT_EQ(t.sot(), 50258);
  EXPECT_EQ(t.languageToken("ru"), 50263);
  EXPECT_EQ(t.translate(), 50359);
  EXPECT_EQ(t.transcribe(), 50360);
  EXPECT_EQ(t.sotLM(), 50361);
  EXPECT_EQ(t.sotPrev(), 50362);
  EXPECT_EQ(t.noSpeech(), 50363);
  EXPECT_EQ(t.noTimestamps(), 50364);
  EXPECT_EQ(t.timestampBegin(), 50365);
  // Timestamps run from 0.00 to 30.00 in steps of 0.02, which is 1501 tokens: 50365 + 1500 = 51865
  // is the last id, and the size is one more.
  EXPECT_EQ(t.vocabularySize(), 51866);
  EXPECT_EQ(t.specialToken("<|30.00|>"), 51865);
  EXPECT_EQ(t.specialToken("<|0.02|>"), 50366);
  EXPECT_EQ(t.specialToken("<|yue|>"), 50358);
  EXPECT_EQ(t.specialToken("<|nothing|>"), std::nullopt);

  // A model with 99 languages stops before "yue".
  const auto t99 = load(99);
  // One language fewer moves everything behind the block down by one: 50358 is "yue" with 100
  // languages but the translate token with 99.
  EXPECT_EQ(t99->translate(), 50358);
  EXPECT_EQ(t99->vocabularySize(), 51865);
  EXPECT_EQ(t99->specialToken("<|yue|>"), std::nullopt);
  EXPECT_EQ(t99->languageToken("yue"), std::nullopt);
  EXPECT_EQ(t99->allLanguageTokens().size(), 99u);
  EXPECT_EQ(t99->allLanguageTokens().back(), 50258 + 99);
}

TEST(WhisperTokenizerTest, EncodesAsTheRanksFileSays) {
  const WhisperTokenizer& t = shared();
  EXPECT_EQ(t.encode(" Hello world"), (std::vector<int>{2425, 1002}));
  EXPECT_EQ(t.encode(" Привет, это проверка."), (std::vector<int>{38932, 11, 2691, 30901, 2833, 13}));
  EXPECT_TRUE(t.encode("").empty());
  EXPECT_EQ(t.decode({}), "");
  // These must come back byte for byte, including runs of blanks, tabs, contractions and
  // characters of several bytes.
  for (const std::string text : {" Hello world", " Привет, это проверка.", "  spaces\n\ttabs  ", "émoji 🙂 ♪ 「x」",
                                 "123456 3.14", "don't we'll"}) {
    EXPECT_EQ(t.decode(t.encode(text)), text);
  }
}

TEST(WhisperTokenizerTest, NonSpeechTokensAreThePublishedSuppressionList) {
  const std::vector<int> published = {
      1,     2,     7,     8,     9,     10,    14,    25,    26,    27,    28,    29,    31,    58,    59,    60,
      61,    62,    63,    90,    91,    92,    93,    359,   503,   522,   542,   873,   893,   902,   918,   922,
      931,   1350,  1853,  1982,  2460,  2627,  3246,  3253,  3268,  3536,  3846,  3961,  4183,  4667,  6585,  6647,
      7273,  9061,  9383,  10428, 10929, 11938, 12033, 12331, 12562, 13793, 14157, 14635, 15265, 15618, 16553, 16604,
      18362, 18956, 20075, 21675, 22520, 26130, 26161, 26435, 28279, 29464, 31650, 32302, 32470, 36865, 42863, 47425,
      49870, 50254};
  // Checks the table above first, so an entry lost in editing is not mistaken for a tokenizer
  // error. The comparison below is ordered, so the ids must come back ascending.
  ASSERT_EQ(published.size(), 82u);
  EXPECT_EQ(shared().nonSpeechTokens(), published);
}

TEST(WhisperTokenizerTest, DecodingSpecialsAndBrokenCharacters) {
  const WhisperTokenizer& t = shared();
  // Plain decoding drops special tokens; decodeWithSpecials() writes them out by name.
  EXPECT_EQ(t.decode({t.eot()}), "");
  std::vector<int> hi = t.encode("Hi");
  hi.push_back(t.eot());
  EXPECT_EQ(t.decodeWithSpecials(hi), "Hi<|endoftext|>");
  // The first id past the vocabulary has no name and is written as its number.
  EXPECT_EQ(t.decodeWithSpecials({t.vocabularySize()}), "<|51866|>");
  EXPECT_EQ(t.decodeWithSpecials({t.sot(), t.languageToken("en").value(), -5, 2425, t.noTimestamps()}),
            "<|startoftranscript|><|en|> Hello<|notimestamps|>");
  // Negative, special and out-of-range ids are all dropped silently, leaving just 2425 and 1002.
  EXPECT_EQ(t.decode({-1, 2425, t.timestampBegin(), 1002, 99999}), " Hello world");

  // A character split over tokens decodes whole; cut short it ends in U+FFFD.
  std::vector<int> smile = t.encode("🙂");
  // With a single token, pop_back() would leave an empty list and the broken-character check below
  // would test nothing.
  ASSERT_GE(smile.size(), 2u);
  EXPECT_EQ(t.decode(smile), "🙂");
  smile.pop_back();
  EXPECT_EQ(t.decode(smile), "\xEF\xBF\xBD");
}

TEST(WhisperTokenizerTest, LanguageTokensAndStartSequences) {
  const WhisperTokenizer& t = shared();
  EXPECT_EQ(t.languageToken("RU"), t.sot() + 5);
  EXPECT_EQ(t.languageToken("ru"), t.sot() + 5);
  EXPECT_EQ(t.languageToken("xx"), std::nullopt);
  // An unknown language does not fail; its token is just left out of the sequence. The flag
  // decides whether the no-timestamps token ends it.
  EXPECT_EQ(t.sotSequence("xx", true), (std::vector<int>{t.sot(), t.transcribe(), t.noTimestamps()}));
  EXPECT_EQ(t.sotSequence("de", false), (std::vector<int>{t.sot(), t.sot() + 3, t.transcribe()}));
  EXPECT_EQ(t.languageCode(t.sot()), std::nullopt);
  EXPECT_EQ(t.languageCode(t.sot() + 1), "en");
  EXPECT_EQ(t.languageCode(t.sot() + 100), "yue");
  // This id is the translate token, the first one behind the 100 languages.
  EXPECT_EQ(t.languageCode(t.sot() + 101), std::nullopt);
  EXPECT_EQ(t.allLanguageTokens().size(), 100u);
}

// A ranks file with every single byte, in byte order, plus `extra` lines.
std::string byteRanks(const std::string& lineEnd = "\n", int skip = -1) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  int rank = 0;
  for (int b = 0; b < 256; ++b) {
    // The rank does not advance for a skipped byte, so the table stays consecutive and can fail
    // only for the missing byte.
    if (b == skip) continue;
    // One byte fills two base64 digits, its upper six bits and its lower two shifted left by four,
    // padded with "==". For "!" (0x21) that is index 8, then 16: "IQ==".
    text += alphabet[b >> 2];
    text += alphabet[(b & 3) << 4];
    text += "== " + std::to_string(rank++) + lineEnd;
  }
  return text;
}

TEST(WhisperTokenizerTest, MalformedRanksFilesAreRefusedWithTheirDetails) {
  struct Case {
    const char* what;
    std::string text;
    std::string detail;
  };
  // A bad line is quoted in the detail, cut to 40 characters. Carriage returns are not stripped,
  // so a file with Windows line ends fails on its first line.
  const std::vector<Case> cases = {
      {"a rank gap", "IQ== 0\nIg== 2\n", "ranks are not consecutive at 2"},
      {"a word", "abc\n", "line 'abc'"},
      {"three fields", "IQ== 0 1\n", "line 'IQ== 0 1'"},
      {"bad base64", "I*== 0\n", "line 'I*== 0'"},
      {"a long line", std::string(60, 'x') + "\n", "line '" + std::string(40, 'x') + "'"},
      {"carriage returns", byteRanks("\r\n"), "line 'AA== 0\r'"},
      {"a missing byte", byteRanks("\n", 0x41), "no token for the byte 0x41"},
      {"not UTF-8", "\xff\xfe 0\n", "the file is not UTF-8 text"},
  };
  for (const Case& c : cases) {
    try {
      parseTokenRanks(c.text);
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const WhisperTokenizerError& e) {
      EXPECT_EQ(e.errorCase(), WhisperTokenizerError::Case::malformedVocabulary) << c.what;
      EXPECT_EQ(e.payload(), c.detail) << c.what;
      // The message is a fixed Russian prefix followed by the same detail that payload() returns.
      EXPECT_EQ(std::string(e.what()), "Повреждён словарь токенизатора: " + c.detail) << c.what;
    }
  }
  // The complete table parses; blank lines, runs of blanks, a sign and "=" alone are accepted.
  const TokenRanks table = parseTokenRanks(byteRanks() + "\n== +256\nIQ==   257\n");
  EXPECT_EQ(table.bytesByID.size(), 258u);
  EXPECT_EQ(table.bytesByID[256], "");
  // "!" first had rank 33, its byte value. The added line gives it 257, so for a repeated token
  // the later rank wins while both ids keep their bytes.
  EXPECT_EQ(table.ranks.at("!"), 257);
}

TEST(WhisperTokenizerTest, TheFileAndTheBundleMustBeThere) {
  const testing::TempFolder folder;
  try {
    WhisperTokenizer::multilingual(100, ResourceBundle(folder.path()));
    FAIL() << "a bundle without ranks gave a tokenizer";
  } catch (const WhisperTokenizerError& e) {
    EXPECT_EQ(e.errorCase(), WhisperTokenizerError::Case::missingResource);
    EXPECT_STREQ(e.what(), "Ресурс токенизатора не найден: multilingual.tiktoken");
  }
  // Given a path directly, the constructor reports an absent file as a system error; only the
  // lookup through a bundle turns it into missingResource.
  EXPECT_THROW(WhisperTokenizer(folder / "absent.tiktoken", 100), std::system_error);
  // Written only now, because the checks above need an empty folder. The file exists but lacks one
  // byte, so the parser's error must come out through the bundle route.
  testing::writeText(folder / "multilingual.tiktoken", byteRanks("\n", 0x0A));
  EXPECT_THROW(WhisperTokenizer::multilingual(100, ResourceBundle(folder.path())), WhisperTokenizerError);
}

// Texts of pieces that need byte-pair merging: made-up words of lower-case letters.
std::vector<std::string> madeUpWords(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::vector<std::string> words;
  for (std::size_t i = 0; i < count; ++i) {
    std::string w = " ";
    for (int k = 0; k < 9; ++k) w += static_cast<char>(letter(random));
    words.push_back(w);
  }
  return words;
}

TEST(WhisperTokenizerTest, ConcurrentEncodingAgreesWithASingleThread) {
  const auto words = madeUpWords(400, 3);
  std::vector<std::string> texts;
  // Four words go into each text, so 400 words make 100 texts; the bound keeps i + 3 inside the
  // list.
  for (std::size_t i = 0; i + 4 <= words.size(); i += 4)
    texts.push_back(words[i] + words[i + 1] + ", " + words[i + 2] + " Привет" + words[i + 3] + ".");
  std::vector<std::vector<int>> expected;
  for (const auto& text : texts) expected.push_back(shared().encode(text));

  // A fresh tokenizer starts with an empty memo, so the threads compete to fill it instead of just
  // reading it.
  const auto fresh = load(100);
  // Sized before the threads start: each one appends only to its own slot, so the results need no
  // lock.
  std::vector<std::vector<std::vector<int>>> results(8);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < 8; ++k) {
    // `k` is captured by value because the loop changes it while the threads run; the rest is
    // shared by reference.
    threads.emplace_back([&, k] {
      // Every thread walks the texts from another starting point, so misses and hits mix.
      for (std::size_t i = 0; i < texts.size(); ++i) results[k].push_back(fresh->encode(texts[(i + k * 13) % texts.size()]));
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t k = 0; k < 8; ++k)
    for (std::size_t i = 0; i < texts.size(); ++i)
      ASSERT_EQ(results[k][i], expected[(i + k * 13) % texts.size()]) << "thread " << k << ", text " << i;
}

TEST(WhisperTokenizerTest, EncodingStaysRightOnceTheMemoIsFull) {
  // The 500 words beyond the limit make sure that the memo fills up even if a few random words
  // repeat.
  const auto filler = madeUpWords(WhisperTokenizer::cacheLimit + 500, 5);
  const auto tokenizer = load(100);
  for (const auto& word : filler) tokenizer->encode(word);
  EXPECT_EQ(tokenizer->cachedPieceCount(), WhisperTokenizer::cacheLimit);

  const auto reference = load(100);
  // Another seed gives words that are almost surely not in the memo, so a full memo has to encode
  // them afresh.
  for (const auto& word : madeUpWords(300, 9)) {
    const auto ids = tokenizer->encode(word);
    ASSERT_EQ(ids, reference->encode(word)) << word;
    ASSERT_EQ(tokenizer->decode(ids), word);
  }
  // Pieces memoised before the memo filled are served the same.
  for (std::size_t i = 0; i < 300; ++i) ASSERT_EQ(tokenizer->encode(filler[i]), reference->encode(filler[i]));
  // Encoding after the limit was reached has not made the memo grow.
  EXPECT_EQ(tokenizer->cachedPieceCount(), WhisperTokenizer::cacheLimit);
}

TEST(WhisperTokenizerTest, BytePairMergingTakesTheLowestRankLeftmostFirst) {
  // Single bytes a, b, c (0–2), then "ab" 3, "bc" 4, "ca" 5; "abc" and "cab" are no tokens.
  RankMap ranks = {{"a", 0}, {"b", 1}, {"c", 2}, {"ab", 3}, {"bc", 4}, {"ca", 5}};
  EXPECT_EQ(bytePairEncode("abc", ranks), (std::vector<int>{3, 2}));  // "ab" ranks below "bc"
  // "ab" merges first, giving c, ab, c. Neither "cab" nor "abc" has a rank, so merging stops
  // there.
  EXPECT_EQ(bytePairEncode("cabc", ranks), (std::vector<int>{2, 3, 2}));  // "ab" (3) before "ca" (5) and "bc" (4)
  // Both "ab" pairs have rank 3, so the left one merges first, then the right; "abab" itself is no
  // token.
  EXPECT_EQ(bytePairEncode("abab", ranks), (std::vector<int>{3, 3}));
  EXPECT_EQ(bytePairEncode("bc", ranks), (std::vector<int>{4}));
  EXPECT_TRUE(bytePairEncode("", ranks).empty());
}

}  // namespace
}  // namespace tovik::speech
