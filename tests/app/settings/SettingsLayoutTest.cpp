// Measurements of the settings window as drawn, light and dark: how strong a disabled button is,
// where the key check's dot and text start, the statistics page's spacing, the program icon on
// the dark about page and the opened usage details. Images go to <build>/snapshots/SettingsLayoutTest.*.
#include <QApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/settings/AboutParts.h"
#include "app/settings/AboutSettingsView.h"
#include "app/settings/BreakdownCard.h"
#include "app/settings/GeneralSettingsView.h"
#include "app/settings/HistorySettingsView.h"
#include "app/settings/HotkeyKeyCheckRow.h"
#include "app/settings/InsightsSettingsView.h"
#include "app/settings/DisclosureButton.h"
#include "app/settings/PageHeader.h"
#include "app/settings/UsageStatisticsCard.h"
#include "app/settings/VocabularySettingsView.h"
#include "app/ui/Button.h"
#include "app/ui/Card.h"
#include "app/ui/SettingRow.h"
#include "app/ui/RevealBox.h"
#include "app/ui/Text.h"
#include "app/ui/TextLabel.h"
#include "core/insights/InsightsService.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/support/TempFolder.h"

namespace tovik::settings {
namespace {

using testing::colorNear;
using testing::pixelAt;
using testing::renderForTest;

constexpr ui::Appearance kLightAndDark[] = {ui::Appearance::light, ui::Appearance::dark};
QString appearanceLabel(ui::Appearance appearance) { return appearance == ui::Appearance::light ? "light" : "dark"; }

// `widget`'s rectangle in `root`'s coordinates.
QRectF rectIn(const QWidget* widget, const QWidget* root) {
  return QRectF(QRect(widget->mapTo(root, QPoint(0, 0)), widget->size()));
}

// A card's drawn rectangle (its shadow room left out) in `root`'s coordinates.
QRectF cardIn(const ui::Card* card, const QWidget* root) {
  return card->cardRect().translated(QPointF(card->mapTo(root, QPoint(0, 0))));
}

// The card that holds `widget`.
const ui::Card* enclosingCard(const QWidget* widget) {
  for (const QWidget* up = widget; up; up = up->parentWidget()) {
    if (auto* card = qobject_cast<const ui::Card*>(up)) return card;
  }
  return nullptr;
}

// The page's cards, top first, without the cards inside cards.
std::vector<const ui::Card*> pageCards(const QWidget* page) {
  std::vector<const ui::Card*> cards;
  for (const ui::Card* card : page->findChildren<ui::Card*>()) {
    if (!card->isHidden() && !enclosingCard(card->parentWidget())) cards.push_back(card);
  }
  std::sort(cards.begin(), cards.end(),
            [page](const ui::Card* a, const ui::Card* b) { return cardIn(a, page).top() < cardIn(b, page).top(); });
  return cards;
}

// A page on the window's background at the width the frame gives it, as the shell draws it. The
// page keeps its geometry after a render (the shell's own layout changes when snapshot mode goes
// off again), so what a test measures is what the image shows.
class PageOnBackground final : public QWidget {
 public:
  explicit PageOnBackground(QWidget* page) : page_(page) {
    page_->setParent(this);
    const int width = 520 + 2 * PageMetrics::sideBleed();
    page_->setGeometry(FrameX - PageMetrics::sideBleed(), FrameTop, width, page_->heightForWidth(width));
    setFixedSize(width + 2 * FrameX, page_->height() + 2 * FrameTop);
  }
  static constexpr int FrameX = 32, FrameTop = 44;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ui::Color::tovikBackground.resolve(this));
  }

 private:
  QWidget* page_;
};

