// Shots of the settings window for review, light and dark (<build>/snapshots/SettingsReviewTest.*).
// The checks pin what the eye should find there.
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/settings/GeneralSettingsView.h"
#include "app/settings/SettingsSidebar.h"
#include "app/ui/Button.h"
#include "app/viewbase/ProblemActions.h"
#include "tests/app/settings/SettingsFixture.h"

namespace tovik::settings {
namespace {

using testing::colorNear;
using testing::pixelAt;
using testing::renderForTest;

// A card's surface to stand parts on.
class CardSurface final : public QWidget {
 protected:
  // The colour is resolved at paint time from the widget itself, so one block can serve both the
  // light and the dark shot.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ui::Color::tovikSurface.resolve(this));
  }
};

class SettingsReviewTest : public SettingsTest {
 protected:
  static constexpr ui::Appearance kBoth[] = {ui::Appearance::light, ui::Appearance::dark};
  // This text goes to renderForTest with each shot, so the two appearances of one view stay apart.
  // The last test puts "compact-" or "regular-" before it, which gives its four shots four
  // different labels.
  static QString label(ui::Appearance appearance) { return appearance == ui::Appearance::light ? "light" : "dark"; }
};

TEST_F(SettingsReviewTest, TheWindowOnGeneral) {
  launch();
  SettingsView view(*bridge, environment(), SettingsTab::general, selection);
  for (ui::Appearance appearance : kBoth) {
    const QImage shot = renderForTest(view, in(appearance), label(appearance));
    // QImage counts device pixels, so the width is divided by the ratio to get the logical one:
    // 1560 pixels at a ratio of 2 are 780.
    EXPECT_EQ(shot.width() / shot.devicePixelRatio(), 780);
    EXPECT_TRUE(colorNear(pixelAt(shot, {100, 600}), ui::Color::tovikSidebar.resolve(appearance)));
    // x 770 lies right of the page column, which ends at 196 + 32 + 520 = 748, and y 20 lies above
    // the header, so only the bare background is there.
    EXPECT_TRUE(colorNear(pixelAt(shot, {770, 20}), ui::Color::tovikBackground.resolve(appearance)));
    const SidebarRow* general = view.sidebar()->tabList()->row(SettingsTab::general);
    // The point is 4 in from the row's left edge at half its height, mapped to the view because
    // the shot is sampled in the view's coordinates.
    const QPoint fill = general->mapTo(&view, QPoint(4, general->height() / 2));
    EXPECT_TRUE(colorNear(pixelAt(shot, fill), ui::Color::tovikSurfaceHover.resolve(appearance)))
        << "the selected tab's fill";
  }
}

TEST_F(SettingsReviewTest, EveryOptionalRowShown) {
  launch();
  vm->hotkeyActive.set(true);
  vm->hotkeyNeedsRestart.set(true);
  // The language restart row needs a choice that differs from the language at launch. Taking the
  // other of the two works whichever one the launch had: en gives ru, and anything else gives en.
  vm->setInterfaceLanguage(vm->launchInterfaceLanguage == app::InterfaceLanguage::en ? app::InterfaceLanguage::ru
                                                                                     : app::InterfaceLanguage::en);
  vm->microphones.set({{"usb-1", "Blue Yeti"}});
  SettingsView view(*bridge, environment(), SettingsTab::general, selection);
  // The cast is unchecked. It holds because the view was built on the general tab; another tab
  // here would make it undefined behaviour.
  auto* page = static_cast<GeneralSettingsView*>(view.page());
  // The view has not been shown yet, so isVisible() would be false for every row. isHidden() tells
  // only whether a row itself was hidden.
  for (DividedRow* row : {page->keyCheck(), page->hotkeyRestart(), page->languageRestart()}) {
    EXPECT_FALSE(row->isHidden());
  }
  for (ui::Appearance appearance : kBoth) {
    const QImage shot = renderForTest(view, in(appearance), label(appearance));
    const QRect note(page->hotkeyRestart()->mapTo(&view, QPoint(0, 0)), page->hotkeyRestart()->size());
    // The note's fill: tovikSurfaceSecondary at 0.6 over the card.
    const QColor card = ui::Color::tovikSurface.resolve(appearance);
    // The sample is 30 left of the right edge and 3 below the middle: in a note 400 by 40 that is
    // (369, 23). As an example of the blend, a channel of 245 at 0.6 over 255 gives 147 + 102 =
    // 249.
    EXPECT_TRUE(colorNear(pixelAt(shot, note.topRight() + QPoint(-30, note.height() / 2 + 3)),
                          over(ui::Color::tovikSurfaceSecondary.resolve(appearance), 0.6, card), 2));
  }
}

TEST_F(SettingsReviewTest, AnErrorLineOverProblemActions) {
  for (bool compact : {true, false}) {
    CardSurface block;
    block.setFixedWidth(420);
    // The layout is installed on the block first, so each addWidget below makes the block the
    // parent. The block then deletes these widgets when the loop's round ends.
    auto* layout = new QVBoxLayout(&block);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(new ErrorMessageLine(
        "Не удаётся связаться с сервером загрузки (huggingface.co). Возможно, он недоступен из вашей сети — "
        "попробуйте позже или через другую сеть."));
    auto* actions = new ProblemActions("Повторить", {}, {}, compact, false);
    layout->addWidget(actions);
    // The message wraps, so the height depends on the width. QWidget asks its layout for it, and
    // the layout takes the 16 margins off each side, leaving 388 for the text.
    block.setFixedHeight(block.heightForWidth(420));
    for (ui::Appearance appearance : kBoth) {
      const QImage shot =
          renderForTest(block, in(appearance), QString(compact ? "compact-" : "regular-") + label(appearance));
      EXPECT_EQ(shot.height() / shot.devicePixelRatio(), block.height());
      // The retry button's accent fill at its centre's left.
      const QPoint retry = actions->retryButton()->mapTo(&block, QPoint(4, actions->retryButton()->height() / 2));
      EXPECT_TRUE(colorNear(pixelAt(shot, retry), ui::Color::tovikAccent.resolve(appearance), 2));
    }
  }
}

}  // namespace
}  // namespace tovik::settings
