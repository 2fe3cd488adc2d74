// Motion on the settings pages, in virtual time: the speech model row (a new kind cross-fading
// while the row's height follows, the download's digits counting, the ring's ease), rows of the
// history and the vocabulary coming and going, and the about page's two disclosures. Each with
// its start, middle and end, its duration and its form under reduce motion; middle frames are
// kept for review, light and dark (<build>/snapshots/SettingsMotionTest.*).
#include <QApplication>
#include <QLayout>

#include <gtest/gtest.h>

#include <chrono>

#include "app/model/AppViewModel.h"
#include "app/settings/AboutSettingsView.h"
#include "app/settings/DisclosureButton.h"
#include "app/settings/HistoryRowView.h"
#include "app/settings/HistorySettingsView.h"
#include "app/settings/RowList.h"
#include "app/settings/SpeechModelRow.h"
#include "app/settings/UsageStatisticsCard.h"
#include "app/viewbase/ProblemActions.h"
#include "app/settings/VocabularyRowView.h"
#include "app/settings/VocabularySettingsView.h"
#include "app/ui/Appearance.h"
#include "app/ui/Card.h"
#include "app/ui/CountingText.h"
#include "app/ui/CrossFadeSlot.h"
#include "app/ui/ProgressRing.h"
#include "app/ui/RevealBox.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/app/support/ImageChecks.h"
#include "tests/app/ui/MotionChecks.h"

namespace tovik::settings {
namespace {

using app::ASRReadiness;
using app::HistoryRow;
using app::ModelRow;
using app::ModelStatus;
using app::VocabularyRow;
using ui::testing::quickSpringLength;
using ui::testing::quickSpringShare;

// Two virtual clocks are in play: clock drives the animations, while harness.clock dates the
// dictations. Nothing moves until a test advances clock, so values read right after a change are
// those of its first frame.
class SettingsMotionTest : public SettingsTest {
 protected:
  // Every test starts launched, so a change that must reach the harness before launch() cannot be
  // made in a test body of this fixture.
  void SetUp() override {
    SettingsTest::SetUp();
    launch();
  }

  // `content` alone in a shown window `width` wide and as tall as it asks (as the settings pane
  // sizes a page), so its changes animate.
  template <class T>
  T* showAlone(T* content, int width) {
    // settle() walks content_, so it is set before anything is laid out. Only one content is
    // tracked at a time.
    content_ = content;
    content->setParent(&window_);
    // The height of 100 is provisional; settle() replaces it with what the content asks for at
    // this width.
    content->setGeometry(0, 0, width, 100);
    window_.show();
    settle();
    return content;
  }
  // Called after the content is shown, it leaves the first layout alone and governs the changes
  // that follow.
  void reduceMotion() { ui::setReduceMotionOverride(&window_, true); }
  // A moving part asks for room on every frame: every layout settled from the inside out, and
  // the content as tall as it asks now (as the settings pane sizes its page).
  void settle() {
    // The first pass resizes the content, which can change what the parts inside ask for; the
    // second pass works from those sizes.
    for (int i = 0; i < 2; ++i) {
      // Only layout requests are delivered, so other posted events, deferred deletions among them,
      // stay queued until a test sends them.
      QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      const QList<QWidget*> inside = content_->findChildren<QWidget*>();
      // findChildren() lists a parent before its descendants; walked backwards, the innermost
      // layouts are settled before those that depend on their size.
      for (auto w = inside.rbegin(); w != inside.rend(); ++w) {
        if ((*w)->layout()) (*w)->layout()->activate();
      }
      if (content_->layout()) content_->layout()->activate();
      const int width = content_->width();
      const int height =
          content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
      content_->resize(width, height);
      window_.resize(width, height);
    }
  }
  // The height `widget` asks for at `width`.
  static int heightAt(const QWidget* widget, int width) {
    // A widget without height for width, or one that answers with a negative height, falls back to
    // its size hint.
    const int forWidth = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
    return forWidth >= 0 ? forWidth : widget->sizeHint().height();
  }
  // `widget` now in `appearance`, kept for review as <Suite.Test>-<label>-light|dark.png; drawn
  // at the size the window gives it (a render lays a widget out at its own size otherwise).
  QImage drawn(QWidget& widget, ui::Appearance appearance, const QString& label) {
    settle();
    // setFixedSize() overwrites both size limits, so they are saved here and put back after the
    // render. Left fixed, the widget could not follow the rest of its animation.
    const QSize size = widget.size(), minimum = widget.minimumSize(), maximum = widget.maximumSize();
    widget.setFixedSize(size);
    const QImage image = tovik::testing::renderForTest(
        widget, in(appearance), label + (appearance == ui::Appearance::light ? "-light" : "-dark"));
    widget.setMinimumSize(minimum);
    widget.setMaximumSize(maximum);
    settle();
    return image;
  }
  // `widget` now, light and dark, for review.
  void review(QWidget& widget, const QString& label) {
    // Neither render advances the clock, so both pictures show the same instant. Nothing is
    // checked here.
    for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) drawn(widget, appearance, label);
  }
  // The y of `widget` in the window.
  int top(const QWidget* widget) const { return widget->mapTo(&window_, QPoint(0, 0)).y(); }