class SettingsLayoutTest : public SettingsTest {
 protected:
  std::shared_ptr<InsightsService> statistics(bool withDays, const std::string& name = "insights") {
    auto service = std::make_shared<InsightsService>(std::make_unique<InsightsStore>(
        folder.path() / name, DayCalendar("UTC", "ru_RU"), harness.clock, folder.path()));
    if (withDays) service->store().replaceAll(InsightsService::sampleDays(harness.clock.wallNow(), DayCalendar("UTC", "ru_RU")));
    return service;
  }
  testing::TempFolder folder;
};

// --- Disabled buttons ---------------------------------------------------------------------------

TEST_F(SettingsLayoutTest, ADisabledButtonIsDrawnAtHalfOpacityOnEveryPage) {
  launch();
  editSettings([](app::AppSettings& s) { s.historyRetention = HistoryRetention::off; });
  auto empty = statistics(false);
  auto* history = new HistorySettingsView(*bridge, environment());
  auto* insights = new InsightsSettingsView(*bridge, *empty, environment());
  auto* vocabulary = new VocabularySettingsView(*bridge, environment());
  struct Case {
    const char* name;
    QWidget* page;
    ui::Button* button;
  };
  const Case cases[] = {{"history", history, history->clearButton()},
                        {"insights", insights, insights->resetButton()},
                        {"vocabulary", vocabulary, vocabulary->addButton()}};
  for (const Case& c : cases) {
    PageOnBackground host(c.page);
    ASSERT_FALSE(c.button->isEnabled()) << c.name;
    for (ui::Appearance appearance : kLightAndDark) {
      SCOPED_TRACE(std::string(c.name) + " " + appearanceLabel(appearance).toStdString());
      const QImage shot = renderForTest(host, in(appearance), QString(c.name) + '-' + appearanceLabel(appearance));
      const QRectF area = rectIn(c.button, &host);
      ui::Button alone(c.button->text(), c.button->style());
      const QImage full = snapshots::renderWidget(alone, in(appearance));
      // The corner of the button's rectangle lies outside its rounded shape: what is behind it.
      const QColor behind = pixelAt(shot, area.topLeft() + QPointF(0.5, 0.5));
      EXPECT_NEAR(testing::drawnOpacity(shot, area, full, behind), 0.5, 0.05);
    }
  }
}

// --- The key check row ------------------------------------------------------------------------

TEST_F(SettingsLayoutTest, TheKeyCheckStartsItsDotAtTheRowsInsetAndItsTextEightAfterTheDot) {
  launch();
  vm->hotkeyActive.set(true);
  auto* page = new GeneralSettingsView(*bridge, environment());
  PageOnBackground host(page);
  auto* row = static_cast<HotkeyKeyCheckRow*>(page->keyCheck()->row());
  ASSERT_NE(row, nullptr);
  const ui::Card* card = enclosingCard(row);
  ASSERT_NE(card, nullptr);
  // The row above it, as every other row: its title 16 from the card's edge.
  const ui::SettingRow* keyRow = page->keyRow();
  for (ui::Appearance appearance : kLightAndDark) {
    SCOPED_TRACE(appearanceLabel(appearance).toStdString());
    const QImage shot = renderForTest(host, in(appearance), appearanceLabel(appearance));
    const QRectF edge = cardIn(card, &host);
    EXPECT_NEAR(rectIn(keyRow->titleLabel(), &host).left() - edge.left(), 16, 0.01);
    // The dot: the first pixels across the text's first line that leave the card's surface.
    const QRectF text = rectIn(row->label(), &host);
    const double line = text.top() + ui::TextMetrics(ui::Font::tovikCaption).lineHeight() / 2;
    const QColor surface = ui::Color::tovikSurface.resolve(appearance);
    const double scale = shot.devicePixelRatio();
    double dotLeft = -1;
    for (int x = static_cast<int>((edge.left() + 2) * scale); x < text.left() * scale; ++x) {
      if (!colorNear(shot.pixelColor(x, static_cast<int>(line * scale)), surface, 12)) {
        dotLeft = x / scale;
        break;
      }
    }
    EXPECT_NEAR(dotLeft - edge.left(), 16, 0.75) << "the dot";
    EXPECT_NEAR(text.left() - edge.left(), 16 + HotkeyKeyCheckRow::kDotSize + 8, 0.01) << "the text";
  }
}

