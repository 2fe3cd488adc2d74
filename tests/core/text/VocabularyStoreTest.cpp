/*
 * Exercises the saved vocabulary end to end, on real temporary folders: the JSON document on disk,
 * the user's entries in memory, and the vocabulary that results from merging them with a glossary.
 * The store loads in its constructor, so a test puts its file in place first, then opens a store,
 * edits it, saves, and often opens a second store to see what reached the disk. Writing is checked
 * through RuleCleaner or apply on the effective vocabulary. The last two tests put a FIFO where
 * the file should be and follow the edits made meanwhile until a later save merges them into a
 * readable file.
 */
#include "core/text/VocabularyStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "core/error/Error.h"
#include "core/text/RuleCleaner.h"
#include "tests/core/text/VocabularyEntries.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempFolder.h"

namespace tovik {
namespace {

using testing::TempFolder;
using Json = nlohmann::json;

using testing::entry;

// The entries' ids in list order.
std::vector<Uuid> ids(const Vocabulary& vocabulary) {
  // Tests compare these ids when an entry's aliases are expected to change but its place in the
  // list is not.
  std::vector<Uuid> out;
  for (const VocabularyEntry& e : vocabulary.entries) out.push_back(e.id);
  return out;
}

class VocabularyStoreTest : public ::testing::Test {
 protected:
  // Declared before the clock because members are built in declaration order and destroyed in
  // reverse: the clock refers to the executor and must not outlive it.
  ManualExecutor executor;
  VirtualClock clock{executor};
  TempFolder temp;
  // A small glossary with known positions. The merge test relies on GitHub being at index 1 with
  // two aliases, so adding or moving an entry here changes the sizes and indexes expected there.
  Vocabulary builtIn{{entry("TypeScript", {"тайпскрипт"}), entry("GitHub", {"гитхаб", "гит хаб"}),
                      entry("Docker", {"докер"})}};

  std::filesystem::path file() const { return temp / "vocabulary.json"; }
  Json fileJson() const { return Json::parse(testing::readText(file())); }
  // Matches by prefix, since the rest of a copy's name is not fixed by these tests. An empty
  // result means that nothing has been set aside.
  std::vector<std::filesystem::path> setAsideCopies() const {
    return testing::filesStartingWith(temp.path(), "vocabulary.json.corrupt-");
  }
  // Reads the file afresh on each call and shares no memory with an earlier store. Comparing
  // open().userVocabulary() with a store still in use therefore shows what was really saved.
  VocabularyStore open() { return VocabularyStore(temp.path(), builtIn, clock); }

