// Learning the user's fixes through the real backend in virtual time: when a watch starts
// after a delivery, which fixes are learned, the learned-word notice with its countdown and
// undo, what undoing remembers, and a vocabulary file that cannot be written.
#include <fstream>
#include <sstream>

#include "app/backend/DictationVocabulary.h"
#include "tests/app/backend/RealBackendFixture.h"

namespace tovik::app::testing {
namespace {

using Kind = DictationState::Kind;

// The same sentence in three stages: as heard, as the cleaner delivers it with a capital and a
// full stop, and as the user leaves it. Only the word «гитею» differs between the last two, so the
// pair to learn is «гитею» and Gitea.
const std::string kSaid = "я запустил гитею";
const std::string kDelivered = "Я запустил гитею.";
const std::string kFixed = "Я запустил Gitea.";
// The notice travels as an error state of the dictation, so the tests compare the state with an
// error holding this text.
const std::string kLearnedNotice = "Gitea добавлено в словарь";

// The recogniser hears `said` next time.
void willHear(BackendWorld& w, const std::string& said = kSaid) {
  // The last transcriber is the one of the latest launch, so a launch must come first. Steps queue
  // up: a step added earlier is used by an earlier recording.
  w.transcribers.back()->script.then(Step<Transcription>::value({said, "ru", 0, {}}));
}

// One held dictation, until it was delivered (the controller is idle again).
void dictate(BackendWorld& w, const std::string& said = kSaid) {
  willHear(w, said);
  // The list of pasted texts only grows, so the wait compares with its length before the key
  // press; otherwise an earlier delivery would end it at once. Idle is required as well, because
  // the text can arrive before the controller has finished.
  const std::size_t before = w.pasted.size();
  w.hold(1);
  // A failed assertion leaves only this helper, and the calling test goes on with its next line.
  ASSERT_TRUE(w.runUntil([&] { return w.pasted.size() > before && w.state() == Kind::idle; }))
      << ::testing::PrintToString(w.lines);
}

// The editor's field shows what was delivered; once the watch has found it, the user types
// the fix and presses Return.
void fixByHand(BackendWorld& w, const std::string& delivered = kDelivered, const std::string& fixed = kFixed) {
  w.reader->shown = FocusedText::of(delivered);
  // The watch needs the delivered text as its baseline before the field changes, because the fix
  // is found by comparing with it. Changing the field sooner would hide the edit.
  ASSERT_TRUE(w.runUntil([&] { return w.backend->correctionWatcher().hasBaseline(); }, 3))
      << ::testing::PrintToString(w.lines);
  w.reader->shown = FocusedText::of(fixed);
  w.clock.advance(0.5);
  w.backend->correctionWatcher().returnKeyPressed();
  // The result is dropped on purpose of the callers: the watch gets up to 1 s to end, and whether
  // something was learned is for each test to check.
  w.runUntil([&] { return !w.backend->correctionWatcher().isWatching(); }, 1);
}

// A dictation fixed by hand.
void dictateAndFix(BackendWorld& w, const std::string& delivered = kDelivered, const std::string& fixed = kFixed) {
  // The field is filled before the dictation because the watch may read it as soon as the text is
  // delivered, and the reader starts out unavailable.
  w.reader->shown = FocusedText::of(delivered);
  dictate(w);
  fixByHand(w, delivered, fixed);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The notice of the word just learned, with its undo.
LearnedWord learnedNow(BackendWorld& w) {
  const std::optional<HUDNoticeAction> action = w.model->hudNoticeAction.get();
  // A function that returns a value cannot use a fatal assertion. A missing notice is recorded as
  // a failure here, and the empty candidate returned keeps the caller from reading an absent
  // value.
  EXPECT_TRUE(action.has_value());
  return action ? action->undoLearnedWord : LearnedWord{CorrectionCandidate("", "", false), {}};
}

TEST(RealBackendLearning, AWatchStartsOnlyWhenEveryConditionHolds) {
  struct Case {
    const char* name;
    std::function<void(BackendWorld&)> before;  // before the key is pressed
    std::function<void(BackendWorld&)> during;  // after the release, before the delivery
    bool watches;
  };
  // The first row is the control. Each other row changes one thing, either before the key press or
  // between release and delivery, and that alone must keep the watch from starting.
  const Case cases[] = {
      {"every condition holds", {}, {}, true},
      {"the state is gone", {}, [](BackendWorld& w) { w.model.reset(); }, false},
      {"corrections are not suggested",
       [](BackendWorld& w) { w.model->settings.edit([](AppSettings& s) { s.suggestCorrections = false; }); }, {},
       false},
      {"the text was left on the clipboard", [](BackendWorld& w) { w.targetTakesPaste = false; }, {}, false},
      {"another recording started since",
       [](BackendWorld& w) {
         // This step is queued ahead of the usual one, so the first recording gets it. Its
         // recognition takes 3 s, and the second key press comes 0.5 s after the release, well
         // before the first text is ready.
         w.transcribers.back()->script.then(Step<Transcription>::value({kSaid, "ru", 0, {}}, 3));
       },
       [](BackendWorld& w) {
         w.clock.advance(0.5);
         w.key(true);
       },
       false},
      {"no application was in front", [](BackendWorld& w) { w.front.reset(); }, {}, false},
      {"the record names another application",
       [](BackendWorld& w) {
         // The backend's own handler is kept and called with a changed copy of the record. The
         // editor is still in front, so only the name in the record disagrees.
         auto deliver = w.controller().onResult;
         w.controller().onResult = [deliver](const DictationRecord& record) {
           DictationRecord elsewhere = record;
           elsewhere.targetAppBundleID = "Browser";
           deliver(elsewhere);
         };
       },
       {}, false},
      {"the target is this program", [](BackendWorld& w) { w.front = FrontmostApp{"Tovik", "tovik", kOwnPid}; }, {},
       false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    BackendWorld w;
    w.launchOverTheEditor();
    // The field shows the right text in every case, so a watch that does not start cannot be put
    // down to an unreadable field.
    w.reader->shown = FocusedText::of(kDelivered);
    if (test.before) test.before(w);
    willHear(w);
    {
      // While this object lives the cleaner's worker is blocked and the delivery cannot overtake
      // the step. Leaving the block releases the worker, so the block must end before the run
      // below.
      const TextWorkerHeld held;  // the delivery waits for the step between
      w.hold(1);
      if (test.during) test.during(w);
    }
    // The condition is never true, so the full 5 s pass. That covers the 3 s recognition, and it
    // suits the cases where nothing is pasted and there is no event to wait for.
    w.runUntil([] { return false; }, 5);  // the delivery, whichever way it goes
    EXPECT_EQ(w.backend->correctionWatcher().isWatching(), test.watches) << ::testing::PrintToString(w.lines);
  }
}

class RealBackendLearningTest : public BackendTest {
 protected:
  void launch(const std::function<void(AppSettings&)>& edit = {}) {
    world.launch(edit);
    // The lines of the launch are dropped, so the counts in a test cover only what it does itself.
    world.takeLines();
  }
  std::filesystem::path vocabularyFile() { return world.backend->vocabularyStore().fileURL(); }
};

TEST_F(RealBackendLearningTest, AFixIsLearnedIntoTheRowsTheFileAndTheCleanerWithAnEightSecondNotice) {
  launch();
  dictateAndFix(world);
  EXPECT_EQ(world.count("I Correction: added"), 1u) << ::testing::PrintToString(world.lines);
  EXPECT_EQ(world.model->dictationState.get(), DictationState::error(kLearnedNotice));
  const LearnedWord learned = learnedNow(world);
  EXPECT_EQ(learned.candidate.oldText, "гитею");
  EXPECT_EQ(learned.candidate.newText, "Gitea");
  // Fatal, because the next line reads through the optional.
  ASSERT_TRUE(world.model->hudNoticeCountdown.get());
  EXPECT_DOUBLE_EQ(world.model->hudNoticeCountdown.get()->duration, 8);

  const auto& rows = world.model->vocabulary.get();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].canonical, "Gitea");
  EXPECT_EQ(rows[0].spokenForms, std::vector<std::string>{"гитею"});
  EXPECT_NE(fileText(vocabularyFile()).find("Gitea"), std::string::npos);

  // The two steps stand on either side of the 8 s: after 7.8 s the notice is still there, after
  // 8.1 s it is gone together with its undo. The 0.2 s of slack cover the virtual time the helper
  // spends after the notice appears.
  world.clock.advance(7.8);
  EXPECT_EQ(world.model->dictationState.get(), DictationState::error(kLearnedNotice));
  world.clock.advance(0.3);
  EXPECT_EQ(world.model->dictationState.get(), DictationState::idle());
  EXPECT_FALSE(world.model->hudNoticeAction.get());

  // The same words are heard again, and this time the cleaner itself has to write Gitea. That
  // shows it was rebuilt with the new entry and does not work from the old vocabulary.
  dictate(world);
  EXPECT_EQ(world.pasted.back(), kFixed) << "the cleaner writes the learned spelling";
}

TEST_F(RealBackendLearningTest, HoveringFreezesTheCountdownAndLeavingResumesWhatWasLeft) {
  launch();
  dictateAndFix(world);
  ASSERT_EQ(world.model->dictationState.get(), DictationState::error(kLearnedNotice));
  // After 3 of the 8 seconds 5 are left. The 30 s of hovering would outlast the whole notice if
  // the countdown kept running. Once the pointer leaves, 4.8 s must not close the notice and 5.1 s
  // must, so it neither starts again from 8 nor ends at once.
  world.clock.advance(3);
  world.model->hudNoticeHovered.set(true);
  world.clock.advance(30);
  EXPECT_EQ(world.model->dictationState.get(), DictationState::error(kLearnedNotice)) << "kept while hovered";
  ASSERT_TRUE(world.model->hudNoticeAction.get()) << "with its undo";
  world.model->hudNoticeHovered.set(false);
  world.clock.advance(4.8);
  EXPECT_EQ(world.model->dictationState.get(), DictationState::error(kLearnedNotice)) << "5 s were left";
  world.clock.advance(0.3);
  EXPECT_EQ(world.model->dictationState.get(), DictationState::idle());
}

TEST_F(RealBackendLearningTest, UndoClosesTheNoticeAndRestoresTheFileTheRowsAndTheCleaner) {
  launch();
  // Read before anything is learned. It is empty when there is no file yet, and then the test can
  // only check that the word is gone, not that the old text is back.
  const std::string before = fileText(vocabularyFile());
  dictateAndFix(world);
  ASSERT_TRUE(world.model->hudNoticeAction.get());
  // Emptied so that the undo has to account for every line that follows, and exactly one is
  // expected.
  world.takeLines();

  world.model->performHUDNoticeAction();
  EXPECT_EQ(world.model->dictationState.get(), DictationState::idle()) << "the notice closes";
  EXPECT_FALSE(world.model->hudNoticeAction.get());
  EXPECT_EQ(world.takeLines(), std::vector<std::string>{"I Correction: undone"});
  EXPECT_TRUE(world.model->vocabulary.get().empty());
  EXPECT_TRUE(world.backend->vocabularyStore().userVocabulary().entries.empty());
  EXPECT_EQ(fileText(vocabularyFile()).find("Gitea"), std::string::npos) << fileText(vocabularyFile());
  if (!before.empty()) {
    EXPECT_EQ(fileText(vocabularyFile()), before);
  }

  // Undoing has to reach the cleaner too: the sentence comes out with «гитею» again, as before the
  // fix.
  dictate(world);
  EXPECT_EQ(world.pasted.back(), kDelivered) << "the cleaner no longer knows the word";
}

TEST_F(RealBackendLearningTest, AnUndoneFixIsNotLearnedAgainUntilANewBackend) {
  launch();
  dictateAndFix(world);
  world.model->performHUDNoticeAction();
  ASSERT_TRUE(world.logged("I Correction: undone"));

  dictateAndFix(world);
  // The lines are not taken in between, so the count runs through the whole test. One means that
  // the second fix added nothing.
  EXPECT_EQ(world.count("I Correction: added"), 1u) << "not learned a second time";
  EXPECT_TRUE(world.model->vocabulary.get().empty());

  // Launches through the world and not through the fixture's helper, which would drop the lines.
  // The total can then rise from 1 to 2 across the restart.
  world.launch();  // the program started again on the same folders
  dictateAndFix(world);
  EXPECT_EQ(world.count("I Correction: added"), 2u) << "the undone fixes are forgotten at a restart";
  EXPECT_EQ(world.model->vocabulary.get().size(), 1u);
}

TEST_F(RealBackendLearningTest, TheFiftyFirstUndoneFixPushesTheOldestOut) {
  // The memory of undone fixes holds 50. With 50 of them the fix numbered 0 is still remembered
  // and nothing is learned; the 51st pushes it out, and the same fix by hand is learned once.
  for (const int undone : {50, 51}) {
    SCOPED_TRACE(undone);
    BackendWorld w;
    w.installModel(ModelCatalog::defaultModelID);
    w.front = FrontmostApp{"Editor", "editor", kEditorPid};
    w.launch();
    // The fix the user makes below is the oldest undone one.
    for (int n = 0; n < undone; ++n) {
      // The other pairs are all different, so each takes a place of its own and none renews the
      // oldest.
      const CorrectionCandidate fix = n == 0 ? CorrectionCandidate("гитею", "Gitea", false)
                                             : CorrectionCandidate("слово" + std::to_string(n), "Word" + std::to_string(n), false);
      // Learning straight through the store skips the dictation and the watch. The undo still goes
      // through the backend, since that is where an undone fix is remembered.
      const std::optional<VocabularyLearnChange> change = w.backend->vocabularyStore().learn(fix.oldText, fix.newText);
      ASSERT_TRUE(change);
      w.backend->performHUDNoticeAction(HUDNoticeAction::undo(LearnedWord{fix, *change}));
    }
    ASSERT_EQ(w.count("I Correction: undone"), static_cast<std::size_t>(undone));
    dictateAndFix(w);
    EXPECT_EQ(w.count("I Correction: added"), undone == 51 ? 1u : 0u);
  }
}

// A world with cleanup off, so that the text arrives as heard and the vocabulary's own entries
// meet the fix, and the user's list `vocabulary`.
void launchHeard(BackendWorld& w, const std::vector<std::pair<std::string, std::vector<std::string>>>& vocabulary) {
  w.installModel(ModelCatalog::defaultModelID);
  w.front = FrontmostApp{"Editor", "editor", kEditorPid};
  w.launch([](AppSettings& settings) { settings.cleanupEnabled = false; });
  // The entries are added after the launch because the model exists only from then on. Their order
  // in the list becomes the order of the rows.
  for (const auto& [canonical, forms] : vocabulary) w.model->addVocabulary(canonical, forms);
}

// With cleanup off there is no capital and no full stop, so the field has to show the sentence
// exactly as it was heard.
const std::string kHeard = "я запустил гитею";
const std::string kHeardFixed = "я запустил Gitea";

TEST_F(RealBackendLearningTest, AKnownFixShowsNoNoticeAndWritesNoLine) {
  BackendWorld w;
  launchHeard(w, {{"Gitea", {"гитею"}}});
  const std::vector<VocabularyRow> rows = w.model->vocabulary.get();
  // Every state is collected from here on, so a notice that appeared and closed again would be
  // caught too. A look at the final state alone would miss it.
  std::vector<DictationState> shown;
  const Subscription watch =
      w.model->dictationState.subscribe([&](const DictationState& state) { shown.push_back(state); });

  dictateAndFix(w, kHeard, kHeardFixed);
  EXPECT_FALSE(w.loggedWith("Correction: added"));
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const DictationState& s) { return s.kind() == Kind::error; }), 0);
  EXPECT_EQ(w.model->vocabulary.get(), rows);
}