  // Id, name and size are the same on every call, so setting another one changes only the status
  // and the failure of the same model.
  static ModelRow model(ModelStatus status, std::optional<ModelDownloadFailure> failure = std::nullopt) {
    return ModelRow{"turbo", "Whisper Turbo", 1'620'000'000, status, true, failure};
  }
  // Every call draws a new random id. A row that should count as the same one must be reused from
  // an earlier call, not built again with the same text.
  HistoryRow dictation(const std::string& text, double minutesAgo) {
    // The age is cut to whole seconds: 0.5 minutes become 30 s before the harness's wall time.
    return HistoryRow{Uuid::random(), harness.clock.wallNow() - std::chrono::seconds(static_cast<int>(minutesAgo * 60)),
                      text, std::nullopt, std::string("Mousepad"), 4};
  }
  // As with dictation(), each call makes a new id, so equal words still give a different row.
  static VocabularyRow term(const std::string& canonical, std::vector<std::string> spoken = {}) {
    return VocabularyRow{Uuid::random(), canonical, std::move(spoken)};
  }

  // As a member of the derived class it is destroyed before the fixture's bridge and state, and
  // takes the content, its child, with it. The pages therefore never outlive the bridge they were
  // built on.
  QWidget window_;
  // Not owned through this pointer: the content belongs to window_. Null until showAlone() runs.
  QWidget* content_ = nullptr;
};

// --- The speech model row ----------------------------------------------------------------------

TEST_F(SettingsMotionTest, AModelRowOfANewKindCrossFadesOnTheSpringWhileItsHeightFollows) {
  // The row starts on the failure because its status is the taller one; the checks below need a
  // height that shrinks.
  vm->models.set({model(ModelStatus::notInstalled(), ModelDownloadFailure::noNetwork())});
  auto* card = new ui::Card(0);
  auto* row = new SpeechModelRow(*bridge, "https://huggingface.co");
  card->setContent(row);
  showAlone(card, 596);
  ui::CrossFadeSlot* status = row->statusSlot();
  // Both heights are compared at this one width, since a wrapped text asks for a different height
  // at another.
  const int width = status->width();
  const int failed = status->height();
  const int cardHeight = card->height();

  vm->models.set({model(ModelStatus::downloading(0.42))});
  // statusArea() already returns the new part, while the slot around it still shows the old one
  // and keeps its height.
  ASSERT_EQ(row->statusArea()->kind(), ModelRowLook::Status::downloading) << "the new status takes input at once";
  const int downloading = heightAt(row->statusArea(), width);
  ASSERT_LT(downloading, failed);
  EXPECT_EQ(status->progress(), 0) << "start";
  EXPECT_EQ(status->heightForWidth(width), failed);
  EXPECT_EQ(row->controlSlot()->progress(), 0);

  clock.advance(0.08);
  // The expected share of the way at this time. Heights run in a straight line over it: from 60 to
  // 40 with a share of 0.25, the slot asks for 55.
  const double share = quickSpringShare(0.08);
  EXPECT_NEAR(status->progress(), share, 1e-6) << "middle";
  EXPECT_NEAR(row->controlSlot()->progress(), share, 1e-6) << "the ring and its button fade in with it";
  EXPECT_NEAR(status->heightForWidth(width), failed + (downloading - failed) * share, 1);
  // The window takes on the content's new height only when settle() runs, so the card is measured
  // after it.
  settle();
  EXPECT_NEAR(card->height(), cardHeight + (downloading - failed) * share, 1) << "the row's height follows";
  review(*card, "middle");

  // 0.08 s have already passed, so this stops 0.02 s before the spring's length, and the next step
  // lands 0.02 s after it. The two checks close in on the end from both sides.
  clock.advance(quickSpringLength() - 0.08 - 0.02);
  EXPECT_TRUE(status->isSwapping()) << "still moving just before the spring's end";
  clock.advance(0.04);
  EXPECT_FALSE(status->isSwapping()) << "end";
  EXPECT_EQ(status->heightForWidth(width), downloading);
}

// At the cross-fade's middle nothing is cut at its sides, light and dark: a download started
// again brings its ring whole into the centred control (its top and bottom drawn as at rest),
// while the error line going out keeps the width the ring now takes from the status; a
// download failing lets the ring go whole.
TEST_F(SettingsMotionTest, AtTheCrossFadesMiddleTheRingAndTheLeavingErrorLineAreDrawnWhole) {
  auto* card = new ui::Card(0);
  auto* row = new SpeechModelRow(*bridge, "https://huggingface.co");
  card->setContent(row);
  const auto failed = [this] {
    vm->models.set({model(ModelStatus::notInstalled(), ModelDownloadFailure::noNetwork())});
  };
  const auto downloading = [this] { vm->models.set({model(ModelStatus::downloading(0.42))}); };
  // The drawn extent of strong ink (the ring's arc, a text) inside `area` of the card.
  const auto ink = [](const QImage& image, const QRectF& area, ui::Appearance appearance) {
    // The threshold of 40 leaves out faint pixels, so only strong strokes count towards the
    // extent.
    return tovik::testing::inkBounds(image, area, ui::Color::tovikSurface.resolve(appearance), 40);
  };
  const auto rectInCard = [card](const QWidget* w) { return QRectF(QRect(w->mapTo(card, QPoint(0, 0)), w->size())); };
  // The ring's arc as drawn, relative to where the ring lies now (the centred control moves with
  // the row's height).
  const auto arc = [&](const QImage& image, const QWidget* ring, ui::Appearance appearance) {
    const QRectF area = rectInCard(ring);
    // Two pixels of margin catch ink that spills over the ring's rectangle. Subtracting the ring's
    // corner makes pictures comparable even when the row's height has moved the ring.
    return ink(image, area.adjusted(-2, -2, 2, 2), appearance).translated(-area.topLeft());
  };
  // Both rounds use the same row: each ends at rest on the failure, and the next begins by
  // starting a download from there.
  for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
    SCOPED_TRACE(appearance == ui::Appearance::light ? "light" : "dark");
    // Set before any change, because the picture of a leaving part is taken from the live window
    // when the swap starts, not from the later render.
    ui::setAppearanceOverride(&window_, appearance);  // the pictures taken live too
    downloading();
    // content_ is null only in the first round, so the card is shown once and then reused.
    if (!content_) showAlone(card, 540);  // as wide as the about page has it
    // Long enough for any change still running to end, so the pictures that follow are taken at
    // rest.
    clock.advance(1);
    const QImage atRest = drawn(*card, appearance, "ring-at-rest");
    const QRectF ringAtRest = arc(atRest, row->control()->ring(), appearance);
    // The whole control, ring and cancel button together, since the leaving picture compared with
    // it later holds both.
    const QRectF controlAtRest = ink(atRest, rectInCard(row->controlSlot()).adjusted(-2, -2, 2, 2), appearance);
    ASSERT_FALSE(ringAtRest.isEmpty());

    failed();
    clock.advance(1);
    const QImage failedAtRest = drawn(*card, appearance, "error-at-rest");
    const ErrorMessageLine* error = row->statusArea()->findChild<ErrorMessageLine*>();
    ASSERT_NE(error, nullptr);
    // Read while the error is at rest: once the download starts, the ring takes width from the
    // status and the slot is narrower.
    const int statusWidth = row->statusSlot()->width();
    // The error line's band, across the card to the control's side.
    const QRectF line = rectInCard(error).adjusted(0, 0, card->width() - rectInCard(error).right() - 24, 0);
    const QRectF lineAtRest = ink(failedAtRest, line, appearance);
    ASSERT_FALSE(lineAtRest.isEmpty());

    downloading();
    clock.advance(0.08);
    ASSERT_TRUE(row->statusSlot()->isSwapping());
    ASSERT_NE(row->statusSlot()->leavingPicture(), nullptr);
    EXPECT_EQ(row->statusSlot()->leavingPicture()->width(), statusWidth) << "the picture keeps its content's width";
    const QImage coming = drawn(*card, appearance, "ring-coming");
    // Had the leaving line been cut or wrapped again at the narrower width, its ink would end
    // further left than at rest.
    EXPECT_NEAR(ink(coming, line, appearance).right(), lineAtRest.right(), 1) << "the error line's end";
    const QRectF ringComing = arc(coming, row->control()->ring(), appearance);
    EXPECT_NEAR(ringComing.top(), ringAtRest.top(), 1) << "the ring's top";
    EXPECT_NEAR(ringComing.bottom(), ringAtRest.bottom(), 1) << "the ring's bottom";

    // The download must be at rest before it fails, or the control's leaving picture would show a
    // half-faded ring.
    clock.advance(1);
    failed();
    clock.advance(0.08);
    ASSERT_TRUE(row->controlSlot()->isSwapping());
    // The ring's picture, with its cancel button's, in the control as it goes.
    const QImage going = drawn(*card, appearance, "ring-going");
    const QRectF ringGoing = ink(going, rectInCard(row->controlSlot()).adjusted(-2, -2, 2, 2), appearance);
    // (Half faded, each antialiased edge may drop below the ink's threshold.)
    EXPECT_NEAR(ringGoing.height(), controlAtRest.height(), 2) << "the ring's picture, whole";
    // Ends the swap, so the next appearance does not begin in the middle of a fade.
    clock.advance(1);
  }
}

TEST_F(SettingsMotionTest, UnderReduceMotionTheModelRowOnlyCrossFadesAndItsHeightChangesAfter) {
  vm->models.set({model(ModelStatus::notInstalled(), ModelDownloadFailure::noNetwork())});
  auto* row = showAlone(new SpeechModelRow(*bridge, "https://huggingface.co"), 576);
  // Switched on after the row is shown and before the status changes, so the change itself runs
  // reduced.
  reduceMotion();
  ui::CrossFadeSlot* status = row->statusSlot();
  const int width = status->width();
  const int failed = status->height();
  vm->models.set({model(ModelStatus::downloading(0.42))});
  clock.advance(0.08);
  EXPECT_NEAR(status->progress(), quickSpringShare(0.08), 1e-6) << "the fade stays";
  // The new status is already fading in, yet the slot keeps asking for the old height until the
  // fade is over.
  EXPECT_EQ(status->heightForWidth(width), failed) << "nothing moves";
  clock.advance(quickSpringLength());
  EXPECT_LT(status->heightForWidth(width), failed) << "then the height at once";
}

TEST_F(SettingsMotionTest, TheDownloadDigitsCountOnTheSpringAndTheRingEasesOutOverAFifthOfASecond) {
  // From 31 to 32 only the last digit differs, so one glyph leaves and one comes while the others
  // stay.
  vm->models.set({model(ModelStatus::downloading(0.31))});
  auto* card = new ui::Card(0);
  auto* row = new SpeechModelRow(*bridge, "https://huggingface.co");
  card->setContent(row);
  showAlone(card, 596);
  ui::CountingText* text = row->statusArea()->downloadText();
  ui::ProgressRing* ring = row->control()->ring();
  ASSERT_NE(text, nullptr);
  ASSERT_NE(ring, nullptr);
  // The glyph of `c` rising out (below 0) or in (above 0).
  const auto rolling = [text](QChar c, int side) {
    for (const ui::CountingText::Glyph& g : text->shownGlyphs()) {
      // The product is positive only when the rise has the sign of side: a rise of -3 matches side
      // -1 and a rise of 3 matches side 1. A glyph at rest has rise 0 and matches neither.
      if (g.character == c && g.rise * side > 0) return g;
    }
    // An opacity of -1 stands for no such glyph, a value that no drawn glyph has.
    return ui::CountingText::Glyph{QChar(), 0, 0, -1};
  };

  vm->models.set({model(ModelStatus::downloading(0.32))});
  // text() gives the final text at once; only the glyphs and the ring lag behind.
  EXPECT_TRUE(text->text().endsWith(" · 32%"));
  EXPECT_EQ(text->progress(), 0) << "start";
  EXPECT_DOUBLE_EQ(ring->shownFraction(), 0.31);
  clock.advance(0.1);
  const double share = quickSpringShare(0.1);
  EXPECT_NEAR(text->progress(), share, 1e-6) << "middle";
  // The leaving digit goes from 0 to -kTravel and the coming one from kTravel to 0, both over the
  // same share, so they stay kTravel apart.
  EXPECT_NEAR(rolling('1', -1).rise, -ui::CountingText::kTravel * share, 1e-6) << "the 1 of 31 % rises out";
  EXPECT_NEAR(rolling('1', -1).opacity, 1 - share, 1e-6);
  EXPECT_NEAR(rolling('2', 1).rise, ui::CountingText::kTravel * (1 - share), 1e-6) << "the 2 of 32 % rises in";
  // 0.1 s is half of the ring's 0.2 s, so the ring has covered the eased half of the step from
  // 0.31 to 0.32. It follows its own curve and not the digits' spring.
  EXPECT_NEAR(ring->shownFraction(), 0.31 + 0.01 * ui::kEaseOut.progress(0.5), 1e-9) << "the ring's ease-out, halfway";
  review(*card, "middle");
  clock.advance(0.1);
  EXPECT_DOUBLE_EQ(ring->shownFraction(), 0.32) << "the ring ends at 0.2 s";
  EXPECT_TRUE(driver.frameTimerRunning()) << "the count is still on its spring";
  clock.advance(quickSpringLength());
  EXPECT_EQ(text->progress(), 1) << "end";
  EXPECT_EQ(rolling('2', 1).opacity, -1) << "nothing rolls at rest";

  reduceMotion();
  vm->models.set({model(ModelStatus::downloading(0.33))});
  clock.advance(0.1);
  for (const ui::CountingText::Glyph& g : text->shownGlyphs()) EXPECT_EQ(g.rise, 0) << "reduced: no rise";
  // Stays at -1 if no 3 is fading, which fails the check below.
  double fading = -1;
  for (const ui::CountingText::Glyph& g : text->shownGlyphs()) {
    // The text 33% holds two of these digits. The first did not change and is fully opaque, so the
    // opacity below 1 picks out the coming one.
    if (g.character == '3' && g.opacity < 1) fading = g.opacity;
  }
  EXPECT_NEAR(fading, share, 1e-6) << "only the fade";
}

// --- Rows of the history and the vocabulary ---------------------------------------------------

TEST_F(SettingsMotionTest, AHistoryRowGoesWithItsFadeWhileItsRoomClosesAndTheRowsBelowMoveUp) {
  // Built once and reused below: the ids are random, so rebuilt rows would all count as new and no
  // view would be kept.
  const std::vector<HistoryRow> three{dictation("первая запись", 1), dictation("вторая запись", 2),
                                      dictation("третья запись", 3)};
  vm->history.set(three);
  auto* page = showAlone(new HistorySettingsView(*bridge, environment()), 576);
  const std::vector<HistoryRowView*> before = page->rows();
  ASSERT_EQ(before.size(), 3u);
  // Taken while the row is still listed, so that the box can be followed after its row has left
  // rows().
  ui::RevealBox* going = page->rowList()->boxOf(before[1]);
  const int room = going->height();
  const int third = top(before[2]);

  vm->history.set({three[0], three[2]});
  EXPECT_EQ(page->rows(), (std::vector<HistoryRowView*>{before[0], before[2]})) << "the others stay the same views";
  // The removed row is gone from the page's rows at once, but the list keeps its box until the
  // fade and the closing of its room are done.
  EXPECT_EQ(page->rowList()->leavingCount(), 1u);
  EXPECT_TRUE(going->testAttribute(Qt::WA_TransparentForMouseEvents)) << "what goes takes no input";
  EXPECT_EQ(going->opacity(), 1) << "start";
  EXPECT_EQ(going->room(), 1);
  clock.advance(0.08);
  const double share = quickSpringShare(0.08);
  EXPECT_NEAR(going->opacity(), 1 - share, 1e-6) << "middle";
  EXPECT_NEAR(going->room(), 1 - share, 1e-6);
  settle();
  // The row below has moved by the share of the room already closed: with 60 of room and a share
  // of 0.5, it stands 30 higher. The tolerance covers rounding to whole pixels.
  EXPECT_NEAR(top(before[2]), third - room * share, 1.5) << "the row below moves up with it";
  review(*page, "delete");
  clock.advance(quickSpringLength());
  // The positions change only with a new layout, so the third row is measured after settling. At
  // rest it has moved by exactly the room.
  settle();
  EXPECT_EQ(page->rowList()->leavingCount(), 0u) << "end";
  EXPECT_EQ(top(before[2]), third - room);
}

TEST_F(SettingsMotionTest, UnderReduceMotionAHistoryRowFadesInPlaceAndItsRoomClosesAfter) {
  const std::vector<HistoryRow> three{dictation("первая запись", 1), dictation("вторая запись", 2),
                                      dictation("третья запись", 3)};
  vm->history.set(three);
  auto* page = showAlone(new HistorySettingsView(*bridge, environment()), 576);
  reduceMotion();
  const std::vector<HistoryRowView*> before = page->rows();
  ui::RevealBox* going = page->rowList()->boxOf(before[1]);
  const int room = going->height();
  const int third = top(before[2]);
  vm->history.set({three[0], three[2]});
  clock.advance(0.08);
  settle();
  EXPECT_NEAR(going->opacity(), 1 - quickSpringShare(0.08), 1e-6) << "the fade stays";
  // With reduced motion the fade and the room are split: the room stays full while the row fades
  // and closes in one step afterwards.
  EXPECT_EQ(top(before[2]), third) << "nothing moves while it fades";
  clock.advance(quickSpringLength());
  settle();
  EXPECT_EQ(top(before[2]), third - room) << "then the row below takes its place at once";
}

TEST_F(SettingsMotionTest, ClearingTheHistoryFadesTheListOutAndTheEmptyCardIn) {
  vm->history.set({dictation("первая запись", 1), dictation("вторая запись", 2)});
  auto* page = showAlone(new HistorySettingsView(*bridge, environment()), 576);
  const std::vector<HistoryRowView*> before = page->rows();
  const int listHeight = page->listBox()->height();

  vm->history.set({});
  EXPECT_TRUE(page->rows().empty());
  EXPECT_FALSE(page->listBox()->isShown());
  EXPECT_TRUE(page->emptyBox()->isShown());
  // The page's rows are empty at once, while the list keeps its old views so the card can fade out
  // with its content instead of going blank.
  EXPECT_EQ(page->rowList()->rows(), (std::vector<QWidget*>{before[0], before[1]})) << "the card goes out as it was";
  EXPECT_EQ(page->listBox()->opacity(), 1) << "start";
  EXPECT_EQ(page->emptyBox()->opacity(), 0);
  clock.advance(0.08);
  const double share = quickSpringShare(0.08);
  EXPECT_NEAR(page->listBox()->opacity(), 1 - share, 1e-6) << "middle";
  EXPECT_NEAR(page->emptyBox()->opacity(), share, 1e-6);
  // The box closes from its full height to nothing while the empty card comes in, so the height
  // left is the part not yet covered.
  EXPECT_NEAR(page->listBox()->heightForWidth(page->listBox()->width()), listHeight * (1 - share), 1);
  review(*page, "clear");
  clock.advance(quickSpringLength());
  EXPECT_TRUE(page->listCard()->isHidden()) << "end";
  EXPECT_FALSE(page->emptyCard()->isHidden());
  // The old views are released only when the fade ends; before that the card still draws them.
  EXPECT_TRUE(page->rowList()->rows().empty()) << "its rows went with it";
}

TEST_F(SettingsMotionTest, ANewDictationComesInAtTheTopWithItsFadeAndRoom) {
  vm->history.set({dictation("первая запись", 2)});
  auto* page = showAlone(new HistorySettingsView(*bridge, environment()), 576);
  HistoryRowView* old = page->rows().front();
  // old->row() carries the id of the row already shown, so its view is kept and only the first row
  // is new.
  vm->history.set({dictation("новая запись", 1), old->row()});
  ASSERT_EQ(page->rows().size(), 2u);
  EXPECT_EQ(page->rows()[1], old);
  ui::RevealBox* coming = page->rowList()->boxOf(page->rows()[0]);
  EXPECT_FALSE(coming->testAttribute(Qt::WA_TransparentForMouseEvents)) << "it takes input at once";
  // A coming row starts with no room, so the rows below do not jump when it is inserted.
  EXPECT_EQ(coming->room(), 0) << "start";
  clock.advance(0.08);
  EXPECT_NEAR(coming->room(), quickSpringShare(0.08), 1e-6) << "middle";
  EXPECT_NEAR(coming->opacity(), quickSpringShare(0.08), 1e-6);
  clock.advance(quickSpringLength());
  EXPECT_EQ(coming->room(), 1) << "end";
}

TEST_F(SettingsMotionTest, AnAddedOrLearnedTermComesInAtTheEndAndADeletedOneGoes) {
  vm->vocabulary.set({term("Kubernetes", {"кубер"})});
  auto* page = showAlone(new VocabularySettingsView(*bridge, environment()), 576);
  VocabularyRowView* first = page->rows().front();

  // Added through the form.
  vm->addVocabulary("useEffect", {});
  // The list has followed by the time addVocabulary() returns, so the new row can be looked up
  // without running the event loop.
  ASSERT_EQ(page->rows().size(), 2u);
  EXPECT_EQ(page->rows()[0], first);
  ui::RevealBox* added = page->rowList()->boxOf(page->rows()[1]);
  EXPECT_EQ(added->room(), 0) << "start";
  clock.advance(0.08);
  EXPECT_NEAR(added->room(), quickSpringShare(0.08), 1e-6) << "middle";
  review(*page, "add");
  clock.advance(quickSpringLength());
  EXPECT_EQ(added->room(), 1) << "end";

  // Learned from a correction: the backend adds it to the list.
  std::vector<VocabularyRow> learned = vm->vocabulary.get();
  // Appended to a copy of the current list, the term becomes the third row, which is the index
  // looked up below.
  learned.push_back(term("GitHub"));
  vm->vocabulary.set(learned);
  ui::RevealBox* learnedBox = page->rowList()->boxOf(page->rows()[2]);
  clock.advance(0.08);
  EXPECT_NEAR(learnedBox->opacity(), quickSpringShare(0.08), 1e-6);
  clock.advance(quickSpringLength());

  // Deleted: it goes with its divider.
  ui::RevealBox* going = page->rowList()->boxOf(page->rows()[1]);
  // The box was taken first, because after this call index 1 belongs to the next term.
  vm->deleteVocabulary(page->rows()[1]->row().id);
  // A leaving row no longer counts among the page's rows, though its box is still closing.
  EXPECT_EQ(page->rows().size(), 2u);
  clock.advance(0.08);
  EXPECT_NEAR(going->room(), 1 - quickSpringShare(0.08), 1e-6);
  clock.advance(quickSpringLength());
  EXPECT_EQ(page->rowList()->leavingCount(), 0u);

  // The last one: the list card goes and the empty card comes.
  vm->vocabulary.set({});
  // Two terms are left, and both go at once: the whole list card fades instead of its single rows.
  clock.advance(0.08);
  EXPECT_NEAR(page->emptyBox()->opacity(), quickSpringShare(0.08), 1e-6);
  EXPECT_NEAR(page->listBox()->opacity(), 1 - quickSpringShare(0.08), 1e-6);
  clock.advance(quickSpringLength());
  EXPECT_TRUE(page->listCard()->isHidden());
}

// --- The about page's disclosures ---------------------------------------------------------------

TEST_F(SettingsMotionTest, TheAcknowledgementsFadeInWithTheChevronOnOneSpringAndTheUninstallRowMoves) {
  AboutLinks links = AboutLinks::fromBuild();
  auto* page = showAlone(new AboutSettingsView(*bridge, AboutServices{.telemetry = &harness.telemetry}, links), 596);
  ui::RevealBox* box = page->acknowledgementsBox();
  QWidget* uninstall = page->uninstallButton();
  // The resting place with the details closed; the middle and the end of the movement are measured
  // from it.
  const int closed = top(uninstall);

  page->acknowledgementsDisclosure()->click();
  EXPECT_TRUE(page->acknowledgementsShown());
  EXPECT_EQ(box->opacity(), 0) << "start";
  EXPECT_EQ(page->acknowledgementsDisclosure()->turn(), 0);
  clock.advance(0.08);
  const double share = quickSpringShare(0.08);
  EXPECT_NEAR(box->opacity(), share, 1e-6) << "middle";
  EXPECT_NEAR(box->room(), share, 1e-6);
  EXPECT_NEAR(page->acknowledgementsDisclosure()->turn(), share, 1e-6) << "the chevron turns on the same spring";
  // The row below moves only when the layout runs, so its position is read after settling.
  settle();
  const int middle = top(uninstall);
  EXPECT_GT(middle, closed) << "the uninstall row moves down with it";
  review(*page, "acknowledgements");
  clock.advance(quickSpringLength());
  settle();
  const int open = top(uninstall);
  // Checked only now, because the full distance is known once the details are open. With the row
  // at 400 closed and 500 open, a share of 0.3 puts it at 430.
  EXPECT_NEAR(middle, closed + (open - closed) * share, 2);

  page->acknowledgementsDisclosure()->click();
  clock.advance(0.08);
  // Closing runs the same spring from the open state, so the share at 0.08 s is reused and counted
  // down from 1.
  EXPECT_NEAR(box->opacity(), 1 - share, 1e-6) << "closing fades it out";
  clock.advance(quickSpringLength());
  settle();
  EXPECT_TRUE(box->isHidden());
  EXPECT_EQ(top(uninstall), closed);
}

TEST_F(SettingsMotionTest, TheUsageDetailsFadeInWithTheChevronAndUnderReduceMotionOnlyFade) {
  harness.telemetry.setEnabled(true);
  auto* page = showAlone(new AboutSettingsView(*bridge, AboutServices{.telemetry = &harness.telemetry},
                                               AboutLinks::fromBuild()),
                         596);
  UsageStatisticsCard* card = page->usageCard();
  ASSERT_NE(card, nullptr);
  card->disclosure()->click();
  // Fetched after the click, since the details exist only while they are open or closing.
  ui::RevealBox* box = card->detailsBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->opacity(), 0) << "start";
  clock.advance(0.08);
  const double share = quickSpringShare(0.08);
  EXPECT_NEAR(box->opacity(), share, 1e-6) << "middle";
  EXPECT_NEAR(box->room(), share, 1e-6);
  EXPECT_NEAR(card->disclosure()->turn(), share, 1e-6);
  review(*page, "usage");
  clock.advance(quickSpringLength());
  EXPECT_EQ(box->opacity(), 1) << "end";

  card->disclosure()->click();
  clock.advance(quickSpringLength() + 0.02);
  // The closed details are removed by a deferred deletion, which waits for an event loop; none
  // runs here, so it is delivered by hand. The old box pointer must not be used after this.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(card->detailsBox(), nullptr) << "closed, the details go";
  EXPECT_EQ(card->statusLabel(), nullptr);

  reduceMotion();
  card->disclosure()->click();
  // Opening builds the details anew, so the pointer is fetched again.
  box = card->detailsBox();
  // On opening, the reduced form gives the full room first and fades the content into it, so
  // nothing moves while the fade runs.
  EXPECT_EQ(box->room(), 1) << "reduced: the room opens at once";
  EXPECT_EQ(card->disclosure()->turn(), 1) << "and the chevron turns at once";
  clock.advance(0.08);
  EXPECT_NEAR(box->opacity(), share, 1e-6) << "the fade stays";
}

}  // namespace
}  // namespace tovik::settings
