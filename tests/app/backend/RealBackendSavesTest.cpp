// Saves of the user's data that fail: the state lists the store (the settings window shows it)
// while its saves keep failing, and a failure that a dictation begins is told once in the HUD,
// after the dictation's own outcome.
#include "tests/app/backend/RealBackendFixture.h"

#include "app/model/UnsavedChanges.h"

namespace tovik::app::testing {
namespace {

namespace fs = std::filesystem;
using Store = UnsavedChanges::Store;

class RealBackendSaves : public BackendTest {
 protected:
  fs::path dataFolder() const { return world.temp / "data" / "Tovik"; }
  // The data folder cannot be had: a file stands at its name.
  void breakDataFolder() {
    fs::remove_all(dataFolder());
    tovik::testing::writeText(dataFolder(), "not a folder");
  }
  void mendDataFolder() { fs::remove(dataFolder()); }

  void launch() {
    world.launch([](AppSettings& settings) { settings.historyRetention = HistoryRetention::sevenDays; });
    watch = world.model->dictationState.subscribe([this](const DictationState& state) {
      if (state.kind() == DictationState::Kind::error) notices.push_back(state.message());
    });
  }
  // One dictation, to its end and past any notice after it.
  void dictate() {
    const std::size_t before = world.backend->historyStore().records().size();
    world.hold(1);
    ASSERT_TRUE(world.runUntil([&] { return world.backend->historyStore().records().size() == before + 1; }));
    ASSERT_TRUE(world.runUntil([&] { return world.state() == DictationState::Kind::idle; }));
    world.clock.advance(5);
  }
  std::size_t noticesOfUnsavedChanges() const {
    return static_cast<std::size_t>(std::count(notices.begin(), notices.end(), UnsavedChanges::notice()));
  }

  std::vector<std::string> notices;
  Subscription watch;
};

TEST_F(RealBackendSaves, ADictationThatCannotBeStoredSaysSoOnceWhileTheFailureLasts) {
  breakDataFolder();
  launch();
  dictate();
  EXPECT_TRUE(world.model->unsavedChanges.get().lists(Store::history));
  EXPECT_FALSE(world.model->unsavedChanges.get().lists(Store::statistics)) << "the statistics folder is another";
  EXPECT_NE(world.model->unsavedChanges.get().message().find(dataFolder().string()), std::string::npos)
      << world.model->unsavedChanges.get().message();
  EXPECT_EQ(noticesOfUnsavedChanges(), 1u);
  EXPECT_EQ(world.model->dictationState.get(), DictationState::idle()) << "the notice ended";

  dictate();
  EXPECT_EQ(noticesOfUnsavedChanges(), 1u) << "told once while the failure lasts";

  mendDataFolder();
  dictate();
  EXPECT_TRUE(world.model->unsavedChanges.get().empty()) << "the next save stored everything";
  EXPECT_EQ(world.backend->historyStore().records().size(), 3u);

  breakDataFolder();
  dictate();
  EXPECT_TRUE(world.model->unsavedChanges.get().lists(Store::history));
  EXPECT_EQ(noticesOfUnsavedChanges(), 2u) << "a new failure is told again";
}

// Changes made in the settings window are listed for its error line, with no HUD notice.
TEST_F(RealBackendSaves, ChangesFromTheSettingsWindowThatCannotBeSavedAreListedForItsErrorLine) {
  launch();
  dictate();
  ASSERT_TRUE(world.model->unsavedChanges.get().empty());
  const Uuid kept = world.backend->historyStore().records().at(0).id;
  breakDataFolder();

  world.model->addVocabulary("Kubernetes", {"кубер"});
  EXPECT_TRUE(world.model->unsavedChanges.get().lists(Store::vocabulary));
  world.model->deleteHistoryItem(kept);
  EXPECT_TRUE(world.model->unsavedChanges.get().lists(Store::history));
  world.clock.advance(5);
  EXPECT_EQ(noticesOfUnsavedChanges(), 0u);

  mendDataFolder();
  world.model->addVocabulary("Grafana", {"графана"});
  EXPECT_FALSE(world.model->unsavedChanges.get().lists(Store::vocabulary));
  EXPECT_TRUE(world.model->unsavedChanges.get().lists(Store::history)) << "the history was not saved yet";
  world.model->clearHistory();
  EXPECT_TRUE(world.model->unsavedChanges.get().empty());
}

}  // namespace
}  // namespace tovik::app::testing
