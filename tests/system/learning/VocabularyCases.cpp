// The vocabulary cases: values, the store on a temporary folder, and learning end to end (the
// detector, the watcher's filter and the commit tracker, then the store).
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "core/text/CorrectionCommitTracker.h"
#include "core/text/RuleCleaner.h"
#include "core/text/VocabularyStore.h"
#include "system/correction/CorrectionFilter.h"
#include "system/correction/CorrectionWatcher.h"
#include "tests/support/TempFolder.h"
#include "tests/system/learning/LearningCases.h"

namespace tovik::testing::learning {

namespace {

const std::vector<std::string> kLanguages = {"ru", "en"};

// Builds a new RuleCleaner for the call, so the text is cleaned with the list exactly as it stands
// at that moment. A clean op before a learn and one after it can therefore give different results
// for the same text.
std::string cleaned(const Vocabulary& vocabulary, const std::string& text) {
  return RuleCleaner(vocabulary).cleanSync(text, kLanguages);
}

// Builds the list in the order of the case's entries. An entry without "canonical" throws through
// at(), while one without "aliases" gets an empty list. The ids are random and differ from run to
// run, so results must not depend on them.
Vocabulary userList(const Json& entries) {
  Vocabulary list;
  for (const Json& e : entries) {
    list.entries.push_back({Uuid::random(), e.at("canonical").get<std::string>(),
                            e.value("aliases", std::vector<std::string>{})});
  }
  return list;
}

// Gathers the call operators of several lambdas into one object, so std::visit picks the lambda by
// the type of the alternative. An alternative that no lambda accepts is a compile error, so a new
// kind of change cannot slip through changeJson unnoticed.
template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// An empty change becomes JSON null, which tells "nothing learned" apart from the three kinds of
// change. The lambdas name Json as their return type because a braced list has no type to deduce,
// and std::visit needs the same return type from each of them.
Json changeJson(const std::optional<VocabularyLearnChange>& change) {
  if (!change) return nullptr;
  return std::visit(Overloaded{[](const VocabularyLearnChange::AddedAlias& c) -> Json {
                                 return {{"type", "addedAlias"}, {"alias", c.alias}};
                               },
                               [](const VocabularyLearnChange::CreatedEntry&) -> Json {
                                 return {{"type", "createdEntry"}};
                               },
                               [](const VocabularyLearnChange::RemovedAlias& c) -> Json {
                                 return {{"type", "removedAlias"}, {"alias", c.alias}};
                               }},
                    change->change);
}

// Keeps the order of the entries and leaves out their ids, which userList draws at random, so the
// output can be compared with a fixed expectation.
Json entriesJson(const Vocabulary& vocabulary) {
  Json out = Json::array();
  for (const VocabularyEntry& e : vocabulary.entries) out.push_back({{"canonical", e.canonical}, {"aliases", e.aliases}});
  return out;
}

// What the ops of one case work on: a vocabulary value, or a store.
class Subject {
 public:
  virtual ~Subject() = default;
  // Returned by value: the list the ops clean and apply with. For a store this is its effective
  // vocabulary, which may differ from what user() gives; for a plain value the two are the same
  // list.
  virtual Vocabulary inForce() const = 0;
  virtual const Vocabulary& user() const = 0;
  virtual void mergeIntoGlossary() = 0;
  virtual std::optional<VocabularyLearnChange> learn(const std::string& alias, const std::string& canonical) = 0;
  virtual void unlearn(const VocabularyLearnChange& change) = 0;
  virtual void save() = 0;
};

class ValueSubject final : public Subject {
 public:
  explicit ValueSubject(Vocabulary v) : v_(std::move(v)) {}
  Vocabulary inForce() const override { return v_; }
  const Vocabulary& user() const override { return v_; }
  // The glossary is the base and the case's list is merged into it. The result replaces v_, so
  // from here on user() shows the merged list too, and later learn and unlearn ops work on it.
  void mergeIntoGlossary() override { v_ = Vocabulary::defaultDeveloperGlossary().merging(v_); }
  std::optional<VocabularyLearnChange> learn(const std::string& alias, const std::string& canonical) override {
    return v_.learn(alias, canonical);
  }
  void unlearn(const VocabularyLearnChange& change) override { v_.unlearn(change); }
  void save() override { throw std::runtime_error("save is a store op"); }

 private:
  Vocabulary v_;
};

// Passes the ops on to a store it does not own, so the store must outlive it. Merging has no
// counterpart here and throws, just as save does for a plain value.
class StoreSubject final : public Subject {
 public:
  explicit StoreSubject(VocabularyStore& store) : store_(store) {}
  Vocabulary inForce() const override { return store_.effectiveVocabulary(); }
  const Vocabulary& user() const override { return store_.userVocabulary(); }
  void mergeIntoGlossary() override { throw std::runtime_error("mergeInto is a vocabulary op"); }
  std::optional<VocabularyLearnChange> learn(const std::string& alias, const std::string& canonical) override {
    return store_.learn(alias, canonical);
  }
  void unlearn(const VocabularyLearnChange& change) override { store_.unlearn(change); }
  void save() override { store_.save(); }