  // Filled by the callback that openOnAFifo hands to the store. The callback captures the fixture,
  // so a store made that way must not outlive it; the tests keep it as a local of the test body.
  std::vector<std::string> logged;
  // A FIFO at the file's name: opening it would wait for a writer forever.
  VocabularyStore openOnAFifo() {
    // The FIFO has to exist before the store is constructed, because the constructor is where the
    // file is first looked at.
    EXPECT_EQ(::mkfifo(file().c_str(), 0600), 0);
    // Lives until this function returns, so it covers the constructor, the first place where a
    // blocking open would hang the test run.
    testing::HangGuard hang(30);
    return VocabularyStore(temp.path(), builtIn, clock, [this](const std::string& line) { logged.push_back(line); });
  }
  // The refusal of a save while the file cannot be read, by its case.
  static std::string refusal(VocabularyStore& store) {
    // Turns the outcome of a save into text, so that a failed comparison says what happened: the
    // error's case name, its type name when it has no case, or "saved" when nothing was thrown. An
    // exception of another type passes through and fails the test.
    try {
      store.save();
    } catch (const Error& error) {
      return error.caseName().value_or(error.typeName());
    }
    return "saved";
  }
  void replaceFifo(const Json& document) const {
    // The FIFO is removed first. Opening a FIFO for writing waits until somebody reads from it,
    // and the name would still not hold a regular file.
    std::filesystem::remove(file());
    testing::writeText(file(), document.dump());
  }
};

TEST_F(VocabularyStoreTest, WithoutAFileTheGlossaryIsTheVocabularyAndTheFirstSaveWritesBothKeys) {
  // The folder "new" does not exist yet. Constructing a store on it has to succeed without
  // creating it, and the save further down has to create both the folder and the file.
  VocabularyStore store(temp / "new", Vocabulary::defaultDeveloperGlossary(), clock);
  EXPECT_EQ(store.fileURL(), temp / "new" / "vocabulary.json");
  EXPECT_TRUE(store.userVocabulary().entries.empty());
  EXPECT_TRUE(store.includesDefaultGlossary());
  EXPECT_EQ(store.effectiveVocabulary(), Vocabulary::defaultDeveloperGlossary());
  EXPECT_FALSE(std::filesystem::exists(temp / "new")) << "nothing is written before save()";

  store.save();
  // Compares the whole document rather than single keys: an empty list is written as an empty
  // array instead of being left out, and no further key appears.
  EXPECT_EQ(Json::parse(testing::readText(temp / "new" / "vocabulary.json")),
            (Json{{"entries", Json::array()}, {"includesDefaultGlossary", true}}));
}

TEST_F(VocabularyStoreTest, TheSwitchOffGivesTheUserEntriesAloneAndIsWrittenBack) {
  const VocabularyEntry mine = entry("Kubernetes", {"кубер"});
  testing::writeText(file(), Json{{"entries", {Json(mine)}}, {"includesDefaultGlossary", false}}.dump());
  VocabularyStore store = open();
  EXPECT_FALSE(store.includesDefaultGlossary());
  EXPECT_EQ(store.userVocabulary().entries, std::vector<VocabularyEntry>{mine});
  EXPECT_EQ(store.effectiveVocabulary(), store.userVocabulary());

  // The list already has an entry written "Kubernetes", so the new spoken form joins that entry
  // instead of making a second one. The entry keeps its id, and the new alias goes after "кубер".
  store.learn("кубернетис", "Kubernetes");
  store.save();
  const Json written = fileJson();
  EXPECT_EQ(written["includesDefaultGlossary"], false);
  ASSERT_EQ(written["entries"].size(), 1u);
  EXPECT_EQ(written["entries"][0]["id"], mine.id.toString()) << "ids are written in upper case";
  EXPECT_EQ(written["entries"][0]["aliases"], (Json{"кубер", "кубернетис"}));
  EXPECT_EQ(open().userVocabulary(), store.userVocabulary());
  EXPECT_TRUE(setAsideCopies().empty());
}

TEST_F(VocabularyStoreTest, AnUnreadableEntryLosesOnlyItselfAndTheOriginalIsSetAsideBeforeTheFirstSave) {
  const VocabularyEntry first = entry("Kafka", {"кафка"});
  const VocabularyEntry last = entry("Rust", {"раст"});
  // Four list elements, of which two can be read: the second has no canonical and the fourth is a
  // number. Dropping them must leave Kafka and Rust in their order, so the store holds 2 entries
  // where the file had 4.
  const std::string original =
      Json{{"entries", {Json(first), Json{{"aliases", {"нет"}}}, Json(last), 42}}, {"includesDefaultGlossary", false}}
          .dump();
  testing::writeText(file(), original);

  VocabularyStore store = open();
  EXPECT_EQ(store.userVocabulary().entries, (std::vector<VocabularyEntry>{first, last}));
  EXPECT_FALSE(store.includesDefaultGlossary()) << "the switch of a readable document is kept";
  EXPECT_EQ(testing::readText(file()), original) << "loading never touches the file";
  EXPECT_TRUE(setAsideCopies().empty());

  // Order matters inside this save: the original has to be copied away before the new document
  // takes its name, or the two unreadable elements would be lost. The copy is compared as text,
  // byte for byte, not as parsed JSON.
  store.save();
  const auto copies = setAsideCopies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(testing::readText(copies[0]), original);
  EXPECT_EQ(fileJson()["entries"].size(), 2u);

  // After the first save the file holds what the store itself wrote. Setting it aside again would
  // add a copy with nothing in it to rescue.
  store.save();
  EXPECT_EQ(setAsideCopies().size(), 1u) << "only the first save sets the original aside";
}

TEST_F(VocabularyStoreTest, AnUnreadableDocumentStartsEmptyWithTheGlossaryAndIsSetAsideBeforeTheFirstSave) {
  const Json good = Json(entry("Kafka"));
  // Damage to the document itself, as opposed to one bad entry, discards the whole content. Both
  // keys must be present with the right type, so the good Kafka entry is not picked out even in
  // the rows where it reads well, and a readable switch set to false does not survive a missing
  // list.
  const std::vector<std::pair<const char*, std::string>> documents = {
      {"no switch key", Json{{"entries", {good}}}.dump()},
      {"no entries key", Json{{"includesDefaultGlossary", false}}.dump()},
      {"switch of the wrong type", Json{{"entries", {good}}, {"includesDefaultGlossary", "false"}}.dump()},
      {"switch null", Json{{"entries", {good}}, {"includesDefaultGlossary", nullptr}}.dump()},
      {"entries not a list", Json{{"entries", good}, {"includesDefaultGlossary", false}}.dump()},
      {"not an object", Json::array({good}).dump()},
      {"not JSON", "{\"entries\": ["},
  };
  for (const auto& [name, text] : documents) {
    // A folder for each row, so that the single copy expected below cannot be one left by an
    // earlier row.
    TempFolder folder;
    testing::writeText(folder / "vocabulary.json", text);
    VocabularyStore store(folder.path(), builtIn, clock);
    EXPECT_TRUE(store.userVocabulary().entries.empty()) << name;
    EXPECT_TRUE(store.includesDefaultGlossary()) << name;
    EXPECT_EQ(testing::readText(folder / "vocabulary.json"), text) << name;

    // The store starts from defaults here, so this save replaces the document with an empty list
    // and the switch on. The copy set aside is then the one place where the previous text still
    // exists.
    store.save();
    const auto copies = testing::filesStartingWith(folder.path(), "vocabulary.json.corrupt-");
    ASSERT_EQ(copies.size(), 1u) << name;
    EXPECT_EQ(testing::readText(copies[0]), text) << name;
    EXPECT_EQ(Json::parse(testing::readText(folder / "vocabulary.json")),
              (Json{{"entries", Json::array()}, {"includesDefaultGlossary", true}}))
        << name;
  }
}

TEST_F(VocabularyStoreTest, AnEntryWithoutIdGetsAFreshIdAtEveryStartUntilSaved) {
  // Covers both ways of having no id, the key left out and the key set to null, and likewise
  // aliases set to null and left out. The unknown key is there to show that it does not make the
  // document unreadable.
  testing::writeText(file(), R"({"entries": [{"canonical": "Kafka", "aliases": null},
                                             {"canonical": "Rust", "id": null}],
                                 "includesDefaultGlossary": true, "unknown": 1})");
  // Nothing is saved between these two loads, so the ids made up by the first are gone when the
  // second one runs. Code that remembers an id across starts can rely on it only after a save.
  const Vocabulary first = open().userVocabulary();
  const Vocabulary second = open().userVocabulary();
  ASSERT_EQ(first.entries.size(), 2u);
  EXPECT_TRUE(first.entries[0].aliases.empty());
  EXPECT_NE(first.entries[0].id, second.entries[0].id);
  EXPECT_NE(first.entries[1].id, second.entries[1].id);
  EXPECT_NE(first.entries[0].id, Uuid());