// --- The statistics page ----------------------------------------------------------------------

// From the header's last line to the first card, and from the breakdown card to the footer's.
struct StatisticsGaps {
  double headerToFirstCard;
  double breakdownToFooter;
  double firstCardTop;
};

StatisticsGaps statisticsGaps(const InsightsSettingsView* page, const QWidget* root) {
  const PageHeader* header = page->findChild<PageHeader*>();
  const std::vector<const ui::Card*> cards = pageCards(page);
  const QRectF first = cardIn(cards.front(), root);
  const QRectF breakdown = cardIn(enclosingCard(page->breakdown()), root);
  const QRectF footer = cardIn(cards.back(), root);
  return {first.top() - rectIn(header->subtitleLabel(), root).bottom(), footer.top() - breakdown.bottom(), first.top()};
}

TEST_F(SettingsLayoutTest, TheStatisticsHeaderIs36AboveTheTilesAndTheCards28Apart) {
  launch();
  auto days = statistics(true);
  auto* page = new InsightsSettingsView(*bridge, *days, environment());
  PageOnBackground host(page);
  for (ui::Appearance appearance : kLightAndDark) renderForTest(host, in(appearance), appearanceLabel(appearance));
  const StatisticsGaps drawn = statisticsGaps(page, &host);
  // The header's 8 of bottom padding and the page's 28.
  EXPECT_NEAR(drawn.headerToFirstCard, 36, 0.5);
  EXPECT_NEAR(drawn.breakdownToFooter, 28, 0.5);
  // The empty page: its card as far below the header.
  auto none = statistics(false, "empty");
  auto* emptyPage = new InsightsSettingsView(*bridge, *none, environment());
  PageOnBackground emptyHost(emptyPage);
  renderForTest(emptyHost, in(ui::Appearance::light), "empty");
  const std::vector<const ui::Card*> cards = pageCards(emptyPage);
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_NEAR(cardIn(cards[0], &emptyHost).top() -
                  rectIn(emptyPage->findChild<PageHeader*>()->subtitleLabel(), &emptyHost).bottom(),
              36, 0.5);
  EXPECT_NEAR(cardIn(cards[1], &emptyHost).top() - cardIn(cards[0], &emptyHost).bottom(), 28, 0.5);
}

TEST_F(SettingsLayoutTest, TheStatisticsTilesStayPutWhenTheTabIsSwitchedInTheOpenWindow) {
  launch();
  InsightsService::setShared(statistics(true));
  SettingsView view(*bridge, environment(), SettingsTab::general, selection);
  view.resize(SettingsView::kWindowSize);
  view.show();
  selection.setTab(SettingsTab::insights);
  auto gaps = [&view] { return statisticsGaps(static_cast<InsightsSettingsView*>(view.page()), &view); };
  const double firstLaidOut = gaps().firstCardTop;
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_NEAR(gaps().firstCardTop, firstLaidOut, 0.5) << "laid out once, where it stays";
  EXPECT_NEAR(gaps().headerToFirstCard, 36, 0.5);
  selection.setTab(SettingsTab::history);
  QApplication::processEvents();
  selection.setTab(SettingsTab::insights);
  QApplication::processEvents();
  EXPECT_NEAR(gaps().firstCardTop, firstLaidOut, 0.5) << "and the same on the next visit";
  InsightsService::setShared(nullptr);
}

// --- The about page's icon ---------------------------------------------------------------------

