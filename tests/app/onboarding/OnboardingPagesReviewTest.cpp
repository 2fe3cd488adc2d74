// Review shots of the models, practice, usage-statistics and done pages, 720 wide on the
// window's canvas, in the states the snapshot catalogue names, with probes of what each
// state must show.
#include <gtest/gtest.h>

#include <cmath>

#include "app/onboarding/DoneStep.h"
#include "app/onboarding/ImproveStep.h"
#include "app/onboarding/MarkedTitle.h"
#include "app/onboarding/ModelsStep.h"
#include "app/onboarding/PracticeStep.h"
#include "app/onboarding/StepLayout.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/TextLabel.h"
#include "speech/models/ModelCatalog.h"
#include "tests/app/onboarding/AppStateFixture.h"

namespace tovik::onboarding {
namespace {

using app::ASRReadiness;
using app::ModelRow;
using app::ModelStatus;
using testing::colorNear;
using testing::pixelAt;

// Renders each page on the window's canvas in chosen states and probes single pixels or counts
// drawn ones. A test sets values on the view model, the page follows through the bridge, and a
// shot is taken; probe points are then computed from the widgets' own geometry. shotOf places a
// page on a new canvas for its first shot, and later states of that page are rendered with shot
// over the same canvas. Points are mapped through the canvas, so they hold for the latest canvas
// only.
constexpr int kWidth = 720, kPageHeight = 560;

// The status goes to the recommended row alone, while the failure is put on both; the second row
// stays not installed and not recommended, so it adds nothing to the progress.
std::vector<ModelRow> demoRows(ModelStatus recommended, std::optional<ModelDownloadFailure> failure = std::nullopt) {
  return {ModelRow{ModelCatalog::defaultModelID, "Whisper Turbo", 883'000'000, recommended, true, failure},
          ModelRow{ModelCatalog::legacyFP16ModelID, "Whisper Turbo (fp16)", 1'620'000'000, ModelStatus::notInstalled(),
                   false, failure}};
}

class PagesReviewTest : public AppStateTest {
 protected:
  // The page on the canvas, 720 wide and as tall as it needs (at least the page area).
  QImage shotOf(QWidget* page, const QString& label) {
    // heightForWidth gives -1 for a widget whose height does not depend on its width; the maximum
    // then falls back to the page area.
    const int height = std::max(kPageHeight, page->heightForWidth(kWidth));
    // The canvas becomes the page's parent, so replacing it deletes the previous page with its
    // widgets. Pointers into that page must not be used after the next shotOf.
    canvas = std::make_unique<Canvas>(page, QSize(kWidth, height));
    return shot(*canvas, label);
  }
  QPointF inCanvas(QWidget* widget, QPointF point) const {
    // The fraction is added after the integer mapping, so a probe such as 0.5 inside a thin border
    // keeps its half.
    return QPointF(widget->mapTo(canvas.get(), QPoint(0, 0))) + point;
  }
  std::unique_ptr<Canvas> canvas;
};

// The point of the ring `turns` of a turn clockwise from 12 o'clock, in the art's coordinates.
QPointF onRing(const ModelsArt& art, double turns) {
  const QRectF ring = art.ringRect();
  const double angle = turns * 2 * M_PI;
  // y grows downwards, hence the minus: 0 turns gives (0, -1), the top, and 0.25 gives (1, 0), the
  // right.
  return ring.center() + QPointF(std::sin(angle), -std::cos(angle)) * (ring.width() / 2);
}

TEST_F(PagesReviewTest, ModelsPage) {
  vm->models.set(demoRows(ModelStatus::downloading(0.62)));
  vm->asrReadiness.set(ASRReadiness::downloading());
  auto* page = new ModelsStep(*bridge, "https://huggingface.co");
  QImage image = shotOf(page, "onboarding-3");
  ModelsArt* art = page->art();
  // The arc ends at 0.62 of a turn; the probes at 0.58 and 0.67 stay clear of that end on either
  // side.
  EXPECT_TRUE(colorNear(pixelAt(image, inCanvas(art, onRing(*art, 0.58))), ui::Site::fg, 3)) << "the arc before its end";
  EXPECT_TRUE(colorNear(pixelAt(image, inCanvas(art, onRing(*art, 0.67))), ui::Site::surface2, 3)) << "the track after it";
  EXPECT_EQ(page->stepLayout()->titleLabel()->text(), "Скачиваем модель");

  vm->models.set(demoRows(ModelStatus::installed()));
  vm->asrReadiness.set(ASRReadiness::preparing(true));
  image = shot(*canvas, "onboarding-3-preparing");
  // The content is asked for again because it follows the state; the label shown while downloading
  // is not the note checked here.
  EXPECT_GT(inkIn(image, QRectF(inCanvas(page->content(), {0, 0}), page->content()->size())), 100) << "the note";

  vm->asrReadiness.set(ASRReadiness::ready());
  image = shot(*canvas, "onboarding-3-ready");
  // 0.9 lay on the bare track at 0.62, so the arc's colour here means the ring has closed.
  EXPECT_TRUE(colorNear(pixelAt(image, inCanvas(art, onRing(*art, 0.9))), ui::Site::fg, 3)) << "the full ring";

  // Installed, and the load failed: the title says so above the warning and its retry.
  vm->asrReadiness.set(ASRReadiness::failed("Файлы модели повреждены. Удалите модель и скачайте заново."));
  image = shot(*canvas, "onboarding-3-load-failed");
  EXPECT_EQ(page->stepLayout()->titleLabel()->text(), "Модель не загрузилась");
  ASSERT_NE(page->content(), nullptr);
  // Compared with the page area, not the canvas, which shotOf may have made taller.
  EXPECT_LE(inCanvas(page->content(), {0, double(page->content()->height())}).y(), kPageHeight)
      << "the warning and its buttons fit the page area";

  vm->models.set(demoRows(ModelStatus::notInstalled(), ModelDownloadFailure::serverUnreachable()));
  vm->asrReadiness.set(ASRReadiness::notInstalled());
  auto* failedPage = new ModelsStep(*bridge, "https://huggingface.co");
  // Deletes the first page with its canvas; page and art are dangling from here on.
  image = shotOf(failedPage, "onboarding-3-failed");
  const QWidget* block = failedPage->content();
  ASSERT_NE(block, nullptr);
  EXPECT_GE(block->mapTo(failedPage->stepLayout(), QPoint(0, 0)).y(),
            failedPage->stepLayout()->subtitleLabel()->geometry().bottom());
  EXPECT_LE(inCanvas(const_cast<QWidget*>(block), {0, double(block->height())}).y(), kPageHeight)
      << "the failure block fits the page area";
}

TEST_F(PagesReviewTest, PracticePage) {
  vm->asrReadiness.set(ASRReadiness::ready());
  auto* page = new PracticeStep(*bridge);
  QImage image = shotOf(page, "onboarding-4");
  PracticeField* field = page->field();
  const double midY = field->height() / 2.0;
  // 0.5 is the middle of a border 1 wide; the lit border below is 1.5 wide, so its middle is 0.75.
  EXPECT_TRUE(colorNear(pixelAt(image, inCanvas(field, {0.5, midY})), ui::Site::line, 6)) << "the quiet border";
  EXPECT_EQ(field->width(), 560);
  EXPECT_EQ(field->height(), 84);

  vm->dictationState.set(DictationState::recording(false));
  for (float level : {0.2f, 0.5f, 0.8f, 0.4f, 0.65f, 0.3f, 0.9f, 0.55f}) vm->audioLevel.set(level);
  image = shot(*canvas, "onboarding-4-recording");
  EXPECT_TRUE(colorNear(pixelAt(image, inCanvas(field, {0.75, midY})), ui::Site::fg2, 12)) << "the lit border";
  vm->dictationState.set(DictationState::idle());
}

TEST_F(PagesReviewTest, UsageStatisticsAndDonePages) {
  auto* page = new ImproveStep(*bridge, harness.domain);
  QImage image = shotOf(page, "onboarding-5");
  AnswerCard* yes = page->yesCard();
  AnswerCard* no = page->noCard();
  EXPECT_TRUE(colorNear(pixelAt(image, inCanvas(yes, {0.75, yes->height() / 2.0})), ui::Site::fg, 12))
      << "the chosen card's border";
  EXPECT_TRUE(colorNear(pixelAt(image, inCanvas(no, {0.5, no->height() / 2.0})), ui::Site::line, 6));
  // Three units above the bottom edge, at mid-width, the probe is past the border and reads the
  // card's fill.
  EXPECT_TRUE(colorNear(pixelAt(image, inCanvas(no, {no->width() / 2.0, no->height() - 3.0})), ui::Site::surface, 3));
  EXPECT_TRUE(colorNear(pixelAt(image, inCanvas(yes, {yes->width() / 2.0, yes->height() - 3.0})), ui::Site::surface2, 3));
  // The brand mark in its colour, left of "Tovik" in the title.
  const QRectF title(inCanvas(page->titleView(), {0, 0}), page->titleView()->size());
  int marked = 0;
  const QColor zorvek = ui::Color::tovikZorvek.resolve(ui::Appearance::dark);
  // Shots have scale 2, so a step of 0.5 visits each device pixel once and 40 hits are about 10
  // square units of the mark.
  for (double x = title.left(); x < title.right(); x += 0.5) {
    for (double y = title.top(); y < title.bottom(); y += 0.5) {
      if (colorNear(pixelAt(image, {x, y}), zorvek, 10)) ++marked;
    }
  }
  EXPECT_GT(marked, 40) << "the mark is drawn";

  auto* done = new DoneStep;
  shotOf(done, "onboarding-6");
  EXPECT_EQ(done->stepLayout()->titleLabel()->text(), "Всё готово");
}

}  // namespace
}  // namespace tovik::onboarding
