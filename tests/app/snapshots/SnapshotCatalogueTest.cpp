// The catalogue over the demo backend with a recording saver: the shots in order with their
// frames, the state each one shows, and what is put back afterwards. Every shot is also
// rendered for review (<build>/snapshots/SnapshotCatalogueTest.*-<shot>.png).
#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "app/hud/WaveformBars.h"
#include "app/hud/WaveformView.h"
#include "app/model/AppViewModel.h"
#include "app/snapshots/DebugSnapshots.h"
#include "app/snapshots/SnapshotCatalogue.h"
#include "tests/app/snapshots/SnapshotsFixture.h"
#include "tests/app/support/ImageChecks.h"

namespace tovik::snapshots {
namespace {

using app::AppViewModel;
using app::InterfaceLanguage;

// What the saver saw of one shot.
struct Seen {
  std::string file;
  QSize size;
  DictationState state = DictationState::idle();
  InterfaceLanguage language = InterfaceLanguage::system;
  bool hotkeyNeedsRestart = false;
  std::optional<bool> fnKeyIsFree;
  app::HotkeyChoice hotkey = app::HotkeyChoice::fn;
  bool noticeAction = false;
  std::optional<UndoCountdown> undoCountdown;
};

class SnapshotCatalogueTest : public testing::SnapshotsTest {
 protected:
  // Runs the catalogue; `look(view, name)` sees each shot's view while it is saved.
  void run(const std::string& suffix, ui::Appearance appearance, bool review,
           std::function<void(QWidget&, const std::string&)> look = {}) {
    renderAll(suffix, [&](QWidget& view, const std::filesystem::path& file) {
      const AppViewModel& m = *vm;
      seen.push_back(Seen{file.filename().string(), view.size(), m.dictationState.get(), m.interfaceLanguage.get(),
                          m.hotkeyNeedsRestart.get(), m.fnKeyIsFree.get(), m.settings.get().hotkey,
                          m.hudNoticeAction.get().has_value(), m.undoCountdown.get()});
      const std::string name = file.stem().string();
      if (look) look(view, name);
      if (review) {
        const QImage image = DebugSnapshots::render(view, appearance);
        EXPECT_FALSE(image.isNull()) << name;
        tovik::testing::saveForReview(image, tovik::testing::currentTestName() + '-' + QString::fromStdString(name));
      }
    });
  }
  void renderAll(const std::string& suffix, ShotSaver saver) {
    DebugSnapshots::renderAll(context(std::move(saver)), "/shots", suffix);
  }

  const Seen& shot(const std::string& file) {
    const auto found = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.file == file; });
    EXPECT_NE(found, seen.end()) << file;
    return *found;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const Seen& s : seen) names.push_back(s.file);
    return names;
  }

  std::vector<Seen> seen;
};