TEST_F(SettingsLayoutTest, TheProgramIconStandsOutOnTheDarkAboutPage) {
  launch();
  auto* page = new AboutSettingsView(*bridge, AboutServices{});
  PageOnBackground host(page);
  const ProgramIconTile* tile = page->findChild<ProgramIconTile*>();
  ASSERT_NE(tile, nullptr);
  for (ui::Appearance appearance : kLightAndDark) {
    SCOPED_TRACE(appearanceLabel(appearance).toStdString());
    const QImage shot = renderForTest(host, in(appearance), appearanceLabel(appearance));
    const QRectF area = rectIn(tile, &host);
    const QColor background = ui::Color::tovikBackground.resolve(appearance);
    ASSERT_TRUE(colorNear(pixelAt(shot, area.topLeft() + QPointF(-4, 36)), background));
    // Along the tile's straight left edge, inside it.
    const QColor edge = pixelAt(shot, area.topLeft() + QPointF(0.25, 36));
    const auto distance = [](const QColor& a, const QColor& b) {
      return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
    };
    EXPECT_GE(distance(edge, background), 40) << edge.name().toStdString() << " on " << background.name().toStdString();
  }
}

// --- The usage details ---------------------------------------------------------------------------

// Opened, the details begin right under the disclosure (no padding of their own above the
// first line) and end with the identifier row and its button, whole, 14 above the card's edge.
TEST_F(SettingsLayoutTest, TheOpenedUsageDetailsStartUnderTheDisclosureAndEndWithTheWholeIdentifierRow) {
  launch();
  auto* page = new AboutSettingsView(*bridge, AboutServices{.telemetry = &harness.telemetry}, AboutLinks::fromBuild(),
                                     false, true);
  PageOnBackground host(page);
  const UsageStatisticsCard* usage = page->usageCard();
  ASSERT_NE(usage, nullptr);
  ASSERT_NE(usage->regenerateButton(), nullptr) << "open";
  const double lineHeight = ui::TextMetrics(ui::Font::tovikCaption).lineHeight();
  for (ui::Appearance appearance : kLightAndDark) {
    SCOPED_TRACE(appearanceLabel(appearance).toStdString());
    const QImage shot = renderForTest(host, in(appearance), appearanceLabel(appearance));
    const QRectF card = cardIn(usage->card(), &host);
    const QColor surface = ui::Color::tovikSurface.resolve(appearance);
    const QRectF disclosure = rectIn(usage->disclosure(), &host);
    EXPECT_NEAR(rectIn(usage->detailsBox(), &host).top(), disclosure.bottom(), 0.5) << "no room between them";
    // The first bullet line: its ink starts within its first line, right under the disclosure.
    const QRectF inner(card.left() + 16, disclosure.bottom(), card.width() - 32, 3 * lineHeight);
    const QRectF first = testing::inkBounds(shot, inner, surface);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_GE(first.top(), disclosure.bottom());
    EXPECT_LT(first.top() - disclosure.bottom(), lineHeight / 2) << "the first bullet line's ink";

    // The identifier row: its text and its button drawn whole, 14 above the card's bottom edge.
    const ui::Button* button = usage->regenerateButton();
    const QRectF row = rectIn(button->parentWidget(), &host);
    EXPECT_NEAR(card.bottom() - row.bottom(), 14, 0.5) << "the details' bottom padding";
    const QRectF text = testing::inkBounds(shot, rectIn(usage->identifierLabel(), &host), surface);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_LT(text.bottom(), card.bottom() - 14) << "the identifier's text";
    const QRectF buttonArea = rectIn(button, &host);
    ui::Button alone(button->text(), button->style());
    const QImage full = snapshots::renderWidget(alone, in(appearance));
    const QPointF fillPoint(buttonArea.width() / 2, buttonArea.height() - 3);  // under the title, in its fill
    EXPECT_TRUE(colorNear(pixelAt(shot, buttonArea.topLeft() + fillPoint), pixelAt(full, fillPoint), 3))
        << "the button's fill at its bottom";
    EXPECT_TRUE(colorNear(pixelAt(shot, QPointF(buttonArea.center().x(), buttonArea.bottom() + 7)), surface, 3))
        << "the card's surface under the button";
  }
}

}  // namespace
}  // namespace tovik::settings