// The user's latest fix wins over the entry that wrote the word from the spoken form: that
// entry gives the form up, every row keeps its place, and the notice's undo gives it back.
TEST_F(RealBackendLearningTest, AFixOfAWordAnotherEntryWritesTakesTheSpokenFormFromIt) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::vector<std::string>>> vocabulary;
    std::vector<std::vector<std::string>> spokenForms;  // of each row after learning
  };
  // In the first case both rows exist, so Gitty ends with no forms and no row is added. In the
  // second, Gitty keeps «гити», and a new row for Gitea with «гитею» follows it.
  const Case cases[] = {
      {"the entry of the fix lists the word after another entry", {{"Gitty", {"гитею"}}, {"Gitea", {"гитею"}}},
       {{}, {"гитею"}}},
      {"another entry alone lists the word", {{"Gitty", {"гити", "гитею"}}}, {{"гити"}, {"гитею"}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    BackendWorld w;
    launchHeard(w, test.vocabulary);
    const std::vector<VocabularyRow> rows = w.model->vocabulary.get();

    dictateAndFix(w, kHeard, kHeardFixed);
    EXPECT_EQ(w.count("I Correction: added"), 1u) << ::testing::PrintToString(w.lines);
    EXPECT_EQ(w.model->dictationState.get(), DictationState::error(kLearnedNotice));
    const std::vector<VocabularyRow> learned = w.model->vocabulary.get();
    ASSERT_EQ(learned.size(), test.spokenForms.size());
    for (std::size_t i = 0; i < learned.size(); ++i) {
      // A row added by learning has no earlier row to compare with, so only the rows that were
      // there before must keep their ids.
      if (i < rows.size()) {
        EXPECT_EQ(learned[i].id, rows[i].id) << "row " << i << " in its place";
      }
      EXPECT_EQ(learned[i].spokenForms, test.spokenForms[i]) << "row " << i;
    }
    // Asks the vocabulary directly, since cleanup is off in this world and a dictation would not
    // show the result.
    EXPECT_EQ(w.backend->vocabularyStore().effectiveVocabulary().apply("гитею"), "Gitea");

    // One undo has to reverse both halves of the change: the form goes back to Gitty, and a row
    // that learning added disappears.
    w.model->performHUDNoticeAction();
    EXPECT_EQ(w.model->vocabulary.get(), rows);
  }
}

// A fix learned into an entry that stands before another one listing the same spoken form
// leaves that form as it was written: «гитею» keeps its writing.
TEST_F(RealBackendLearningTest, LearningKeepsTheRowsOrderAndTheWordsOtherRowsWrite) {
  launch();
  // Both rows list «гитею», and Gitea stands first, so its writing is the one in force. Learning
  // «гиту» into Gitea must not move that row behind Gitty, or «гитею» would change its spelling.
  world.model->addVocabulary("Gitea", {"гитею"});
  world.model->addVocabulary("Gitty", {"гити", "гитею"});
  const std::vector<VocabularyRow> rows = world.model->vocabulary.get();
  // The field is set by hand because the sentence heard here is not the default one of the
  // combined helper.
  world.reader->shown = FocusedText::of("Я запустил гиту.");
  dictate(world, "я запустил гиту");
  fixByHand(world, "Я запустил гиту.", "Я запустил Gitea.");
  ASSERT_EQ(world.count("I Correction: added"), 1u) << ::testing::PrintToString(world.lines);
  const std::vector<VocabularyRow> learned = world.model->vocabulary.get();
  ASSERT_EQ(learned.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(learned[i].id, rows[i].id) << "row " << i;
  // The new form goes behind the ones already there, in the existing row.
  EXPECT_EQ(learned[0].spokenForms, (std::vector<std::string>{"гитею", "гиту"}));
  const std::string file = fileText(vocabularyFile());
  // The file has to keep the order of the rows as well, since a later launch reads it back.
  EXPECT_LT(file.find("Gitea"), file.find("Gitty")) << file;

  dictate(world);
  EXPECT_EQ(world.pasted.back(), kFixed) << "«гитею» still written Gitea";
  dictate(world, "я запустил гиту");
  EXPECT_EQ(world.pasted.back(), kFixed);
}

TEST_F(RealBackendLearningTest, AVocabularyFileThatCannotBeWrittenStillLearnsInMemoryAndRebuildsTheCleaner) {
  // Something that is not a file at the vocabulary's name: the store can neither read nor write it.
  const std::filesystem::path file =
      TovikPaths::applicationSupport(world.dependencies().paths) / VocabularyStore::fileName;
  // Made before the launch, so the store meets it on its first read. The folder inside keeps the
  // obstacle from being an empty directory that could simply be removed.
  std::filesystem::create_directories(file / "in the way");
  launch();
  dictateAndFix(world);
  EXPECT_EQ(world.count("I Correction: added"), 1u) << ::testing::PrintToString(world.lines);
  // The entry has to be in the store's memory and in the rows shown, although saving it failed.
  EXPECT_EQ(world.backend->vocabularyStore().userVocabulary().entries.size(), 1u);
  EXPECT_EQ(world.model->vocabulary.get().size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(file)) << "left as it was";

  // A failed save must not stop the cleaner from being rebuilt: the next dictation already has the
  // learned spelling.
  dictate(world);
  EXPECT_EQ(world.pasted.back(), kFixed);
}

}  // namespace
}  // namespace tovik::app::testing