TEST_F(SnapshotCatalogueTest, EveryShotInOrderWithItsFrameLightAndDark) {
  const std::vector<std::string> names = catalogue::shotNames();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "settings-general");
  EXPECT_EQ(names.back(), "hud-error-long");
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "names are unique";

  const std::map<std::string, QSize> frames = {
      {"settings-general", {780, 1060}},        {"settings-general-restart", {780, 760}},
      {"settings-general-fn-busy", {780, 760}}, {"settings-general-fn-free", {780, 760}},
      {"settings-general-language", {780, 760}}, {"hud-learned-word", {560, 120}},
      {"hud-learned-word-long", {560, 120}},
  };
  for (const char* suffix : {"", "-dark"}) {
    SCOPED_TRACE(suffix);
    seen.clear();
    run(suffix, ui::Appearance::light, false);
    std::vector<std::string> expected;
    for (const std::string& name : names) expected.push_back(name + suffix + ".png");
    EXPECT_EQ(files(), expected);
    for (const Shot& s : catalogue::shots()) {
      const QSize size = shot(s.name + suffix + ".png").size;
      if (s.frame) {
        EXPECT_EQ(size, *s.frame) << s.name;
      }
      if (frames.count(s.name)) {
        EXPECT_EQ(s.frame, frames.at(s.name)) << s.name;
      } else if (s.name.rfind("hud-", 0) == 0) {
        EXPECT_EQ(s.frame, QSize(520, 120)) << s.name;
      }
    }
  }
  // The HUD states in their order; a menu panel shot only after the recording cases.
  std::vector<std::string> hud;
  for (const std::string& name : names) {
    if (name.rfind("hud-", 0) == 0 && name.rfind("hud-learned", 0) != 0) hud.push_back(name);
    if (name.rfind("menu-", 0) == 0) {
      EXPECT_TRUE(name == "menu-recording" || name == "menu-locked") << name;
    }
  }
  EXPECT_EQ(hud, (std::vector<std::string>{"hud-recording", "hud-locked", "hud-transcribing", "hud-cleaning",
                                           "hud-error", "hud-cancelled", "hud-error-long"}));
  // The learned words come before everything of the first-run window.
  const auto learned = std::find(names.begin(), names.end(), "hud-learned-word-long");
  const auto onboarding =
      std::find_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("onboarding-", 0) == 0; });
  EXPECT_LT(learned, onboarding);
}

TEST_F(SnapshotCatalogueTest, EachShotShowsItsStateAndEverythingIsPutBackAfterwards) {
  // A state unlike the catalogue's own values, so that each restore shows.
  AppViewModel& m = *vm;
  app::AppSettings settings = m.settings.get();
  settings.hotkey = app::HotkeyChoice::rightOption;
  m.settings.set(settings);
  m.fnKeyIsFree.set(true);
  m.interfaceLanguage.set(InterfaceLanguage::en);
  const app::AppSettings settingsBefore = m.settings.get();
  const auto historyBefore = m.history.get();
  const auto permissionsBefore = m.permissions.get();
  const auto modelsBefore = m.models.get();
  const auto readinessBefore = m.asrReadiness.get();
  const auto vocabularyBefore = m.vocabulary.get();
  harness.take();

  run("", ui::Appearance::light, false);

  EXPECT_EQ(m.settings.get(), settingsBefore);
  EXPECT_EQ(m.history.get(), historyBefore);
  EXPECT_EQ(m.permissions.get(), permissionsBefore);
  EXPECT_EQ(m.fnKeyIsFree.get(), std::optional<bool>(true));
  EXPECT_EQ(m.interfaceLanguage.get(), InterfaceLanguage::en);
  EXPECT_EQ(m.models.get(), modelsBefore);
  EXPECT_EQ(m.asrReadiness.get(), readinessBefore);
  EXPECT_EQ(m.vocabulary.get(), vocabularyBefore);
  EXPECT_EQ(m.dictationState.get(), DictationState::idle());
  EXPECT_FALSE(m.undoCountdown.get().has_value());
  EXPECT_FALSE(m.hudNoticeAction.get().has_value());
  EXPECT_FALSE(m.hotkeyNeedsRestart.get());
  EXPECT_EQ(m.audioLevelHistory.get(), catalogue::demoLevels());
  // The interface language changed through the member alone: nothing stored for the next launch.
  for (const std::string& event : harness.take()) EXPECT_NE(event, "write:AppleLanguages");

  EXPECT_EQ(shot("settings-general.png").state, DictationState::idle());
  EXPECT_TRUE(shot("settings-general-restart.png").hotkeyNeedsRestart);
  EXPECT_EQ(shot("settings-general-fn-busy.png").hotkey, app::HotkeyChoice::fn);
  EXPECT_EQ(shot("settings-general-fn-busy.png").fnKeyIsFree, std::optional<bool>(false));
  EXPECT_EQ(shot("settings-general-fn-free.png").hotkey, app::HotkeyChoice::fn);
  EXPECT_EQ(shot("settings-general-fn-free.png").fnKeyIsFree, std::optional<bool>(true));
  EXPECT_EQ(shot("settings-general-language.png").language, InterfaceLanguage::ru);
  EXPECT_EQ(shot("hud-learned-word.png").state, DictationState::error("Tovik добавлено в словарь"));
  EXPECT_EQ(shot("hud-learned-word-long.png").state,
            DictationState::error("Kubernetes-Cont… добавлено в словарь"));
  EXPECT_TRUE(shot("hud-learned-word.png").noticeAction);
  EXPECT_EQ(shot("hud-locked.png").state, DictationState::recording(true));
  const std::optional<UndoCountdown> undo = shot("hud-cancelled.png").undoCountdown;
  ASSERT_TRUE(undo.has_value());
  EXPECT_TRUE(undo->isPaused());
  EXPECT_DOUBLE_EQ(undo->remaining(harness.clock.wallNow()), 2.5);
}

