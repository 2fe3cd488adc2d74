// The spelling dictionary on real hunspell: the installed dictionaries, and fixture folders
// of tiny ones for the choice of a language's variant, encodings and loading.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/SerialQueue.h"
#include "platform/spelling/HunspellChecker.h"
#include "system/spelling/SpellingDictionary.h"
#include "tests/support/TempFolder.h"

namespace tovik::spelling {
namespace {

using tovik::testing::TempFolder;
using tovik::testing::writeText;

// A hunspell dictionary of plain words, in the encoding `set` names; `words` are in that
// encoding's bytes.
void writeDictionary(const TempFolder& folder, const std::string& name, const std::vector<std::string>& words,
                     const std::string& set = "UTF-8") {
  writeText(folder / (name + ".aff"), "SET " + set + "\n");
  std::string dic = std::to_string(words.size()) + "\n";
  for (const std::string& word : words) dic += word + "\n";
  writeText(folder / (name + ".dic"), dic);
}

TEST(SpellingDictionaryTest, InstalledDictionaries) {
  ManualExecutor loader;  // never run: every check loads what it needs itself
  SpellingDictionary dictionary(std::make_shared<HunspellChecker>(HunspellChecker::systemFolder, loader));
  struct Case {
    const char* word;
    std::vector<std::string> languages;
    bool known;
    const char* why;
  };
  const std::vector<Case> cases{
      {"", {"ru", "en"}, false, "an empty word"},
      {"12345", {"ru", "en"}, false, "digits only"},
      {"-", {"ru", "en"}, false, "a lone dash"},
      {"распознавание", {"ru", "en"}, true, "a Russian word"},
      {"распознование", {"ru", "en"}, false, "a misspelt Russian word"},
      {"cлово", {"ru", "en"}, false, "a Latin c inside a Russian word"},
      {"слово", {"ru", "en"}, true, "the same word all Cyrillic"},
      {"распознавание", {"en"}, true, "Cyrillic is tried as Russian whatever the languages"},
      {"dictation", {"ru"}, true, "English is always tried"},
      {"dictaton", {"ru", "en"}, false, "a misspelt English word"},
      {"don’t", {"en"}, true, "a typographic apostrophe"},
      {"Spracherkennung", {"ru", "en"}, false, "German without de"},
      {"Spracherkennung", {"ru", "en", "de"}, true, "German with de"},
      {"café", {"ru", "en"}, false, "not English"},
      {"café", {"ru", "en", "fr"}, true, "an e acute is Latin: French with fr"},
      {"reconocimiento", {"auto", "es"}, true, "Spanish through es_AR (es_ES)"},
      {"reconhecimento", {"pt"}, true, "Portuguese through pt_BR"},
      {"λόγος", {"ru", "en", "es", "de", "fr", "pt"}, false, "Greek is neither script"},
      {"\xff\xfe", {"ru", "en"}, false, "bytes that are not UTF-8"},
  };
  for (const Case& c : cases) {
    dictionary.setLanguages(c.languages);
    EXPECT_EQ(dictionary.isKnown(c.word), c.known) << c.why << ": " << c.word;
  }
  EXPECT_EQ(dictionary.resolve("en"), "en_US");
  EXPECT_EQ(dictionary.resolve("fr"), "fr");
  EXPECT_EQ(dictionary.resolve("pt"), "pt_BR");
  EXPECT_EQ(dictionary.resolve("it"), std::nullopt);
}

TEST(SpellingDictionaryTest, ACodeTakesItsOwnNameElseTheFirstVariantInSortedOrder) {
  TempFolder folder;
  writeDictionary(folder, "en_US", {"color"});
  writeDictionary(folder, "en_GB", {"colour"});
  writeDictionary(folder, "fr_CA", {"couleur"});
  writeDictionary(folder, "fr", {"bonjour"});
  writeDictionary(folder, "pt-PT", {"cor"});
  writeDictionary(folder, "pt_BR", {"saudade"});
  ManualExecutor loader;
  SpellingDictionary dictionary(std::make_shared<HunspellChecker>(folder.path(), loader));
  dictionary.setLanguages({"en", "fr", "pt"});
  EXPECT_EQ(dictionary.resolve("en"), "en_GB");
  EXPECT_TRUE(dictionary.isKnown("colour"));
  EXPECT_FALSE(dictionary.isKnown("color")) << "en_US is never asked";
  EXPECT_EQ(dictionary.resolve("fr"), "fr");
  EXPECT_TRUE(dictionary.isKnown("bonjour"));
  EXPECT_FALSE(dictionary.isKnown("couleur"));
  // "-" sorts before "_": pt-PT comes first.
  EXPECT_EQ(dictionary.resolve("pt"), "pt-PT");
  EXPECT_TRUE(dictionary.isKnown("cor"));
  EXPECT_FALSE(dictionary.isKnown("saudade"));
  // A code is matched with its separator: "e" is not a prefix of en_GB.
  EXPECT_EQ(dictionary.resolve("e"), std::nullopt);
}

TEST(SpellingDictionaryTest, ACandidateWithoutADictionaryIsSkipped) {
  TempFolder folder;
  writeDictionary(folder, "en_GB", {"colour"});
  writeDictionary(folder, "fr_FR", {"bonjour"});
  writeText(folder / "de_DE.aff", "SET UTF-8\n");  // no .dic: not a dictionary
  ManualExecutor loader;
  auto checker = std::make_shared<HunspellChecker>(folder.path(), loader);
  EXPECT_EQ(checker->availableLanguages(), (std::set<std::string>{"en_GB", "fr_FR"}));
  SpellingDictionary dictionary(checker);
  dictionary.setLanguages({"ru", "en", "es", "de", "fr"});
  EXPECT_TRUE(dictionary.isKnown("bonjour"));  // past es and de, which have none
  EXPECT_FALSE(dictionary.isKnown("Haus"));
  EXPECT_FALSE(dictionary.isKnown("слово"));  // no Russian at all
  // The languages are read once: a dictionary completed later is not seen.
  writeText(folder / "de_DE.dic", "1\nHaus\n");
  dictionary.setLanguages({"en", "de"});
  EXPECT_FALSE(dictionary.isKnown("Haus"));
  EXPECT_FALSE(HunspellChecker(folder / "absent", loader).isCorrect("colour", "en_GB"));
}

TEST(SpellingDictionaryTest, WordsGoToHunspellInTheDictionarysEncoding) {
  TempFolder folder;
  writeDictionary(folder, "ru_RU", {"\xcb\xcf\xd4"}, "KOI8-R");            // «кот»
  writeDictionary(folder, "fr_FR", {"caf\xe9", "\xe9t\xe9"}, "ISO8859-1");  // «café», «été»
  writeDictionary(folder, "en_GB", {"colour"}, "microsoft-cp1251");
  ManualExecutor loader;
  SpellingDictionary dictionary(std::make_shared<HunspellChecker>(folder.path(), loader));
  dictionary.setLanguages({"en", "fr"});
  EXPECT_TRUE(dictionary.isKnown("кот"));
  EXPECT_FALSE(dictionary.isKnown("кит"));
  EXPECT_TRUE(dictionary.isKnown("café"));
  EXPECT_TRUE(dictionary.isKnown("été"));
  EXPECT_TRUE(dictionary.isKnown("colour"));
  // Latin-1 cannot hold ŝ: not known, rather than sent with a stand-in character.
  EXPECT_FALSE(dictionary.isKnown("caf\xc5\x9d"));
}

TEST(SpellingDictionaryTest, RussianAndEnglishLoadAtOnceTheOthersWhenNamed) {
  TempFolder folder;
  writeDictionary(folder, "ru_RU", {"кот"});
  writeDictionary(folder, "en_US", {"cat"});
  writeDictionary(folder, "de_DE", {"Katze"});
  std::filesystem::create_symlink("de_DE.aff", folder / "de_AT.aff");
  std::filesystem::create_symlink("de_DE.dic", folder / "de_AT.dic");
  ManualExecutor loader;
  auto checker = std::make_shared<HunspellChecker>(folder.path(), loader);
  SpellingDictionary dictionary(checker);
  EXPECT_EQ(loader.runUntilIdle(), 2u);
  EXPECT_TRUE(checker->isLoaded("ru_RU"));
  EXPECT_TRUE(checker->isLoaded("en_US"));
  EXPECT_FALSE(checker->isLoaded("de_AT"));

  dictionary.setLanguages({"ru", "en", "de"});
  dictionary.setLanguages({"ru", "en", "de"});
  EXPECT_EQ(loader.runUntilIdle(), 1u) << "one load however often it is named";
  // de resolves to de_AT, a link to de_DE's files: both names share the loaded dictionary.
  EXPECT_TRUE(checker->isLoaded("de_AT"));
  EXPECT_TRUE(checker->isLoaded("de_DE"));
  EXPECT_TRUE(dictionary.isKnown("Katze"));
}

TEST(SpellingDictionaryTest, ACheckBeforeTheBackgroundLoadLoadsItselfOnce) {
  TempFolder folder;
  writeDictionary(folder, "en_US", {"cat"});
  ManualExecutor loader;
  auto checker = std::make_shared<HunspellChecker>(folder.path(), loader);
  SpellingDictionary dictionary(checker);
  EXPECT_FALSE(checker->isLoaded("en_US"));
  EXPECT_TRUE(dictionary.isKnown("cat"));
  EXPECT_TRUE(checker->isLoaded("en_US"));
  // The queued load finds it loaded; a checker gone before its loads ran leaves them harmless.
  EXPECT_EQ(loader.runUntilIdle(), 1u);
  SpellingDictionary another(std::make_shared<HunspellChecker>(folder.path(), loader));
  EXPECT_EQ(loader.runUntilIdle(), 1u);
}

TEST(SpellingDictionaryTest, ChecksWhileTheQueueLoadsWaitForTheLoad) {
  SerialQueue queue("test.spelling");
  auto checker = std::make_shared<HunspellChecker>(HunspellChecker::systemFolder, queue);
  SpellingDictionary dictionary(checker);
  dictionary.setLanguages({"ru", "en", "pt"});
  // Checks on other threads race the queue's loads; each must see a whole dictionary.
  std::vector<std::thread> threads;
  std::vector<int> answers(4, -1);
  const std::vector<std::string> words{"reconhecimento", "распознавание", "dictation", "reconhecimentu"};
  for (std::size_t i = 0; i < words.size(); ++i) {
    threads.emplace_back([&, i] { answers[i] = dictionary.isKnown(words[i]) ? 1 : 0; });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(answers, (std::vector<int>{1, 1, 1, 0}));
}

// Hunspell instances share a process-wide table: dictionaries made and dropped on many
// threads at once must neither leak it nor free it under another (the sanitizer build sees both).
TEST(SpellingDictionaryTest, DictionariesLoadAndGoOnManyThreadsAtOnce) {
  TempFolder folder;
  const std::vector<std::string> languages{"en_US", "en_GB", "fr_FR", "de_DE", "es_ES", "pt_PT", "pt_BR", "it_IT"};
  for (const std::string& language : languages) writeDictionary(folder, language, {"word", "mot", "слово"});
  ManualExecutor loader;
  for (int round = 0; round < 20; ++round) {
    std::vector<std::thread> threads;
    std::vector<int> answers(languages.size(), -1);
    for (std::size_t i = 0; i < languages.size(); ++i) {
      threads.emplace_back([&, i] {
        HunspellChecker checker(folder.path(), loader);
        answers[i] = checker.isCorrect("слово", languages[i]) && !checker.isCorrect("слава", languages[i]);
      });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(answers, std::vector<int>(languages.size(), 1)) << "round " << round;
  }
}

TEST(SpellingDictionaryTest, TheSharedInstanceIsTheInstalledOneAndTheDetectorsTestUsesIt) {
  TempFolder folder;
  writeDictionary(folder, "en_US", {"cat", "dog"});
  ManualExecutor loader;
  const CorrectionDetector::KnownWord isKnown = SpellingDictionary::sharedKnownWordTest();
  EXPECT_FALSE(isKnown("cat")) << "nothing installed yet";
  auto dictionary = std::make_shared<SpellingDictionary>(std::make_shared<HunspellChecker>(folder.path(), loader));
  SpellingDictionary::installShared(dictionary);
  EXPECT_EQ(SpellingDictionary::shared(), dictionary);
  EXPECT_TRUE(isKnown("cat"));
  EXPECT_FALSE(isKnown("cow"));
  // The spelling gate keeps an ordinary fix of a dictionary word out of the vocabulary.
  EXPECT_FALSE(CorrectionDetector::passesSpellingGate("cat", "dog", false, isKnown));
  EXPECT_TRUE(CorrectionDetector::passesSpellingGate("cat", "cow", false, isKnown));
  SpellingDictionary::installShared(nullptr);
  EXPECT_EQ(SpellingDictionary::shared(), nullptr);
}

}  // namespace
}  // namespace tovik::spelling