  // Saving writes the generated ids into the file, and from then on a reload gives the same
  // entries, ids included.
  VocabularyStore store = open();
  store.save();
  EXPECT_TRUE(setAsideCopies().empty()) << "a missing id is no damage";
  EXPECT_EQ(open().userVocabulary(), store.userVocabulary());
}

TEST_F(VocabularyStoreTest, EditsNotifyOncePerCallAndAssigningTheSameValueNotifiesNobody) {
  VocabularyStore store = open();
  int notified = 0;
  // Subscribing does not itself call the observer: after the two adds below the count is 2, not 3.
  Subscription subscription = store.observeUserVocabulary([&](const Vocabulary&) { ++notified; });

  const VocabularyEntry kafka = entry("Kafka", {"кафка"});
  store.add(kafka);
  store.add(kafka);
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(store.userVocabulary().entries.size(), 2u) << "add does not look for an equal entry";

  // Running count: two adds give 2, this learn 3 and the repeated learn 4, although the repeat
  // changes nothing. Only the assignment compares values first and stays at 4. The two removals
  // bring it to 5 and 6. An observer therefore cannot take a call as proof that the list changed.
  ASSERT_TRUE(store.learn("гитхаб", "GitHub"));
  const Vocabulary before = store.userVocabulary();
  EXPECT_FALSE(store.learn("гитхаб", "GitHub"));
  EXPECT_EQ(notified, 4) << "a learn that teaches nothing still notifies";
  EXPECT_EQ(store.userVocabulary(), before);

  store.setUserVocabulary(before);
  EXPECT_EQ(notified, 4) << "assigning the current value notifies nobody";

  store.remove(Uuid::random());
  EXPECT_EQ(notified, 5) << "removing an unknown id notifies too";
  // The entry was added twice with the same id, so a single call takes the list from 3 entries to
  // 1.
  store.remove(kafka.id);
  EXPECT_EQ(notified, 6);
  ASSERT_EQ(store.userVocabulary().entries.size(), 1u) << "every entry with the id goes";
  EXPECT_EQ(store.userVocabulary().entries[0].canonical, "GitHub");

  int switches = 0;
  Subscription switchSubscription = store.observeIncludesDefaultGlossary([&](const bool&) { ++switches; });
  // The switch starts as true, so the first call changes nothing and notifies nobody; the second
  // is the one counted.
  store.setIncludesDefaultGlossary(true);
  store.setIncludesDefaultGlossary(false);
  EXPECT_EQ(switches, 1);
}

TEST_F(VocabularyStoreTest, UpdateReplacesInPlaceOrAppendsAndUnlearnUndoesALearn) {
  VocabularyStore store = open();
  const VocabularyEntry a = entry("A");
  const VocabularyEntry b = entry("B");
  store.setUserVocabulary(Vocabulary{{a, b}});

  // The copy keeps the id of "A" and changes its written form. Update looks entries up by id, so
  // "A2" takes index 0, while "C", whose id the list does not have, goes to the end: A2, B, C.
  VocabularyEntry changed = a;
  changed.canonical = "A2";
  store.update(changed);
  const VocabularyEntry fresh = entry("C");
  store.update(fresh);
  EXPECT_EQ(store.userVocabulary().entries, (std::vector<VocabularyEntry>{changed, b, fresh}));

  const Vocabulary before = store.userVocabulary();
  // The returned change is what unlearn needs to find the alias again. Undoing it has to give back
  // a list equal to the earlier one, not just one that writes the same words.
  const auto change = store.learn("би", "B");
  ASSERT_TRUE(change);
  EXPECT_NE(store.userVocabulary(), before);
  store.unlearn(*change);
  EXPECT_EQ(store.userVocabulary(), before);
}

