// The real backend's construction: each piece with the backend's constants, the recogniser
// for the installed model, hooks that outlive the backend harmlessly, the focus check of a
// dictation, and the history's rows.
#include "tests/app/backend/RealBackendFixture.h"

namespace tovik::app::testing {
namespace {

// The constants are read back by two routes: the factories in BackendWorld::dependencies record
// the arguments they were called with, and the finished pieces are asked for their own options. A
// constant changed in the backend has to change here too.
TEST(RealBackendConstruction, BuildsEachPieceWithTheBackendsConstants) {
  BackendWorld world;
  world.launch();

  // An assertion, not an expectation, because the next line indexes the vector. A size of exactly
  // 1 also shows that launching makes one recorder, not a second one along the way.
  ASSERT_EQ(world.recorderConfigurations.size(), 1u);
  const AudioRecorder::Configuration& recorder = world.recorderConfigurations[0];
  EXPECT_EQ(recorder.maxDuration, 300);
  EXPECT_DOUBLE_EQ(recorder.levelUpdateInterval, 1.0 / 30);
  EXPECT_FALSE(recorder.inputDeviceID);
  EXPECT_TRUE(recorder.keepEngineWarm);

  const TextInserter::Options& inserter = world.backend->inserter().options();
  EXPECT_EQ(inserter.mode, TextInserter::Mode::paste);
  EXPECT_TRUE(inserter.restoreClipboard);
  EXPECT_FALSE(inserter.appendSpace);
  EXPECT_DOUBLE_EQ(inserter.pasteSettleDelay, 0.6);
  EXPECT_DOUBLE_EQ(inserter.typingChunkDelay, 0.004);
  // 16777216 is 16 * 1024 * 1024, so 16 MiB.
  EXPECT_EQ(inserter.maxSnapshotBytes, 16777216);

  // Sounds start off; the settings (on by default) switch them on at attach.
  ASSERT_EQ(world.cueOptions.size(), 1u);
  EXPECT_EQ(world.cueOptions[0], std::make_pair(false, 0.15f));
  EXPECT_TRUE(world.backend->sounds().isEnabled());
  // Comparing the whole list checks the count as well as the values: one reader, asked for at most
  // once during launch, with 20000 units and a timeout of 0.25.
  EXPECT_EQ(world.readerOptions, (std::vector<std::pair<std::size_t, double>>{{20000, 0.25}}));
  EXPECT_EQ(world.backend->controller().config(),
            (DictationController::Config{0.3, 0.005f, 300, 3, 4, 120, 0.5}));
  EXPECT_EQ(world.backend->historyStore().limit(), 200);
  ASSERT_NE(world.backend->pasteLastShortcut(), nullptr);
  EXPECT_EQ(world.backend->pasteLastShortcut()->combination(), GlobalShortcut::Combination::controlOptionV());
}

TEST(RealBackendConstruction, WithoutTheDesktopsHotKeysThereIsNoPasteLastShortcut) {
  BackendWorld world;
  // Cleared before launch, because dependencies() copies the member into the struct that the
  // backend is made from; a later change would not reach it.
  world.hotKeys = nullptr;
  world.launch();
  EXPECT_EQ(world.backend->pasteLastShortcut(), nullptr);
  EXPECT_TRUE(world.backend->hotkeyRunning()) << "the rest of the engine runs";
}

TEST(RealBackendConstruction, TheRecogniserIsForTheInstalledModelAndQuantisesTheOlderOneAtLoad) {
  struct Case {
    const char* name;
    std::vector<std::string> installed;
    std::string expected;
    bool quantised;
  };
  // The default model wins whenever it is installed, and is also the choice when nothing is. The
  // older one is chosen only when it stands alone, and only then does the recogniser get a
  // quantisation: with both installed the expected ID is the default's and quantizeOnLoad stays
  // empty.
  const Case cases[] = {
      {"only the 16-bit model", {ModelCatalog::legacyFP16ModelID}, ModelCatalog::legacyFP16ModelID, true},
      {"both", {ModelCatalog::defaultModelID, ModelCatalog::legacyFP16ModelID}, ModelCatalog::defaultModelID, false},
      {"only the 8-bit model", {ModelCatalog::defaultModelID}, ModelCatalog::defaultModelID, false},
      {"none", {}, ModelCatalog::defaultModelID, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    BackendWorld world;
    // The models have to be on disk before make, since the recogniser and its model ID are checked
    // straight after construction.
    for (const std::string& id : test.installed) world.installModel(id);
    // Made directly instead of through launch: no state is attached, so the choice must come from
    // construction alone.
    world.backend = RealBackend::make(world.dependencies());
    ASSERT_EQ(world.transcriberOptions.size(), 1u);
    const auto& options = world.transcriberOptions[0];
    EXPECT_EQ(options.modelID, test.expected);
    EXPECT_EQ(world.backend->transcriberModelID(), test.expected);
    if (test.quantised) {
      // Asserted first, as the next line dereferences the optional.
      ASSERT_TRUE(options.quantizeOnLoad);
      EXPECT_EQ(*options.quantizeOnLoad,
                (speech::WhisperModel::LoadTimeQuantization{speech::WhisperModel::LoadTimeQuantization::Scope::all, 64, 8}));
    } else {
      EXPECT_FALSE(options.quantizeOnLoad);
    }
  }
}

TEST(RealBackendConstruction, HooksLeftBehindByTheBackendAnswerNeutrally) {
  BackendWorld world;
  world.backend = RealBackend::make(world.dependencies());
  // A state whose own backend is none: the real one is attached by hand, so that the state
  // outlives it.
  world.model = AppViewModel::make(
      AppViewModel::Environment{.executor = world.executor, .clock = world.clock, .defaults = world.defaults,
                                .telemetry = world.telemetry, .preferredLanguages = {"ru-RU", "en-US"}},
      nullptr);
  world.model->settings.edit([](AppSettings& settings) { settings.language = DictationLanguage::ru; });
  // The language was set to Russian before this, so the context read below shows that the hook
  // takes it from the attached state.
  world.backend->attach(*world.model);
  world.front = FrontmostApp{"Editor", "editor", kEditorPid};

  // `auto` makes a copy of the hook, so it can still be called once the controller that held the
  // original is gone.
  auto context = world.backend->controller().contextProvider;
  EXPECT_EQ(context().language, DictationLanguage::ru);
  EXPECT_FALSE(context().vocabulary.empty()) << "the glossary";
  auto report = world.model->captureReport;
  EXPECT_EQ(report(), "direct 1, fallback 0, last direct");

  // The controller goes with the backend; a hook someone kept must not reach either.
  std::weak_ptr<RealBackend> gone = world.backend;
  // The state was made with a null backend, so this drops the world's own hold on it. Running the
  // executor lets queued work finish and let go of the backend too. Without the assertion that it
  // is gone, the neutral answers below could come from a backend that is still alive.
  world.backend.reset();
  world.executor.runUntilIdle();
  ASSERT_TRUE(gone.expired());
  const DictationContext neutral = context();
  // The state still lives and its settings still say Russian, so `automatic` proves that the hook
  // no longer reads through the backend.
  EXPECT_EQ(neutral.language, DictationLanguage::automatic);
  EXPECT_TRUE(neutral.languages.empty());
  EXPECT_TRUE(neutral.vocabulary.empty());
  EXPECT_FALSE(neutral.targetAppBundleID);
  EXPECT_EQ(report(), "?");
  EXPECT_FALSE(world.model->hotkeyKeyCheck()) << "the key check holds the monitor weakly";
  EXPECT_FALSE(world.model->hotkeyReport());
}

// The check made at delivery: with a target, is it still in front; without one, is nothing
// in front still.
TEST(RealBackendConstruction, TheFocusCheckComparesTheFrontAtDeliveryWithTheFrontAtTheStart) {
  const FrontmostApp editor{"Editor", "editor", kEditorPid};
  const FrontmostApp other{"Other", "other", 5151};
  struct Case {
    const char* name;
    std::optional<FrontmostApp> atStart;
    std::optional<FrontmostApp> atDelivery;
    bool inserted;
  };
  // Both sides are optional and are compared as a whole, so nothing equals nothing and counts as
  // unchanged, while a change to or from nothing counts as a moved focus.
  const Case cases[] = {
      {"nothing in front, still nothing", std::nullopt, std::nullopt, true},
      {"nothing in front, then an application", std::nullopt, other, false},
      {"the editor, still the editor", editor, editor, true},
      {"the editor, then another", editor, other, false},
      {"the editor, then nothing", editor, std::nullopt, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    BackendWorld world;
    world.installModel(ModelCatalog::defaultModelID);
    // With cleaning off, the recognised text reaches the clipboard unaltered, which lets the check
    // below compare it with the script's own words.
    world.launch([](AppSettings& settings) { settings.cleanupEnabled = false; });
    world.front = test.atStart;
    // The recognition takes one virtual second. That gap is what leaves room to change the
    // application in front after the key is released and before the text is delivered.
    world.transcribers.back()->script.then(Step<Transcription>::value({"привет мир", "ru", 0, {}}, 1));
    world.hold(1);
    // If recognition had already ended here, the change of front on the next line would come too
    // late and the case would test nothing.
    ASSERT_EQ(world.state(), DictationState::Kind::transcribing);
    world.front = test.atDelivery;
    ASSERT_TRUE(world.runUntil([&] { return world.backend->lastResult().has_value(); }));
    // The result can be there while the insertion is still under way, so a second wait lets it end
    // before the history record and the pasted text are looked at.
    ASSERT_TRUE(world.runUntil([&] { return world.state() != DictationState::Kind::inserting; }));
    // The target stays the application from the start of the dictation, even in the cases where
    // another one is in front at delivery.
    EXPECT_EQ(world.backend->targetApp(), test.atStart);
    const auto& records = world.backend->historyStore().records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].inserted, test.inserted);
    EXPECT_EQ(world.pasted.empty(), !test.inserted);
    // For "the editor, then another" the record says not inserted, nothing was pasted, the
    // clipboard holds the text and the state shows the hint to paste by hand.
    if (!test.inserted) {
      EXPECT_EQ(world.board.items[0].entries[0].second.str(), "привет мир") << "the text waits on the clipboard";
      EXPECT_EQ(world.model->dictationState.get(), DictationState::error("Текст скопирован — вставьте Ctrl+V"));
    }
  }
}

TEST(RealBackendConstruction, HistoryRowsNameTheApplicationAndKeepTheRawTextOnlyWhereCleaningChangedIt) {
  BackendWorld world;
  world.applicationNames = {{"featherpad", "FeatherPad"}};
  DictationRecord named;
  named.id = Uuid::random();
  named.date = world.clock.wallNow();
  named.rawText = "я открыл докер";
  named.cleanedText = "Я открыл Docker.";
  named.targetAppBundleID = "featherpad";
  named.audioDuration = 2.5;
  DictationRecord unknown = named;
  unknown.id = Uuid::random();
  // Raw and cleaned text are made equal here, which is the case where the row should leave the raw
  // text out.
  unknown.rawText = unknown.cleanedText;
  unknown.targetAppBundleID = "gone-app";
  DictationRecord none = named;
  none.id = Uuid::random();
  none.targetAppBundleID.reset();
  {
    // Home and data folders are the same as those dependencies() gives the backend, so the backend
    // finds these records at launch. The block ends this store before the backend opens its own.
    HistoryStore store(TovikPaths::applicationSupport(TovikPaths::Environment{.home = (world.temp / "home").string(),
                                                                             .xdgDataHome = (world.temp / "data").string(),
                                                                             .xdgStateHome = std::nullopt}),
                       200, HistoryRetention::thirtyDays, world.clock);
    // All three share one date, copied from `named`, so only the order of adding can decide the
    // order of the rows. They come out newest first: added as none, unknown, named, shown as
    // named, unknown, none.
    store.add(none, world.clock.wallNow());
    store.add(unknown, world.clock.wallNow());
    store.add(named, world.clock.wallNow());
  }
  world.launch([](AppSettings& settings) { settings.historyRetention = HistoryRetention::thirtyDays; });

  const auto& rows = world.model->history.get();
  ASSERT_EQ(rows.size(), 3u);
  // The record's class "featherpad" becomes "FeatherPad" through world.applicationNames;
  // "gone-app" is not in that map, so the next row has no name.
  EXPECT_EQ(rows[0], (HistoryRow{named.id, named.date, "Я открыл Docker.", "я открыл докер", "FeatherPad", 2.5}));
  EXPECT_EQ(rows[1].id, unknown.id);
  EXPECT_FALSE(rows[1].rawText) << "unchanged by cleaning";
  EXPECT_FALSE(rows[1].appName) << "no application of that class";
  EXPECT_EQ(rows[2].id, none.id);
  EXPECT_FALSE(rows[2].appName);
}

}  // namespace
}  // namespace tovik::app::testing