 private:
  VocabularyStore& store_;
};

// Runs the ops in order on one subject, so each op sees what the earlier ones did. There is one
// result per op, and changes grows in step with the results. An unlearn op therefore names the
// position of the op it undoes, not the number of the learn: in clean, learn, unlearn the learn is
// change 1. An unknown op throws and ends the case.
Json runOps(Subject& subject, const Json& ops) {
  Json results = Json::array();
  std::vector<std::optional<VocabularyLearnChange>> changes;
  for (const Json& op : ops) {
    const std::string name = op.at("op").get<std::string>();
    // Stays as the result of the ops that have nothing to report: mergeInto, unlearn and save.
    Json result = "done";
    std::optional<VocabularyLearnChange> change;
    if (name == "mergeInto") {
      // The glossary is the one base a subject can merge into, so an op that does not ask for it
      // is refused instead of being given the wrong base.
      if (!op.value("baseGlossary", false)) throw std::runtime_error("mergeInto without the glossary");
      subject.mergeIntoGlossary();
    } else if (name == "clean") {
      result = cleaned(subject.inForce(), op.at("text").get<std::string>());
    } else if (name == "apply") {
      result = subject.inForce().apply(op.at("text").get<std::string>());
    } else if (name == "learn") {
      change = subject.learn(op.at("alias").get<std::string>(), op.at("canonical").get<std::string>());
      result = changeJson(change);
    } else if (name == "unlearn") {
      // The current op's own change is not pushed yet, so an index that points to this op or a
      // later one throws out_of_range. The reference stays good because changes does not grow
      // until the end of the pass.
      const std::optional<VocabularyLearnChange>& undone = changes.at(op.at("change").get<std::size_t>());
      if (!undone) throw std::runtime_error("unlearn of a learn op that changed nothing");
      subject.unlearn(*undone);
    } else if (name == "knows") {
      result = subject.inForce().knowsCorrection(op.at("old").get<std::string>(), op.at("new").get<std::string>());
    } else if (name == "knowsUser") {
      result = subject.user().knowsCorrection(op.at("old").get<std::string>(), op.at("new").get<std::string>());
    } else if (name == "save") {
      subject.save();
    } else {
      throw std::runtime_error("unknown op " + name);
    }
    // Pushed for each op, empty when it was no learn or the learn changed nothing. Without the
    // empty ones the positions used by unlearn would shift.
    changes.push_back(change);
    results.push_back(std::move(result));
  }
  return results;
}

// A folder holding the case's file, and stores opened on it.
struct StoreFolder {
  // Writes the text as given, without parsing it, so a case can hold any file content. The members
  // are built before this body runs, and open() can only be called after it, so a store finds the
  // file in place.
  explicit StoreFolder(const Json& input) {
    if (input.contains("file")) testing::writeText(folder / VocabularyStore::fileName, input.at("file").get<std::string>());
  }
  // Each call makes a separate store on the same folder and clock, which is how a case reads back
  // what another store left there.
  VocabularyStore open() { return VocabularyStore(folder.path(), Vocabulary::defaultDeveloperGlossary(), clock); }