TEST_F(VocabularyStoreTest, AUserEntryMergesAtTheGlossaryEntrysPosition) {
  VocabularyStore store = open();
  // Written forms are matched without regard to case, so "github" replaces the glossary's "GitHub"
  // at index 1. Its own two aliases come first and "гитхаб" is inherited after them; "гит хаб",
  // listed on both sides, appears once. Zig was added earlier but has no counterpart, so it lands
  // after the three glossary entries, at index 3.
  const VocabularyEntry mine = entry("github", {"гитхабчик", "гит хаб"});
  store.add(entry("Zig", {"зиг"}));
  store.add(mine);
  const Vocabulary effective = store.effectiveVocabulary();
  ASSERT_EQ(effective.entries.size(), 4u);
  EXPECT_EQ(effective.entries[1].id, mine.id);
  EXPECT_EQ(effective.entries[1].canonical, "github");
  EXPECT_EQ(effective.entries[1].aliases, (std::vector<std::string>{"гитхабчик", "гит хаб", "гитхаб"}));
  EXPECT_EQ(effective.entries[3].canonical, "Zig") << "new terms come after the glossary";
}

// Where the user's entries and the glossary's claim the same spoken form, the user's written
// form is what dictation gets and what the correction watch counts as known.
TEST_F(VocabularyStoreTest, TheUsersOwnEntriesComeFirstWhereTheyMeetTheGlossarys) {
  const std::vector<std::string> ruEn{"ru", "en"};
  struct Case {
    const char* name;
    // Added to the store in this order, which counts as the order of learning and decides between
    // entries that would each write the word their own way.
    std::vector<VocabularyEntry> mine;
    bool glossary;
    std::string dictated;
    // The full output of the cleaner, not just the replaced word: it also capitalises the start of
    // the sentence and adds the closing full stop, except in the rows marked otherwise.
    std::string cleaned;
  };
  // Many rows repeat one situation with the glossary on and off, to show which words come from it.
  // With the user's Cuber claiming "кубер", for instance, "кубернетис" and "кубер нетис" still
  // give Kubernetes: a claim takes a single spoken form from a glossary entry, not the entry. A
  // learned fix of the written word itself goes further and redirects all the forms that led to
  // it.
  const Case cases[] = {
      {"an alias the glossary knows, glossary on", {entry("Cuber", {"кубер"})}, true, "обнови кубер до новой версии",
       "Обнови Cuber до новой версии."},
      {"an alias the glossary knows, glossary off", {entry("Cuber", {"кубер"})}, false,
       "обнови кубер до новой версии", "Обнови Cuber до новой версии."},
      {"the glossary's other aliases stay", {entry("Cuber", {"кубер"})}, true, "обнови кубернетис и кубер нетис",
       "Обнови Kubernetes и Kubernetes."},
      {"without the user's entry", {}, true, "обнови кубер до новой версии", "Обнови Kubernetes до новой версии."},
      {"an alias written another way", {entry("Cuber", {"Кубер"})}, true, "обнови  кубер", "Обнови Cuber."},
      {"a new word, glossary on", {entry("Товик", {"товик"})}, true, "открой товик и кубер",
       "Открой Товик и Kubernetes."},
      {"a new word, glossary off", {entry("Товик", {"товик"})}, false, "открой товик и кубер", "Открой Товик и кубер."},
      {"an alias of another glossary term", {entry("GitLab", {"гитхаб"})}, true, "запушь в гитхаб и гит хаб",
       "Запушь в GitLab и GitHub."},
      {"a glossary term respelled keeps the aliases nobody else claims",
       {entry("kubernetes", {"кубик"}), entry("Cuber", {"кубер"})}, true, "кубик, кубер и кубернетес",
       "kubernetes, Cuber и kubernetes."},  // a term's own spelling stays at a sentence start
      // The user fixed the word the glossary wrote, and the watch learned Кубер ← «Kubernetes».
      {"a learned fix of the glossary's word", {entry("Кубер", {"Kubernetes"})}, true, "обнови кубер",
       "Обнови Кубер."},
      {"a learned fix of the glossary's word takes all its spoken forms", {entry("Кубер", {"Kubernetes"})}, true,
       "обнови кубернетис и кубер нетис", "Обнови Кубер и Кубер."},
      {"a learned fix of the user's own word, glossary off",
       {entry("Kubernetes", {"кубер", "кубернетис"}), entry("Кубер", {"Kubernetes"})}, false,
       "обнови кубер и кубернетис", "Обнови Кубер и Кубер."},
      {"a term the user wrote without spoken forms", {entry("кубер")}, true, "обнови кубер сегодня",
       "Обнови кубер сегодня."},
      {"a term the user wrote without spoken forms keeps the glossary's other forms", {entry("кубер")}, true,
       "обнови кубернетис", "Обнови Kubernetes."},
      // Then the user typed «Kubernetes» over «Кубер», and the watch learned Kubernetes ← «Кубер»:
      // the fix learned last wins, though the user's «Kubernetes» stands in the glossary's place.
      {"a changed mind about the glossary's word", {entry("Кубер", {"Kubernetes"}), entry("Kubernetes", {"Кубер"})},
       true, "обнови кубер", "Обнови Kubernetes."},
      {"a changed mind about the glossary's word takes all its spoken forms",
       {entry("Кубер", {"Kubernetes"}), entry("Kubernetes", {"Кубер"})}, true, "обнови кубернетес и кубер нетис",
       "Обнови Kubernetes и Kubernetes."},
      {"a changed mind, glossary off", {entry("Кубер", {"Kubernetes"}), entry("Kubernetes", {"Кубер"})}, false,
       "обнови Кубер", "Обнови Kubernetes."},
      {"two of the user's entries with one spoken form: the first learned writes it",
       {entry("Cuber", {"кубер"}), entry("Kubernetes", {"кубер"})}, true, "обнови кубер", "Обнови Cuber."},
      // The glossary wrote «Nuxt», the user typed «Next.js», a term the glossary lists before it.
      {"a learned fix into a term the glossary lists earlier", {entry("Next.js", {"Nuxt"})}, true, "обнови накст",
       "Обнови Next.js"},  // a term that ends in a full stop takes no other
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new empty folder makes each row start with no user entries, so what an earlier row added
    // cannot influence this one.
    TempFolder folder;
    VocabularyStore store(folder.path(), Vocabulary::defaultDeveloperGlossary(), clock);
    for (const VocabularyEntry& e : c.mine) store.add(e);
    store.setIncludesDefaultGlossary(c.glossary);
    // The vocabulary is asked for after the entries and the switch are set, because the cleaner
    // works from the value it is built with.
    EXPECT_EQ(RuleCleaner(store.effectiveVocabulary()).cleanSync(c.dictated, ruEn), c.cleaned);
  }

  // What the watch asks before it reports a fix: the pair is known exactly when the
  // vocabulary in force makes that fix itself.
  VocabularyStore store(temp.path(), Vocabulary::defaultDeveloperGlossary(), clock);
  // Asked before the add, while the glossary alone decides. After the add, "кубер" is written
  // Cuber, so the pair with Kubernetes stops being known, while "кубернетис", which the user did
  // not claim, keeps its meaning.
  EXPECT_TRUE(store.effectiveVocabulary().knowsCorrection("кубер", "Kubernetes"));
  store.add(entry("Cuber", {"кубер"}));
  const Vocabulary effective = store.effectiveVocabulary();
  EXPECT_TRUE(effective.knowsCorrection("кубер", "Cuber"));
  EXPECT_TRUE(store.userVocabulary().knowsCorrection("кубер", "Cuber"));
  EXPECT_FALSE(effective.knowsCorrection("кубер", "Kubernetes"));
  EXPECT_TRUE(effective.knowsCorrection("кубернетис", "Kubernetes"));
}

