// The models page over the real backend's downloads: the model manager fetching a generated
// model from a loopback HTTPS hub, nothing installed at the start.
#include "app/backend/PreparedModels.h"
#include "tests/app/backend/GeneratedModelHub.h"

#include <QApplication>

#include <gtest/gtest.h>

#include "app/onboarding/ModelsStep.h"
#include "app/onboarding/StepLayout.h"
#include "app/onboarding/StepNote.h"
#include "app/ui/Button.h"
#include "app/ui/TextLabel.h"
#include "app/viewbase/ProblemActions.h"
#include "app/viewbase/ViewModelBridge.h"
#include "tests/app/onboarding/OnboardingFixture.h"

namespace tovik::onboarding {
namespace {

using app::ASRReadiness;
using app::ModelRow;
using app::ModelStatus;
using tovik::testing::LoopbackHttpsServer;
using tovik::testing::ScriptedResponse;

// Runs the models page over a real model manager whose requests go to a loopback HTTPS server, so
// a test covers the whole path from showing the page to the title, note and ring phase it ends
// with. The fixture prepares the world and the hub, each test scripts the server's answers before
// launching, and showPage then builds the bridge and the page over the launched model. The
// transfer takes real time on a worker while readiness moves on virtual time, so tests first wait
// for the download to end and then run the virtual side.
const std::string kDefault = ModelCatalog::defaultModelID;
const std::string kLegacy = ModelCatalog::legacyFP16ModelID;

class ModelsStepDownload : public OnboardingTest {
 protected:
  void SetUp() override {
    OnboardingTest::SetUp();
    world.front = FrontmostApp{"Editor", "editor", app::testing::kEditorPid};
    app::testing::useModelFakes(world, side);
    hub.serveTo(world, server, kLegacy);
  }

  std::string filePath(const std::string& name) const { return hub.filePath(name); }
  ScriptedResponse weightsResponse() const { return hub.weightsResponse(); }
  // Starts the page over the launched state and shows it, as the window does.
  void showPage() {
    bridge = std::make_unique<app::ViewModelBridge>(world.model);
    page = std::make_unique<ModelsStep>(*bridge, world.manager.endpoint);
    page->resize(720, 560);
    page->show();
    QApplication::processEvents();
  }
  // Asks the backend, not the page, so that what the page shows is compared with an independent
  // source.
  bool downloading() const { return world.backend->isDownloading(kDefault); }
  // Real time: the transfer runs on the manager's worker; the readiness on virtual time.
  bool waitFor(const std::function<bool()>& done) {
    // Thirty real seconds bound a transfer that does not end; the false result then stops the
    // calling test at its ASSERT_TRUE.
    if (!world.executor.runUntil(done, std::chrono::seconds(30))) return false;
    return true;
  }
  QString title() const { return page->stepLayout()->titleLabel()->text(); }

  app::testing::GeneratedModelHub hub{kDefault, 2 * 1024 * 1024};
  // Refers into hub, so hub has to stay declared, and so constructed, before it.
  const std::string& config = hub.config;
  LoopbackHttpsServer server;
  app::testing::BackendWorld world;
  app::testing::ModelSide side;
  // Declared before the page that is built over it: members are destroyed in reverse order, so the
  // page goes first.
  std::unique_ptr<app::ViewModelBridge> bridge;
  std::unique_ptr<ModelsStep> page;
};

TEST_F(ModelsStepDownload, ShownWithNothingInstalledItDownloadsByItselfAndEndsReady) {
  server.serve(filePath("config.json"), ScriptedResponse::text(200, config));
  server.serve(filePath("weights.safetensors"), weightsResponse());
  world.launch();
  ASSERT_FALSE(world.manager.isInstalled(kDefault));
  ASSERT_FALSE(world.manager.isInstalled(kLegacy));
  showPage();
  EXPECT_TRUE(downloading()) << "started by itself";
  EXPECT_EQ(title(), "Скачиваем модель");
  bool sawProgress = false;
  // Connected after the page is shown. A fraction above zero is required because a download
  // without a byte received is already in the downloading phase.
  QObject::connect(bridge.get(), &app::ViewModelBridge::modelsChanged, [&] {
    if (page->art()->phase().kind == ModelsArt::Phase::Kind::downloading && page->art()->phase().fraction > 0) {
      sawProgress = true;
    }
  });
  ASSERT_TRUE(waitFor([&] { return !downloading(); }));
  // A second wait is needed: the transfer has ended in real time, but readiness still has to get
  // to ready on virtual time.
  ASSERT_TRUE(world.runUntil([&] { return world.model->asrReadiness.get() == ASRReadiness::ready(); }));
  EXPECT_TRUE(sawProgress) << "the ring followed the download";
  EXPECT_TRUE(world.manager.isInstalled(kDefault));
  EXPECT_EQ(title(), "Модель готова");
  EXPECT_EQ(page->art()->phase(), ModelsArt::Phase::ready());
  auto* note = qobject_cast<StepNote*>(page->content());
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->textLabel()->text(), "Модель готова");
  EXPECT_EQ(server.requestCount(filePath("weights.safetensors")), 1u);
}

TEST_F(ModelsStepDownload, A404ShowsItsSentenceWaitsForTheUserAndRetryDownloadsAgain) {
  server.serve(filePath("config.json"), ScriptedResponse::text(404, "no such file"));
  server.serve(filePath("weights.safetensors"), ScriptedResponse::text(404, "no such file"));
  world.launch();
  showPage();
  ASSERT_TRUE(waitFor([&] { return !downloading(); }));
  world.executor.runUntilIdle();
  auto* actions = page->content() ? page->content()->findChild<settings::ProblemActions*>() : nullptr;
  ASSERT_NE(actions, nullptr);
  auto* note = page->content()->findChild<StepNote*>();
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->textLabel()->text(), "Сервер загрузки ответил ошибкой (404). Попробуйте позже.");
  EXPECT_EQ(title(), "Скачать модель");
  EXPECT_EQ(page->art()->phase(), ModelsArt::Phase::failed());
  // The baseline for the silence checked below. At least one request shows that the failure came
  // from the server's answer.
  const std::size_t asked = server.requests().size();
  ASSERT_GE(asked, 1u);

  // Nothing is retried by itself: not later, not when the page shows again.
  world.runUntil([] { return false; }, 5);
  // Showing the page is what started the first download, so the same event is repeated here with a
  // failure in place.
  page->hide();
  page->show();
  QApplication::processEvents();
  world.executor.runUntilIdle();
  EXPECT_FALSE(downloading());
  EXPECT_EQ(server.requests().size(), asked);

  // "Повторить" downloads again; this time the hub has the files.
  server.clear();
  server.serve(filePath("config.json"), ScriptedResponse::text(200, config));
  server.serve(filePath("weights.safetensors"), weightsResponse());
  // The failure block found before the hide is clicked after it, so this relies on the second show
  // keeping the same widgets.
  actions->retryButton()->click();
  EXPECT_TRUE(downloading());
  ASSERT_TRUE(waitFor([&] { return !downloading(); }));
  world.executor.runUntilIdle();
  EXPECT_EQ(server.requestCount(filePath("weights.safetensors")), 1u) << "fetched again, once";
  EXPECT_TRUE(world.manager.isInstalled(kDefault));
  EXPECT_EQ(title(), "Модель готова");
}

}  // namespace
}  // namespace tovik::onboarding
