/*
 * Checks the vocabulary as a plain value, without a store or a file. Learn returns a change that
 * unlearn can take back, knowsCorrection must agree with what apply writes, and merging lays a
 * user's entries over a glossary without altering either input. Two orders run through the tests:
 * the position of entries, which settles a spoken form that two of them list, and the order of
 * learning, which settles fixes that undo each other. The JSON form, the comparison and hashing of
 * changes, and the text form of Uuid are covered at the end.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <unordered_set>

#include "core/text/Vocabulary.h"
#include "core/text/VocabularyReplacer.h"
#include "tests/core/text/VocabularyEntries.h"

namespace tovik {
namespace {

using testing::entry;

TEST(VocabularyTest, NormalizedForm) {
  // Lower case, "ё" turned into "е", outer space trimmed and inner runs reduced to one space. Text
  // that differs in these ways alone counts as the same spoken form.
  EXPECT_EQ(VocabularyReplacer::normalize("  Ёлка   ПАЛКА\n"), "елка палка");
  // Here the letter is written as "Е" followed by a combining diaeresis. It must end as a plain
  // "е" too; a leftover mark would make two keys out of one visible word.
  EXPECT_EQ(VocabularyReplacer::normalize("Е\u0308ЖИК"), "ежик");
  // Blank text becomes the empty key, which the tests below expect learn and knowsCorrection to
  // reject.
  EXPECT_EQ(VocabularyReplacer::normalize(" \t\n"), "");
}

TEST(VocabularyTest, LearningACorrection) {
  Vocabulary v;
  const auto created = v.learn("Гитхаб", "GitHub");
  ASSERT_TRUE(created);
  ASSERT_EQ(v.entries.size(), 1u);
  EXPECT_EQ(*created, VocabularyLearnChange::createdEntry(v.entries[0].id));
  EXPECT_EQ(v.entries[0].aliases, std::vector<std::string>{"Гитхаб"});
  // Compared in normalised form on both sides, so this repeats the first fix and teaches nothing.
  // The alias stored above nevertheless keeps the capital letter it was learned with.
  EXPECT_FALSE(v.learn("гитхаб", " github "));

  const auto added = v.learn("гит хаб", "GitHub");
  ASSERT_TRUE(added);
  EXPECT_EQ(*added, VocabularyLearnChange::addedAlias(v.entries[0].id, "гит хаб"));
  EXPECT_FALSE(v.learn("гит   хаб", "GitHub"));

  // Learn finds the entry to extend with "ё" and "е" taken as equal, so "Ёжик" adds to "ежик"
  // instead of creating an entry. Merging treats the same two spellings as different terms.
  Vocabulary hedgehog{{entry("ежик")}};
  const auto toHedgehog = hedgehog.learn("ёжик", "Ёжик");
  ASSERT_TRUE(toHedgehog);
  EXPECT_TRUE(std::holds_alternative<VocabularyLearnChange::AddedAlias>(toHedgehog->change));
  EXPECT_EQ(hedgehog.entries.size(), 1u);
  EXPECT_FALSE(hedgehog.learn("  ", "Ёжик"));
  EXPECT_FALSE(hedgehog.learn("ёжик", "\n"));

  Vocabulary phone{{entry("iPhone")}};
  // The two sides differ in letter case alone, yet the fix is accepted: the list had no alias that
  // leads to this spelling.
  EXPECT_TRUE(phone.learn("iphone", "iPhone"));
  EXPECT_EQ(phone.entries[0].aliases, std::vector<std::string>{"iphone"});
  // Learning works on a copy and returns it with 2 aliases; the original keeps 1, as the next line
  // shows.
  EXPECT_EQ(phone.learning("айфон", "iPhone").entries[0].aliases.size(), 2u);
  EXPECT_EQ(phone.entries[0].aliases.size(), 1u);
}

TEST(VocabularyTest, UndoingALearnedCorrection) {
  Vocabulary v{{entry("GitHub", {"гитхаб"})}};
  const auto added = v.learn("гит хаб", "GitHub");
  ASSERT_TRUE(added);
  // The undo compares the alias exactly, not in normalised form. After this edit it no longer
  // matches, so unlearn leaves the user's version in place; once the old spelling is back, the
  // alias is removed.
  v.entries[0].aliases.back() = "Гит Хаб";  // the user edited its letter case
  Vocabulary edited = v;
  v.unlearn(*added);
  EXPECT_EQ(v, edited);
  v.entries[0].aliases.back() = "гит хаб";
  v.unlearn(*added);
  EXPECT_EQ(v.entries[0].aliases, std::vector<std::string>{"гитхаб"});

  const auto created = v.learn("кубер", "Kubernetes");
  ASSERT_TRUE(created);
  // Adds a second alias to the entry that the earlier change created. Undoing that change removes
  // the entry together with both aliases, so the list returns to 1 entry.
  v.learn("кубернетис", "Kubernetes");
  v.unlearn(*created);
  EXPECT_EQ(v.entries.size(), 1u);
  // An id the list does not contain is ignored.
  v.unlearn(VocabularyLearnChange::createdEntry(Uuid::random()));
  EXPECT_EQ(v.entries.size(), 1u);
}

// The user's latest fix wins: an entry that would still write the fixed form its own way gives
// up the one alias that makes it do so (the spoken form it wrote the word from), each as a
// change undone with the fix; no entry moves and no other alias changes.
TEST(VocabularyTest, ALearnedFixTakesTheSpokenFormFromTheEntryThatWroteIt) {
  using Removed = VocabularyLearnChange::RemovedAlias;
  {
    SCOPED_TRACE("entries listing the spoken form before the fix's entry");
    // Two entries stand before Gitea and list the form, the second with a capital letter. Both
    // have to give it up, or the next one in line would write the word. The change records each
    // alias as it was spelled, with its index.
    const Vocabulary before{{entry("Gitty", {"гити", "гитею", "гит"}), entry("Gitto", {"Гитею"}), entry("Gitea")}};
    Vocabulary v = before;
    const auto learned = v.learn("гитею", "Gitea");
    ASSERT_TRUE(learned);
    EXPECT_EQ(learned->change, VocabularyLearnChange::addedAlias(before.entries[2].id, "гитею").change);
    EXPECT_EQ(learned->removed,
              (std::vector<Removed>{{before.entries[0].id, "гитею", 1}, {before.entries[1].id, "Гитею", 0}}));
    EXPECT_EQ(v.entries[0].aliases, (std::vector<std::string>{"гити", "гит"}));
    EXPECT_EQ(v.apply("гитею, гити"), "Gitea, Gitty");
    EXPECT_FALSE(v.learn("гитею", "Gitea")) << "made already";
    // The stored index matters here: "гитею" has to return between "гити" and "гит", since the
    // whole list is compared with the earlier one.
    v.unlearn(*learned);
    EXPECT_EQ(v, before);
  }
  {
    SCOPED_TRACE("a fix back: the entry written over lists the fix's written form");
    const Vocabulary before{{entry("Кубер", {"Kubernetes"}), entry("Kubernetes", {"кубик", "Кубер"})}};
    EXPECT_EQ(before.apply("Kubernetes, кубер"), "Kubernetes, Kubernetes");
    Vocabulary v = before;
    // Кубер already lists "Kubernetes", so there is nothing to add. What blocks the fix is "Кубер"
    // at index 1 of the other entry; once it is gone, "кубик" leads to Kubernetes and from there
    // on to Кубер.
    const auto learned = v.learn("Kubernetes", "Кубер");
    ASSERT_TRUE(learned);
    EXPECT_EQ(*learned, VocabularyLearnChange::removedAlias(before.entries[1].id, "Кубер", 1));
    EXPECT_EQ(v.entries[1].aliases, std::vector<std::string>{"кубик"});
    EXPECT_EQ(v.apply("Kubernetes, кубик"), "Кубер, Кубер") << "the fix's entry takes the other's forms";
    v.unlearn(*learned);
    EXPECT_EQ(v, before);
  }
  {
    SCOPED_TRACE("nothing in the way: only the alias is added");
    // GitLab also lists "гитхаб", but the earlier GitHub entry writes it, so that alias is not in
    // the way and must survive the fix.
    Vocabulary v{{entry("GitHub", {"гитхаб"}), entry("GitLab", {"гитлаб", "гитхаб"})}};
    const auto learned = v.learn("гит хаб", "GitHub");
    ASSERT_TRUE(learned);
    EXPECT_EQ(*learned, VocabularyLearnChange::addedAlias(v.entries[0].id, "гит хаб"));
    EXPECT_EQ(v.apply("гитхаб, гит хаб, гитлаб"), "GitHub, GitHub, GitLab");
  }
}

TEST(VocabularyTest, KnowsCorrectionIsDirectional) {
  Vocabulary v{{entry("GitHub", {"гит хаб"})}};
  // Both arguments are compared in normalised form, so case and doubled spaces do not matter, but
  // swapping them asks a different question.
  EXPECT_TRUE(v.knowsCorrection("Гит  Хаб", "github"));
  EXPECT_FALSE(v.knowsCorrection("github", "Гит  Хаб"));
}

// An alias two entries list turns into the earlier entry's written form, so only that pair is
// known; entries with the same written form answer together.
TEST(VocabularyTest, KnowsCorrectionFollowsTheEntryThatApplies) {
  // "кубер" is listed at index 0 and at index 1, and the first entry writes it, so Cuber does not
  // count as its correction even though Cuber lists it. The two GitHub entries have one written
  // form, so an alias of the second answers for both.
  Vocabulary v{{entry("Kubernetes", {"кубернетис", "кубер"}), entry("Cuber", {"кубер", "кьюбер"}),
                entry("GitHub", {"гитхаб"}), entry("GitHub", {"гит хаб"})}};
  EXPECT_TRUE(v.knowsCorrection("кубер", "Kubernetes"));
  EXPECT_FALSE(v.knowsCorrection("кубер", "Cuber"));
  EXPECT_TRUE(v.knowsCorrection("кьюбер", "cuber"));
  EXPECT_TRUE(v.knowsCorrection("гит хаб", "GitHub"));
  EXPECT_EQ(v.apply("кубер"), "Kubernetes");
  EXPECT_FALSE(Vocabulary{{entry("Пусто", {" "})}}.knowsCorrection("  ", "Пусто")) << "no alias is empty";

  // A fix learned of a word another entry writes gives that entry's aliases its writing.
  const Vocabulary learned{{entry("Kubernetes", {"кубер"}), entry("Кубер", {"Kubernetes"})}};
  // "кубер" leads to Kubernetes, which the later entry rewrites as Кубер. The known pair is the
  // final result; the form in between is not an answer.
  EXPECT_TRUE(learned.knowsCorrection("кубер", "Кубер"));
  EXPECT_FALSE(learned.knowsCorrection("кубер", "Kubernetes"));
  EXPECT_TRUE(learned.knowsCorrection("Kubernetes", "кубер"));
}

// A glossary alias that is the user's written form is the user's: «кубер» stays as the user
// writes it, wherever the user's entry stands.
TEST(VocabularyTest, MergingGivesTheOverlaysSpellingTheReceiversAliasOfIt) {
  const Vocabulary glossary{{entry("Kubernetes", {"кубернетис", "кубер"}), entry("GitHub", {"гитхаб"})}};
  // The user's "Кубер" equals a glossary alias, so that alias moves from Kubernetes to the user's
  // entry, behind the alias already there. "гитхаб" likewise becomes an alias of its own spelling,
  // which is how "ГИТХАБ" comes out in lower case. No written form matches, so 2 and 2 make 4
  // entries.
  const Vocabulary merged = glossary.merging(Vocabulary{{entry("Кубер", {"Kubernetes"}), entry("гитхаб")}});
  ASSERT_EQ(merged.entries.size(), 4u);
  EXPECT_EQ(merged.entries[0].aliases, std::vector<std::string>{"кубернетис"});
  EXPECT_TRUE(merged.entries[1].aliases.empty());
  EXPECT_EQ(merged.entries[2].aliases, (std::vector<std::string>{"Kubernetes", "кубер"}));
  EXPECT_EQ(merged.entries[3].aliases, std::vector<std::string>{"гитхаб"});
  EXPECT_EQ(merged.apply("кубер, кубернетис, ГИТХАБ"), "Кубер, Кубер, гитхаб");
}

// The user's entries were learned after the glossary's, in the user's order, wherever merging
// places them: of two fixes that undo each other, the one the user made last writes the word.
TEST(VocabularyTest, MergingKeepsTheOrderOfLearning) {
  const Vocabulary glossary{{entry("Kubernetes", {"кубер"}), entry("Go", {"голанг"})}};
  const Vocabulary mine{{entry("Кубер", {"Kubernetes"}), entry("Kubernetes", {"Кубер"})}};
  // Merging puts the user's Kubernetes at index 0, in the glossary's place, and appends Кубер
  // after Go, which reverses the user's own order. The order of learning therefore has to be kept
  // apart from the position, or the older fix would win in the merged list.
  Vocabulary merged = glossary.merging(mine);
  ASSERT_EQ(merged.entries.size(), 3u);
  EXPECT_EQ(merged.entries[0].id, mine.entries[1].id) << "the user's Kubernetes in the glossary's place";
  // Pointers, because an initializer list of values would copy both vocabularies; this way the
  // checks run on the very objects built above.
  for (const Vocabulary* v : std::initializer_list<const Vocabulary*>{&mine, &merged}) {
    EXPECT_EQ(v->apply("кубер, Кубер, Kubernetes"), "Kubernetes, Kubernetes, Kubernetes");
    EXPECT_TRUE(v->knowsCorrection("Кубер", "Kubernetes"));
    EXPECT_FALSE(v->knowsCorrection("Kubernetes", "Кубер"));
  }
  // A fix learned into the merged vocabulary comes after all of them.
  ASSERT_TRUE(merged.learn("Kubernetes", "K8s"));
  // "кубер" goes by way of Kubernetes to K8s, so the newest fix also redirects forms that were
  // merged in earlier.
  EXPECT_EQ(merged.apply("кубер, Kubernetes"), "K8s, K8s");
  EXPECT_TRUE(merged.knowsCorrection("Кубер", "K8s"));
}

TEST(VocabularyTest, MergingPrefersTheOverlay) {
  Vocabulary glossary{{entry("Python"), entry("GitHub", {"Гитхаб", "гит хаб"}), entry("Ежик")}};
  VocabularyEntry user = entry("github", {"гитхаб"});
  Vocabulary mine{{user, entry("Ёжик"), entry("Rust")}};
  const Vocabulary merged = glossary.merging(mine);
  // Python, github in the glossary's place, Ежик, then the appended Ёжик and Rust. "Гитхаб" and
  // "гитхаб" are one alias in normalised form, and the user's spelling of it is kept.
  ASSERT_EQ(merged.entries.size(), 5u);
  EXPECT_EQ(merged.entries[1].id, user.id);
  EXPECT_EQ(merged.entries[1].canonical, "github");
  EXPECT_EQ(merged.entries[1].aliases, (std::vector<std::string>{"гитхаб", "гит хаб"}));
  EXPECT_EQ(merged.entries[3].canonical, "Ёжик");  // ё and е are different keys for merging
  EXPECT_EQ(merged.entries[4].canonical, "Rust");
  EXPECT_EQ(glossary.entries[1].aliases.size(), 2u);  // inputs untouched

  // An alias the overlay lists leaves the receiver's entries (compared as the replacer
  // compares: case, «ё» and spacing aside), wherever the overlay's entry stands.
  const Vocabulary claimed = Vocabulary{{entry("Kubernetes", {"кубернетис", "Кубер", "кубер нетис"}),
                                         entry("Ёлка", {"ёлка"})}}
                                 .merging(Vocabulary{{entry("Cuber", {"кубер"}), entry("Tree", {"ЕЛКА"})}});
  ASSERT_EQ(claimed.entries.size(), 4u);
  // "Кубер" has left because the overlay's Cuber claims it; "кубер нетис" is a different form and
  // stays.
  EXPECT_EQ(claimed.entries[0].aliases, (std::vector<std::string>{"кубернетис", "кубер нетис"}));
  EXPECT_TRUE(claimed.entries[1].aliases.empty());
  // The entry Ёлка is still in the list, but the word now belongs to Tree: an alias listed in the
  // overlay wins over another entry's own spelling.
  EXPECT_EQ(claimed.apply("кубер, кубер нетис, ёлка"), "Cuber, Kubernetes, Tree");
  const Vocabulary inherited = Vocabulary{{entry("Kubernetes", {"кубернетис", "кубер"})}}.merging(
      Vocabulary{{entry("kubernetes", {"кубик"}), entry("Cuber", {"кубер"})}});
  EXPECT_EQ(inherited.entries[0].aliases, (std::vector<std::string>{"кубик", "кубернетис"}))
      << "an alias another overlay entry lists is not inherited";

  // A later overlay entry with the same written form merges into the appended one.
  const Vocabulary twice = Vocabulary{}.merging(Vocabulary{{entry("Go", {"го"}), entry("GO", {"гоу"})}});
  ASSERT_EQ(twice.entries.size(), 1u);
  // The later spelling wins and its aliases come first, the same rule as between overlay and
  // receiver.
  EXPECT_EQ(twice.entries[0].canonical, "GO");
  EXPECT_EQ(twice.entries[0].aliases, (std::vector<std::string>{"гоу", "го"}));
}

TEST(VocabularyTest, TermsAndIsTerm) {
  Vocabulary v{{entry("Swift"), entry("Swift"), entry("Straße")}};
  // Terms are returned as they stand, duplicates included. isTerm ignores case but not outer
  // spaces, so it is stricter than the normalised comparison used for aliases.
  EXPECT_EQ(v.terms(), (std::vector<std::string>{"Swift", "Swift", "Straße"}));
  EXPECT_TRUE(v.isTerm("SWIFT"));
  EXPECT_FALSE(v.isTerm(" swift"));
  EXPECT_TRUE(v.isTerm("straße"));
}

TEST(VocabularyTest, JsonForm) {
  const Uuid id = *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
  Vocabulary v{{{id, "GitHub", {"гитхаб"}}}};
  const nlohmann::json j = v;
  // The text is fixed exactly: nlohmann::json sorts object keys by name, and the id, parsed here
  // from lower case, is written in upper case.
  EXPECT_EQ(j.dump(), R"({"entries":[{"aliases":["гитхаб"],"canonical":"GitHub","id":"0F8FAD5B-D9CB-469F-A165-70867728950E"}]})");
  EXPECT_EQ(j.get<Vocabulary>(), v);

  const auto noId = nlohmann::json::parse(R"({"entries":[{"canonical":"A","aliases":null,"extra":1}]})");
  // Read twice from one document: a missing id is filled with a new random one at each conversion,
  // so two reads of the same text do not compare equal.
  const Vocabulary a = noId.get<Vocabulary>();
  const Vocabulary b = noId.get<Vocabulary>();
  EXPECT_NE(a.entries[0].id, b.entries[0].id);
  EXPECT_TRUE(a.entries[0].aliases.empty());
  EXPECT_TRUE(nlohmann::json::parse(R"({"entries":[{"canonical":"A"}]})").get<Vocabulary>().entries[0].aliases.empty());

  // No canonical, a canonical of the wrong type, an id that does not parse, and no entries key. An
  // absent id is accepted, but a malformed one is an error. This conversion fails as a whole;
  // passing over a single bad entry is left to the store.
  for (const char* bad : {R"({"entries":[{"aliases":[]}]})", R"({"entries":[{"canonical":5}]})",
                          R"({"entries":[{"canonical":"A","id":"nope"}]})", R"({})"}) {
    EXPECT_THROW(nlohmann::json::parse(bad).get<Vocabulary>(), nlohmann::json::exception) << bad;
  }
}

TEST(VocabularyTest, ChangesCompareAndHashByCaseAndPayload) {
  const Uuid id = Uuid::random();
  const auto a = VocabularyLearnChange::addedAlias(id, "x");
  EXPECT_EQ(a, VocabularyLearnChange::addedAlias(id, "x"));
  EXPECT_NE(a, VocabularyLearnChange::addedAlias(id, "X"));
  EXPECT_NE(a, VocabularyLearnChange::createdEntry(id));
  // Aliases taken from other entries are part of a change's identity, so two changes with the same
  // main part differ when one of them also removed something.
  VocabularyLearnChange withRemoval = a;
  withRemoval.removed.push_back({Uuid::random(), "y", 0});
  EXPECT_NE(a, withRemoval);
  EXPECT_NE(VocabularyLearnChange::removedAlias(id, "x", 0), VocabularyLearnChange::removedAlias(id, "x", 1));
  std::unordered_set<VocabularyLearnChange> set{a, VocabularyLearnChange::createdEntry(id), a, withRemoval};
  // Four values go in, one of them twice, so 3 remain. This needs the hash to agree with equality
  // for the repeated value.
  EXPECT_EQ(set.size(), 3u);
}

TEST(UuidTest, RandomVersionFourAndTextForm) {
  const Uuid id = Uuid::random();
  const std::string text = id.toString();
  // Stops the test here if the length is wrong, since the next line indexes into the text. The
  // groups have 8, 4, 4, 4 and 12 digits with hyphens between them, which puts the version digit
  // at index 14.
  ASSERT_EQ(text.size(), 36u);
  EXPECT_EQ(text[14], '4');
  EXPECT_EQ(Uuid::parse(text), id);
  EXPECT_EQ(Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e")->toString(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
  // One digit short, and in the next line another character in place of the first hyphen: parse
  // wants the exact layout, though it accepts lower case.
  EXPECT_FALSE(Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950"));
  EXPECT_FALSE(Uuid::parse("0f8fad5bxd9cb-469f-a165-70867728950e"));
  EXPECT_NE(Uuid::random(), Uuid::random());
}

}  // namespace
}  // namespace tovik