// The user fixes the glossary's «Kubernetes» to «Кубер», then changes his mind and fixes «Кубер»
// back, as the watch learns them: each fix is written from the next dictation on, and a fix
// counts as known exactly when the vocabulary in force makes it.
TEST_F(VocabularyStoreTest, AChangedMindIsWrittenFromTheNextDictationOn) {
  const std::vector<std::string> ruEn{"ru", "en"};
  VocabularyStore store(temp.path(), Vocabulary::defaultDeveloperGlossary(), clock);
  // Builds a new cleaner on each call, so a check sees the vocabulary as it is right after the
  // latest learn.
  auto cleaned = [&](const std::string& said) {
    return RuleCleaner(store.effectiveVocabulary()).cleanSync(said, ruEn);
  };
  struct Step {
    std::string oldText;
    std::string newText;
    std::string written;  // «обнови кубер» and «обнови кубернетес» after the fix
  };
  // The second step is the exact reverse of the first and starts from the state the first one
  // left. Afterwards the user has two entries that each list the other's written form, and the
  // later one has to decide.
  const Step steps[] = {{"Kubernetes", "Кубер", "Обнови Кубер."}, {"Кубер", "Kubernetes", "Обнови Kubernetes."}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.oldText + " → " + step.newText);
    EXPECT_FALSE(store.userVocabulary().knowsCorrection(step.oldText, step.newText));
    ASSERT_TRUE(store.learn(step.oldText, step.newText));
    EXPECT_EQ(cleaned("обнови кубер"), step.written);
    EXPECT_EQ(cleaned("обнови кубернетес"), step.written);
    EXPECT_TRUE(store.userVocabulary().knowsCorrection(step.oldText, step.newText));
    // The reverse pair must be unknown, otherwise the two fixes would both count as made and the
    // next change of mind would not be learned.
    EXPECT_FALSE(store.userVocabulary().knowsCorrection(step.newText, step.oldText));
    const Vocabulary effective = store.effectiveVocabulary();
    // The new form has to map to itself. If it were turned back into the old one, the two entries
    // would undo each other and the text would depend on how often the replacement ran.
    EXPECT_EQ(effective.apply(step.oldText), step.newText) << "known, so made";
    EXPECT_EQ(effective.apply(step.newText), step.newText);
  }
}