TEST_F(SnapshotCatalogueTest, TheLanguageShotAlwaysShowsTheOtherLanguage) {
  for (InterfaceLanguage before : {InterfaceLanguage::system, InterfaceLanguage::ru, InterfaceLanguage::en}) {
    vm->interfaceLanguage.set(before);
    seen.clear();
    run("", ui::Appearance::light, false);
    EXPECT_EQ(shot("settings-general-language.png").language,
              before == InterfaceLanguage::en ? InterfaceLanguage::ru : InterfaceLanguage::en);
    EXPECT_EQ(vm->interfaceLanguage.get(), before);
  }
}

TEST_F(SnapshotCatalogueTest, WithoutModelRowsTheRunLeavesThemEmpty) {
  vm->models.set({});
  run("", ui::Appearance::light, false);
  EXPECT_TRUE(vm->models.get().empty());
}

TEST(SnapshotDemoLevelsTest, FortyEightLevelsFromPointThreeWithinPointThreeToOne) {
  const std::vector<float> levels = catalogue::demoLevels();
  ASSERT_EQ(levels.size(), 48u);
  EXPECT_EQ(levels[0], 0.3f);
  for (float level : levels) {
    EXPECT_GE(level, 0.3f);
    EXPECT_LE(level, 1.0f);
  }
  EXPECT_EQ(levels[5], static_cast<float>(std::abs(std::sin(3.0)) * 0.7 * (0.5 * std::sin(0.85) + 0.5) + 0.3));
}

// The level bars of a HUD state shot stand at the demo levels' heights where the shot is held,
// not at the floor they start from.
TEST_F(SnapshotCatalogueTest, AHUDStateShotShowsTheDemoLevelsNotTheFloor) {
  bool looked = false;
  run("", ui::Appearance::light, false, [&](QWidget& view, const std::string& name) {
    if (name != "hud-recording") return;
    const QImage image = DebugSnapshots::render(view, ui::Appearance::light);
    tovik::testing::saveForReview(image, tovik::testing::currentTestName() + "-hud-recording");
    auto* bars = view.findChild<hud::WaveformView*>();
    ASSERT_NE(bars, nullptr);
    const std::vector<double> targets = bars->targetHeights();
    ASSERT_FALSE(targets.empty());
    const double floor = *std::min_element(targets.begin(), targets.end());
    EXPECT_GT(*std::max_element(targets.begin(), targets.end()), floor + 1) << "the demo levels differ";
    ASSERT_TRUE(DebugSnapshots::holdTime().has_value());
    ui::MotionDriver::Freeze held = driver.freezeAt(*DebugSnapshots::holdTime());
    const std::vector<double> shown = bars->shownHeights();
    ASSERT_EQ(shown.size(), targets.size());
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_NEAR(shown[i], targets[i], 1e-6) << i;
    looked = true;
  });
  EXPECT_TRUE(looked);
}

TEST_F(SnapshotCatalogueTest, ReviewLight) { run("", ui::Appearance::light, true); }
TEST_F(SnapshotCatalogueTest, ReviewDark) { run("-dark", ui::Appearance::dark, true); }

}  // namespace
}  // namespace tovik::snapshots