  ManualExecutor executor;
  // Built from the executor, so it must stay declared after it.
  VirtualClock clock{executor};
  TempFolder folder;
};

}  // namespace

// Runs the ops on a plain list without a folder or a clock. The start list may be missing, which
// means an empty one.
Json runVocabularyCase(const Json& input) {
  if (input.value("glossary", false)) throw std::runtime_error("a vocabulary case takes the glossary by mergeInto");
  ValueSubject subject(userList(input.value("start", Json::array())));
  return {{"results", runOps(subject, input.at("ops"))}};
}

// Opens a store on the case's folder, runs the ops on it and, when asked, opens a second store
// there to see what was kept.
Json runStoreCase(const Json& input) {
  StoreFolder folder(input);
  VocabularyStore store = folder.open();
  StoreSubject subject(store);
  Json results = {{"results", runOps(subject, input.at("ops"))}};
  if (input.value("reload", false)) {
    // Loaded again: the same list, and every text of the case cleaned as it now stands.
    VocabularyStore reloaded = folder.open();
    Json clean = Json::object();
    // The keys are positions among the ops, written as text: for learn, clean the only key is "1".
    // That lets a reloaded result be matched with the result of the same op in the first run.
    for (std::size_t i = 0; i < input.at("ops").size(); ++i) {
      const Json& op = input.at("ops")[i];
      if (op.at("op") == "clean") clean[std::to_string(i)] = cleaned(reloaded.effectiveVocabulary(), op.at("text").get<std::string>());
    }
    // The comparison takes the first store's list as it is in memory after the last op, so it also
    // tells whether that list reached the folder.
    results["reloaded"] = {{"entries", entriesJson(reloaded.userVocabulary())},
                           {"sameAsSaved", reloaded.userVocabulary() == store.userVocabulary()},
                           {"clean", std::move(clean)}};
  }
  return results;
}

// Plays a recorded sequence of field readings, key presses and returns against an inserted text,
// then learns the first fix that is committed. The times come from the events themselves, so
// nothing here waits.
Json runLearnflowCase(const Json& input) {
  StoreFolder folder(input);
  VocabularyStore store = folder.open();
  // The glossary switch and the user's list must be set before the inserted text is worked out,
  // because a dictated text is cleaned with the vocabulary they produce.
  store.setIncludesDefaultGlossary(input.value("glossary", false));
  store.setUserVocabulary(userList(input.value("vocab", Json::array())));
  const std::string inserted = input.contains("inserted") ? input.at("inserted").get<std::string>()
                                                          : cleaned(store.effectiveVocabulary(), input.at("dictated").get<std::string>());
  std::optional<CorrectionDetector> detector = CorrectionDetector::make(inserted);
  if (!detector) throw std::runtime_error("the inserted text has no words");

  // As the backend screens a fix: one the user's list already makes is no candidate. The
  // program's dictionary is absent here: every word counts as known.
  const CorrectionFilter::KnownPair knownPair = [&](const std::string& oldText, const std::string& newText) {
    // Reads the store's own user list, not the effective one, so a pair that only the glossary
    // covers is not reported as known here.
    return store.userVocabulary().knowsCorrection(oldText, newText);
  };
  CorrectionFilter filter(knownPair, {});
  const CorrectionWatcher::Timing timing = CorrectionWatcher::Timing::standard();
  CorrectionCommitTracker tracker(timing.settle, timing.confirmDelay, timing.keyEcho);
  Json steps = Json::array();
  std::optional<CorrectionCandidate> committed;
  for (const Json& event : input.at("events")) {
    Json step = Json::object();
    std::optional<CorrectionCommitTracker::Decision> decision;
    if (event.contains("field")) {
      std::string text = event.at("field").get<std::string>();
      // A reading can name the inserted text as "{ins}", so a case need not repeat what cleaning
      // made of the dictated text.
      if (text == "{ins}") text = inserted;
      // The first reading captures the baseline; the steps are the events after it.
      if (!detector->hasBaseline()) {
        if (!detector->captureBaseline(text)) throw std::runtime_error("no baseline in the first reading");
        // Leaves no step behind, so steps run one short of the events: field, key, field gives two
        // steps.
        continue;
      } else {
        const CorrectionObservation seen = detector->observe(text);
        // Taken from the raw observation, before the filter, so the step shows the answer for a
        // candidate even if the filter then holds it back.
        if (seen.candidate) step["knownPair"] = knownPair(seen.candidate->oldText, seen.candidate->newText);
        // The tracker sees the filtered observation, never the raw one. The filter is told that
        // the reading is handled only after the tracker has had it.
        decision = tracker.observe(filter.filter(seen).observation, event.at("t").get<double>());
        filter.readingHandled();
      }
    } else if (event.contains("key")) {
      tracker.keyDown(event.at("key").get<double>());
    } else if (event.contains("ret")) {
      filter.returnPressed();
      decision = tracker.returnPressed(event.at("ret").get<double>());
    } else {
      throw std::runtime_error("unknown event " + event.dump());
    }
    // Only the first commit counts. The loop still plays the remaining events, but a later commit
    // is neither shown in a step nor learned.
    if (decision && decision->kind == CorrectionCommitTracker::Decision::Kind::commit && !committed) {
      committed = decision->candidate;
      step["committed"] = committed->oldText + "->" + committed->newText;
    }
    steps.push_back(std::move(step));
  }
  Json learned = nullptr;
  // Learned after the last event, with the old text as the alias and the new text as the canonical
  // form. The "after" texts are then cleaned with the updated vocabulary, which shows whether the
  // fix now happens by itself.
  if (committed) learned = changeJson(store.learn(committed->oldText, committed->newText));
  Json after = Json::array();
  for (const Json& text : input.value("after", Json::array())) after.push_back(cleaned(store.effectiveVocabulary(), text.get<std::string>()));
  return {{"inserted", inserted}, {"steps", std::move(steps)}, {"learned", learned}, {"after", std::move(after)}};
}

}  // namespace tovik::testing::learning