// A term the user wrote without spoken forms, with the glossary on; the user fixes the word the
// dictation wrote, back and forth: each fix is written from the next dictation on, whether it
// makes an entry, adds a spoken form to one or names an entry that lists it already (the other
// entry then gives up the spoken form it wrote the word from), and its undo gives back the list
// and the writing before it.
TEST_F(VocabularyStoreTest, EveryChangeOfMindIsWrittenFromTheNextDictationOn) {
  const std::vector<std::string> ruEn{"ru", "en"};
  VocabularyStore store(temp.path(), Vocabulary::defaultDeveloperGlossary(), clock);
  store.add(entry("Кубер"));
  auto cleaned = [&] { return RuleCleaner(store.effectiveVocabulary()).cleanSync("обнови кубер", ruEn); };
  ASSERT_EQ(cleaned(), "Обнови Кубер.");
  // Mirrors the alternatives a change can hold as its main part. Aliases taken from other entries
  // along the way are listed separately in the change and do not affect this value.
  enum class Made { entry, alias, removal };
  struct Step {
    std::string oldText;
    std::string newText;
    Made made;
    std::string written;
  };
  // The list starts as Кубер with no alias. Step 1 creates Kubernetes listing "Кубер". Step 2 adds
  // "Kubernetes" to Кубер and takes "Кубер" away from Kubernetes, which is why step 3 can add it
  // again. Step 3 leaves "Kubernetes" listed under Кубер, so step 4 has nothing to add and
  // consists of the removal alone.
  const Step steps[] = {
      {"Кубер", "Kubernetes", Made::entry, "Обнови Kubernetes."},
      {"Kubernetes", "Кубер", Made::alias, "Обнови Кубер."},
      {"Кубер", "Kubernetes", Made::alias, "Обнови Kubernetes."},
      {"Kubernetes", "Кубер", Made::removal, "Обнови Кубер."},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.oldText + " → " + step.newText);
    const Vocabulary before = store.userVocabulary();
    const std::string writtenBefore = cleaned();
    EXPECT_FALSE(store.effectiveVocabulary().knowsCorrection(step.oldText, step.newText));
    const std::optional<VocabularyLearnChange> change = store.learn(step.oldText, step.newText);
    ASSERT_TRUE(change);
    const Made made = std::holds_alternative<VocabularyLearnChange::CreatedEntry>(change->change) ? Made::entry
                      : std::holds_alternative<VocabularyLearnChange::AddedAlias>(change->change) ? Made::alias
                                                                                                  : Made::removal;
    EXPECT_EQ(made, step.made);
    std::vector<Uuid> kept = ids(store.userVocabulary());
    // Cuts off an entry the fix may have appended, leaving the places that existed before. Had the
    // list become shorter, resize would fill up with default ids and the comparison would fail, as
    // it should.
    kept.resize(before.entries.size());
    EXPECT_EQ(kept, ids(before)) << "no entry moves; a new one follows them";
    EXPECT_EQ(cleaned(), step.written);
    EXPECT_TRUE(store.effectiveVocabulary().knowsCorrection(step.oldText, step.newText));
    EXPECT_FALSE(store.learn(step.oldText, step.newText)) << "the same fix again changes nothing";

    store.unlearn(*change);
    EXPECT_EQ(store.userVocabulary(), before);
    EXPECT_EQ(cleaned(), writtenBefore);
    // The undo above was a trial. Learning the fix again restores the state the next step starts
    // from.
    ASSERT_TRUE(store.learn(step.oldText, step.newText));
  }
}

// The user's latest fix wins over an entry that lists the fixed spoken form before the one the
// fix names, or lists nothing but the spoken form: that entry gives the spoken form up, and
// nothing else changes. The undo gives it back.
TEST_F(VocabularyStoreTest, TheLatestFixTakesTheSpokenFormFromTheEntryThatWroteIt) {
  // The glossary is on in one round and off in the other, because the conflict is between the
  // user's own entries and must be settled the same way in both.
  for (const bool glossary : {false, true}) {
    SCOPED_TRACE(glossary ? "glossary on" : "glossary off");
    TempFolder folder;
    VocabularyStore store(folder.path(), Vocabulary::defaultDeveloperGlossary(), clock);
    store.setIncludesDefaultGlossary(glossary);
    const VocabularyEntry gitty = entry("Gitty", {"гити", "гитею"});
    store.add(gitty);
    store.add(entry("Cuber", {"кьюбер"}));
    store.add(entry("Gitea"));
    const Vocabulary before = store.userVocabulary();

    // Gitty stands before Gitea and lists "гитею", so adding the alias to Gitea alone would still
    // write Gitty. The change therefore has two parts: the alias added to entry 2, and the one
    // taken from entry 0 together with its index, 1, which the undo needs to put it back in the
    // same place.
    const std::optional<VocabularyLearnChange> toGitea = store.learn("гитею", "Gitea");
    ASSERT_TRUE(toGitea);
    EXPECT_EQ(toGitea->change, (VocabularyLearnChange::addedAlias(before.entries[2].id, "гитею").change));
    EXPECT_EQ(toGitea->removed, (std::vector<VocabularyLearnChange::RemovedAlias>{{gitty.id, "гитею", 1}}));
    EXPECT_EQ(ids(store.userVocabulary()), ids(before)) << "no entry moves";
    EXPECT_EQ(store.userVocabulary().entries[0].aliases, std::vector<std::string>{"гити"});
    EXPECT_EQ(store.effectiveVocabulary().apply("гитею, гити, кьюбер"), "Gitea, Gitty, Cuber");

    // The user's list has no entry written this way, so one is created, and Gitea gives up the
    // form it gained a moment ago. Gitea stays in the list although it has no alias left.
    const std::optional<VocabularyLearnChange> toGitlab = store.learn("гитею", "Gitlab");
    ASSERT_TRUE(toGitlab);
    EXPECT_TRUE(std::holds_alternative<VocabularyLearnChange::CreatedEntry>(toGitlab->change));
    EXPECT_EQ(store.effectiveVocabulary().apply("гитею"), "Gitlab");
    EXPECT_TRUE(store.userVocabulary().entries[2].aliases.empty());

    // Undone in the reverse order of learning. The first undo returns "гитею" to Gitea, and the
    // second can then take it from there and give it back to Gitty.
    store.unlearn(*toGitlab);
    EXPECT_EQ(store.effectiveVocabulary().apply("гитею"), "Gitea");
    store.unlearn(*toGitea);
    EXPECT_EQ(store.userVocabulary(), before);
    EXPECT_EQ(store.effectiveVocabulary().apply("гитею"), "Gitty");
  }
}

