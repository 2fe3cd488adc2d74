/*
 * Checks the crash prompt in two layers: the view's size, texts and buttons, and the window that
 * places it on a screen, fades it in and out and frees its panel. Time comes from the test clock,
 * so each fade is stepped through by hand. Rendered shots are taken on a stage that paints a
 * background behind the prompt.
 */
#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/hud/HUDPanel.h"
#include "app/reportviews/CrashPromptView.h"
#include "app/reportviews/CrashPromptWindow.h"
#include "app/ui/Button.h"
#include "app/ui/Card.h"
#include "app/ui/TextLabel.h"
#include "tests/app/ui/ControlsFixture.h"

namespace tovik::reportviews {
namespace {

using tovik::testing::renderForTest;

// The shot's stage: the prompt on the window background at 40 % opacity.
class Stage final : public QWidget {
 public:
  // The layout makes the prompt a child of the stage, which then deletes it; callers pass a fresh
  // one. The prompt must already have its final size, as the stage copies it here.
  explicit Stage(CrashPromptView* prompt) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(prompt);
    setFixedSize(prompt->size());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QColor fill = ui::Color::tovikBackground.resolve(this);
    fill.setAlphaF(0.4F);
    painter.fillRect(rect(), fill);
  }
};

class CrashPromptTest : public ui::ControlsTest {};

TEST_F(CrashPromptTest, ThePromptIs352WideItsHeightFromTheTextsAndItsButtonsRunTheirActions) {
  std::vector<std::string> calls;
  CrashPromptView view([&] { calls.push_back("report"); }, [&] { calls.push_back("dismiss"); });
  EXPECT_EQ(view.width(), 352);
  EXPECT_EQ(view.cardFrame(), QRectF(12, 12, 328, view.height() - 24));
  EXPECT_EQ(view.titleLabel()->text(), "Tovik неожиданно закрылся");
  EXPECT_EQ(view.messageLabel()->text(),
            "Отправить отчёт? Вы увидите всё, что в нём, и сами выберете, как отправить.");
  // 12 + 14 around, the message on two lines under the title, then the buttons 12 below.
  const int texts = view.titleLabel()->heightForWidth(300 - 32 - 12) + 4 +
                    view.messageLabel()->heightForWidth(300 - 32 - 12);
  EXPECT_EQ(view.height(), 2 * (12 + 14) + texts + 12 + view.reportButton()->sizeHint().height());
  EXPECT_GT(view.messageLabel()->heightForWidth(256), view.titleLabel()->heightForWidth(256));

  view.dismissButton()->click();
  view.reportButton()->click();
  EXPECT_EQ(calls, (std::vector<std::string>{"dismiss", "report"}));
  // After disarming, both buttons still accept a click but no action runs, so the count stays at
  // 2.
  view.disarm();
  view.reportButton()->click();
  view.dismissButton()->click();
  EXPECT_EQ(calls.size(), 2u) << "a prompt on its way out does nothing";

  Stage stage(new CrashPromptView({}, {}));
  const QImage image = renderForTest(stage, in(ui::Appearance::light), "crash-prompt");
  // Shots are rendered at twice the size: 2 × 352 = 704.
  EXPECT_EQ(image.width(), 704);
  renderForTest(stage, in(ui::Appearance::dark), "crash-prompt-dark");
}

TEST_F(CrashPromptTest, ThePanelSitsTopRightFadesInAndIsFreedAfterFadingOut) {
  // The gap is 12 on the right and 8 on top: 1280 - 352 - 12 = 916. The second area does not start
  // at zero, so its origin must be added: 100 + 1000 - 352 - 12 = 736 and 30 + 8 = 38.
  EXPECT_EQ(CrashPromptWindow::frameOn(QRect(0, 0, 1280, 800), QSize(352, 130)), QRect(916, 8, 352, 130));
  EXPECT_EQ(CrashPromptWindow::frameOn(QRect(100, 30, 1000, 700), QSize(352, 130)), QRect(736, 38, 352, 130));

  int dismissed = 0;
  CrashPromptWindow window(app::CrashMonitor::PromptActions{.onReport = {}, .onDismiss = [&] { ++dismissed; }});
  // A QPointer turns null when the panel is deleted, which lets the test see the moment it is
  // freed.
  QPointer<hud::HUDPanel> panel = window.panel();
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(panel->ignoresMouseEvents());
  EXPECT_EQ(panel->clickArea(), std::optional<QRect>(window.view()->cardFrame().toAlignedRect()));
  EXPECT_EQ(panel->size(), window.view()->size());
  EXPECT_DOUBLE_EQ(panel->windowOpacity(), 0);
  // Halfway through the 0.25 s fade. The bounds are wide so that the shape of the fade curve does
  // not matter.
  clock.advance(0.125);
  EXPECT_GT(panel->windowOpacity(), 0.1);
  EXPECT_LT(panel->windowOpacity(), 0.9);
  clock.advance(0.125);
  EXPECT_DOUBLE_EQ(panel->windowOpacity(), 1);

  window.view()->dismissButton()->click();
  EXPECT_EQ(dismissed, 1);
  window.fadeOut();
  window.view()->dismissButton()->click();
  EXPECT_EQ(dismissed, 1) << "disarmed while fading";
  clock.advance(0.1);
  EXPECT_TRUE(panel);
  EXPECT_GT(panel->windowOpacity(), 0);
  // Freed at the first frame after the 0.18 s.
  clock.advance(0.08 + 0.05);
  // deleteLater() takes effect when the event loop delivers the event; no loop runs here, so it is
  // delivered by hand.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(panel) << "freed after 0.18 s";
}

TEST_F(CrashPromptTest, DroppingAShownPromptRemovesItsPanel) {
  QPointer<hud::HUDPanel> panel;
  {
    CrashPromptWindow window(app::CrashMonitor::PromptActions{});
    panel = window.panel();
    ASSERT_TRUE(panel);
  }
  // No clock step or event delivery comes before this check: destroying the window must delete the
  // panel at once, without a fade.
  EXPECT_FALSE(panel);
}

}  // namespace
}  // namespace tovik::reportviews
