// Shots of the about page for review, light and dark (<build>/snapshots/AboutReviewTest.*): the
// window on the page, the page with the licences and the usage details open, the uninstall
// sheet and the speech model row in its states. The checks pin what the eye should find there.
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/model/AppViewModel.h"
#include "app/settings/AboutSettingsView.h"
#include "app/settings/SpeechModelRow.h"
#include "app/settings/UninstallConfirmSheet.h"
#include "app/ui/Card.h"
#include "tests/app/settings/SettingsFixture.h"

namespace tovik::settings {
namespace {

using testing::colorNear;
using testing::pixelAt;
using testing::renderForTest;

// Builds views over a launched harness, renders them in light and dark, and checks each image by
// its logical size or a background pixel, not by comparing whole pictures. One widget serves both
// appearances in a loop, and the label passed to renderForTest tells the two shots apart. launch()
// comes first in each test, before vm, bridge or environment() is used. The model row test
// differs: it makes its own view models and checks just the number of rows.
class AboutReviewTest : public SettingsTest {
 protected:
  static constexpr ui::Appearance kBoth[] = {ui::Appearance::light, ui::Appearance::dark};
  static QString label(ui::Appearance appearance) { return appearance == ui::Appearance::light ? "light" : "dark"; }
  // Starts from the build's links and replaces the developer name and the two sites, so these
  // three look the same whatever the build was configured with. Other fields keep the build's
  // values.
  static AboutLinks links() {
    AboutLinks made = AboutLinks::fromBuild();
    made.developerName = "Zorvek";
    made.developerWebsite = TelemetryEndpoint::parseURL("https://zorvek.example");
    made.productWebsite = TelemetryEndpoint::parseURL("https://tovik.example");
    return made;
  }
};

TEST_F(AboutReviewTest, TheWindowOnAbout) {
  launch();
  vm->models.set({app::ModelRow{"turbo", "Whisper Turbo", 1'620'000'000, app::ModelStatus::installed(), true, std::nullopt}});
  vm->asrReadiness.set(app::ASRReadiness::ready());
  SettingsEnvironment env = environment();
  // The telemetry has to be in env before the view is constructed from it. It is passed by
  // address, and the harness outlives the local view.
  env.about.telemetry = &harness.telemetry;
  SettingsView view(*bridge, env, SettingsTab::about, selection);
  for (ui::Appearance appearance : kBoth) {
    const QImage shot = renderForTest(view, in(appearance), label(appearance));
    // QImage counts device pixels, so the ratio is divided out: at a ratio of 2 an image 1560 wide
    // is still 780 here.
    EXPECT_EQ(shot.width() / shot.devicePixelRatio(), 780);
    EXPECT_GT(shot.height() / shot.devicePixelRatio(), 1200) << "snapshot mode: the whole page";
    EXPECT_TRUE(colorNear(pixelAt(shot, {770, 20}), ui::Color::tovikBackground.resolve(appearance)));
  }
}

TEST_F(AboutReviewTest, LicencesAndUsageDetailsOpen) {
  launch();
  harness.telemetry.setEnabled(true);
  AboutSettingsView page(*bridge, AboutServices{.telemetry = &harness.telemetry}, links(), true, true);
  // The page stands alone here, with no window to size it, so its height is asked for at the same
  // width it is fixed to.
  page.setFixedSize(596, page.heightForWidth(596));
  for (ui::Appearance appearance : kBoth) {
    const QImage shot = renderForTest(page, in(appearance), label(appearance));
    EXPECT_TRUE(colorNear(pixelAt(shot, {2, 2}), ui::Color::tovikBackground.resolve(appearance)));
  }
}

TEST_F(AboutReviewTest, TheUninstallSheetAt864MB) {
  launch();
  UninstallConfirmSheet sheet({}, {}, 864'000'000, nullptr, {});
  for (ui::Appearance appearance : kBoth) {
    const QImage shot = renderForTest(sheet, in(appearance), label(appearance));
    EXPECT_EQ(shot.width() / shot.devicePixelRatio(), 440);
    EXPECT_TRUE(colorNear(pixelAt(shot, {4, 4}), ui::Color::tovikBackground.resolve(appearance)));
  }
}

TEST_F(AboutReviewTest, SixModelRowStates) {
  launch();
  using app::ASRReadiness;
  using app::ModelStatus;
  struct State {
    ModelStatus status;
    std::optional<ModelDownloadFailure> failure;
    ASRReadiness readiness;
  };
  // Rows one and three differ in the failure alone, and the last three are all installed and
  // differ in readiness alone. A row that ignored one of the three values would show two states
  // alike.
  const State states[] = {
      {ModelStatus::notInstalled(), std::nullopt, ASRReadiness::notInstalled()},
      {ModelStatus::downloading(0.42), std::nullopt, ASRReadiness::downloading()},
      {ModelStatus::notInstalled(), ModelDownloadFailure::noNetwork(), ASRReadiness::notInstalled()},
      {ModelStatus::installed(), std::nullopt, ASRReadiness::preparing(true)},
      {ModelStatus::installed(), std::nullopt, ASRReadiness::failed("Не удалось загрузить модель в память.")},
      {ModelStatus::installed(), std::nullopt, ASRReadiness::ready()},
  };
  // Declaration order matters: locals die in reverse, so the column goes first with its rows, then
  // the bridges the rows were built on, then the models.
  std::vector<std::shared_ptr<app::AppViewModel>> models;
  // Held by pointer so that a bridge keeps its address when the vector grows; the rows are built
  // from *bridges.back().
  std::vector<std::unique_ptr<app::ViewModelBridge>> bridges;
  QWidget column;
  auto* layout = new QVBoxLayout(&column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (const State& state : states) {
    // A view model for each state, since models and asrReadiness are set on the whole view model.
    // Sharing one would leave the last state in all six rows.
    models.push_back(app::AppViewModel::make(harness.environment(harness.domain), nullptr));
    models.back()->models.set({app::ModelRow{"turbo", "Whisper Turbo", 1'620'000'000, state.status, true, state.failure}});
    models.back()->asrReadiness.set(state.readiness);
    bridges.push_back(std::make_unique<app::ViewModelBridge>(models.back()));
    auto* card = new ui::Card(0);
    card->setContent(new SpeechModelRow(*bridges.back(), "https://huggingface.co"));
    layout->addWidget(card);
  }
  // heightForWidth gives -1 when the layout's height does not depend on its width; the size hint's
  // height is used then.
  column.setFixedSize(596, column.heightForWidth(596) > 0 ? column.heightForWidth(596) : column.sizeHint().height());
  for (ui::Appearance appearance : kBoth) renderForTest(column, in(appearance), label(appearance));
  EXPECT_EQ(column.findChildren<SpeechModelRow*>().size(), 6u);
}

}  // namespace
}  // namespace tovik::settings