// A fix of a spoken form no entry lists changes that form alone: the entries the list holds
// keep their places on the page and in the file, and every word another entry wrote stays.
TEST_F(VocabularyStoreTest, LearningKeepsTheListsOrderAndEveryOtherWordsWriting) {
  const std::vector<std::string> ruEn{"ru", "en"};
  for (const bool glossary : {false, true}) {
    SCOPED_TRACE(glossary ? "glossary on" : "glossary off");
    TempFolder folder;
    VocabularyStore store(folder.path(), Vocabulary::defaultDeveloperGlossary(), clock);
    store.setIncludesDefaultGlossary(glossary);
    store.add(entry("GitHub", {"гитхаб"}));
    // Both entries list "гитхаб", and the earlier one writes it. The duplicate in GitLab does not
    // stand in the way of any fix to GitHub, so learning must leave it alone.
    store.add(entry("GitLab", {"гитлаб", "гитхаб"}));
    const Vocabulary before = store.userVocabulary();
    auto cleaned = [&](const std::string& said) {
      return RuleCleaner(store.effectiveVocabulary()).cleanSync(said, ruEn);
    };
    ASSERT_EQ(cleaned("открой гитхаб"), "Открой GitHub.");

    const std::optional<VocabularyLearnChange> learned = store.learn("гит хаб", "GitHub");
    if (!glossary) {
      ASSERT_TRUE(learned) << "the glossary off, the fix changes the next dictation";
      // Compares the whole change, so it also shows that no alias was taken from another entry.
      // The result is checked with the glossary off only; the dictations below must come out the
      // same in both rounds.
      EXPECT_EQ(*learned, VocabularyLearnChange::addedAlias(before.entries[0].id, "гит хаб"));
    }
    EXPECT_EQ(cleaned("открой гит хаб"), "Открой GitHub.");
    EXPECT_EQ(cleaned("открой гитхаб"), "Открой GitHub.");
    EXPECT_EQ(cleaned("открой гитлаб"), "Открой GitLab.");
    EXPECT_EQ(ids(store.userVocabulary()), ids(before));
    store.save();
    EXPECT_EQ(ids(VocabularyStore(folder.path(), Vocabulary::defaultDeveloperGlossary(), clock).userVocabulary()),
              ids(before))
        << "the file keeps the order too";
  }
}

TEST_F(VocabularyStoreTest, ASaveIntoAFolderThatCannotBeCreatedThrowsAndKeepsMemory) {
  // A regular file used as a parent folder makes creation fail for any user, whereas a folder
  // without write permission would not stop a test run as root.
  testing::writeText(temp / "blocker", "a file where the folder should be");
  VocabularyStore store(temp / "blocker" / "data", builtIn, clock);
  store.add(entry("Kafka"));
  const Vocabulary before = store.userVocabulary();
  EXPECT_ANY_THROW(store.save());
  EXPECT_EQ(store.userVocabulary(), before);
  EXPECT_TRUE(store.includesDefaultGlossary());
}

TEST_F(VocabularyStoreTest, AFileThatCannotBeReadIsNeverReplacedAndTheRunsEditsApplyToItOnceItReads) {
  // Five entries that the file will turn out to hold. They are made up front so that their ids are
  // known to the test while the store has not seen them; the ids are what links this run's edits
  // to the file later.
  const VocabularyEntry removed = entry("Removed", {"ремувд"});
  const VocabularyEntry edited = entry("Edited");
  const VocabularyEntry dropped = entry("Dropped");
  const VocabularyEntry kept = entry("Kept", {"кепт"});
  const VocabularyEntry kubernetes = entry("Kubernetes", {"кубер"});

  VocabularyStore store = openOnAFifo();
  EXPECT_TRUE(store.userVocabulary().entries.empty());
  EXPECT_TRUE(store.includesDefaultGlossary());

  // What a caller may do to entries it knows the ids of, with the file unread.
  store.remove(removed.id);
  // Same id as the entry in the file but with an alias added. The store does not have the id yet,
  // so update appends it; the merge must recognise it as an edit and put it in the file entry's
  // place.
  VocabularyEntry editedNow = edited;
  editedNow.aliases = {"эдитед"};
  store.update(editedNow);
  store.update(dropped);
  // The list now holds the edited entry and Dropped, and is assigned back without the latter. No
  // call names a removed id here, yet Dropped must also vanish from the file's entries later, so
  // leaving an entry out of an assigned list has to count as removing it.
  Vocabulary assigned = store.userVocabulary();
  std::erase_if(assigned.entries, [&](const VocabularyEntry& e) { return e.id == dropped.id; });
  store.setUserVocabulary(assigned);  // the page assigns whole lists
  const VocabularyEntry added = entry("Added", {"эддед"});
  store.add(added);
  const std::optional<VocabularyLearnChange> learned = store.learn("кубернетис", "Kubernetes");
  ASSERT_TRUE(learned);
  // Memory holds no Kubernetes entry at this point, so the learn creates one, at the end of the
  // list, even though the file has its own.
  const VocabularyEntry created = store.userVocabulary().entries.back();

  EXPECT_EQ(refusal(store), "fileUnreadable");
  // A second attempt, to show that the refusal lasts as long as the condition does and that the
  // log does not grow with each try.
  EXPECT_EQ(refusal(store), "fileUnreadable");
  struct stat info {};
  // Looks at the name itself without opening it, so the check cannot block on the FIFO.
  ASSERT_EQ(::lstat(file().c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO is left alone";
  EXPECT_TRUE(setAsideCopies().empty());
  EXPECT_EQ(logged.size(), 1u) << "a lasting condition is logged once";
  EXPECT_EQ(store.userVocabulary().entries, (std::vector<VocabularyEntry>{editedNow, added, created}))
      << "memory keeps the edits";

  replaceFifo(Json{{"entries", {Json(removed), Json(edited), Json(kept), Json(dropped), Json(kubernetes)}},
                   {"includesDefaultGlossary", false}});
  // Subscribed after the edits above, so the single notification counted below belongs to the
  // merge inside save.
  int notified = 0;
  Subscription subscription = store.observeUserVocabulary([&](const Vocabulary&) { ++notified; });
  // The same store retries the read here; it need not be reopened. It reads the file, applies the
  // recorded edits to it, and writes the result: 5 entries in the file, minus 2 removed, plus 2
  // new ones make the 5 expected.
  store.save();
  // Edited in place, removed and dropped gone, the rest of the file kept; this run's new
  // entries follow, the learned one as its own entry, so that unlearning it still works.
  const std::vector<VocabularyEntry> merged = {editedNow, kept, kubernetes, added, created};
  EXPECT_EQ(store.userVocabulary().entries, merged);
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(store.includesDefaultGlossary()) << "the file's switch, since this run did not set it";
  EXPECT_EQ(fileJson(), VocabularyStore::encode({Vocabulary{merged}, false}));
  EXPECT_EQ(open().userVocabulary().entries, merged);

  // The recorded change still finds its entry by id after the merge. The file's own Kubernetes
  // entry, with "кубер", is a different one and stays.
  store.unlearn(*learned);
  store.save();
  EXPECT_EQ(open().userVocabulary().entries, (std::vector<VocabularyEntry>{editedNow, kept, kubernetes, added}));
  EXPECT_TRUE(setAsideCopies().empty());
  EXPECT_EQ(logged.size(), 1u);
}

TEST_F(VocabularyStoreTest, TheSwitchSetWhileTheFileCouldNotBeReadWinsAndADamagedLateFileIsSetAside) {
  VocabularyStore store = openOnAFifo();
  // The call changes no value, but it records a choice. Were it skipped as a no-op, the false in
  // the late file would win at the merge.
  store.setIncludesDefaultGlossary(true);  // the value it has: set all the same
  const VocabularyEntry added = entry("Added");
  store.add(added);
  EXPECT_EQ(refusal(store), "fileUnreadable");

  const VocabularyEntry old = entry("Old", {"олд"});
  // The second element has no canonical, so this file is both late and damaged: the save has to
  // merge the readable entry and still preserve the original.
  const Json late{{"entries", {Json(old), Json{{"aliases", {"без написания"}}}}}, {"includesDefaultGlossary", false}};
  replaceFifo(late);
  store.save();
  EXPECT_TRUE(store.includesDefaultGlossary());
  EXPECT_EQ(store.userVocabulary().entries, (std::vector<VocabularyEntry>{old, added}));
  const auto copies = setAsideCopies();
  ASSERT_EQ(copies.size(), 1u) << "the entry that does not read is kept in the original, set aside";
  EXPECT_EQ(Json::parse(testing::readText(copies[0])), late);
  // The file's entry comes first and this run's follows. The switch is the true set in this run,
  // not the false from the file.
  EXPECT_EQ(fileJson(), VocabularyStore::encode({Vocabulary{{old, added}}, true}));
}

}  // namespace
}  // namespace tovik
