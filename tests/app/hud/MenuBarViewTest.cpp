// The menu-bar panel over a launched application state on virtual time with the recording
// backend: the status colour, the middle's choice and its actions, the copy confirmation, the
// command rows and their keys, and review shots in both appearances.
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/hud/MenuBarPanel.h"
#include "app/hud/MenuBarRules.h"
#include "app/hud/MenuBarSections.h"
#include "app/hud/MenuBarView.h"
#include "app/hud/MenuRow.h"
#include "app/model/UserFacingText.h"
#include "app/periphery/AppUpdater.h"
#include "app/ui/Button.h"
#include "app/ui/StatusDot.h"
#include "app/ui/TextLabel.h"
#include "app/viewbase/ProblemActions.h"
#include "app/viewbase/ViewModelBridge.h"
#include "core/text/ByteCountFormat.h"
#include "tests/app/model/LanguageGuard.h"
#include "tests/app/model/ViewModelHarness.h"
#include "tests/app/support/ImageChecks.h"
#include "tests/app/ui/ControlsFixture.h"

namespace tovik::hud {
namespace {

using tovik::testing::renderForTest;
using Ready = app::ASRReadiness;

// Drives the panel's rules and widgets without real time, network or backend. The MenuBarRules
// tests are plain tables over pure functions. The others use a fixture that launches a view model,
// builds the view with make() and shows its panel with open(), in that order. A test then sets a
// value on the view model or clicks a widget, and reads the result from the widgets at once.
// Effects come out in two logs: backend calls through the harness, and requests for settings or
// quitting in events, noted with whether the panel was still visible.
constexpr const char* kHub = "https://huggingface.co";

// The rows share one title, so tests tell them apart by id. The default size only matters where
// the call to action quotes it.
app::ModelRow row(std::string id, app::ModelStatus status, bool recommended,
                  std::optional<ModelDownloadFailure> failure = std::nullopt, std::int64_t size = 1'600'000'000) {
  return app::ModelRow{std::move(id), "Model", size, status, recommended, std::move(failure)};
}

// Only the id and text are filled in; the random id keeps two rows with the same text distinct.
app::HistoryRow dictation(std::string text) {
  app::HistoryRow r;
  r.id = Uuid::random();
  r.text = std::move(text);
  return r;
}

// Paired with an error state, this action turns the message from a failure into a notice of
// success.
app::HUDNoticeAction undoAction() {
  return app::HUDNoticeAction::undo(app::LearnedWord{CorrectionCandidate("кубер", "Kubernetes", false),
                                                     VocabularyLearnChange::createdEntry(Uuid::random())});
}

// A colour is a pair of values, so both appearances must match; two colours may agree in one and
// differ in the other.
bool same(const ui::Color& a, const ui::Color& b) { return a.light() == b.light() && a.dark() == b.dark(); }

// An update feed that always offers build 43 (the program is build 42).
class FeedOffering43 final : public HttpClient {
 public:
  // Delivers the whole feed to the sink in one piece before returning and does not look at the
  // stop token, so a check never waits on a network.
  Response perform(const Request& request, const BodySink& sink, std::stop_token) override {
    sink(200, R"(<?xml version="1.0"?><rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">)"
              R"(<channel><item><title>Tovik 1.4</title><sparkle:version>43</sparkle:version>)"
              R"(<sparkle:shortVersionString>1.4</sparkle:shortVersionString><link>https://tovik.app/download</link>)"
              R"(</item></channel></rss>)");
    return Response{200, request.url};
  }
};

class MenuBarViewTest : public ui::ControlsTest {
 protected:
  // Leaves every test with one installed model and a ready recogniser, so a test changes only what
  // it is about.
  void SetUp() override {
    ControlsTest::SetUp();
    // The settings must be stored before launch(), which would otherwise start without a saved
    // record.
    harness.domain.inner.stored[app::AppSettings::defaultsKey] =
        app::AppSettings::defaults(harness.preferred).toJson().dump();
    vm = harness.launch();
    bridge = std::make_unique<app::ViewModelBridge>(vm);
    vm->models.set({row("large", app::ModelStatus::installed(), true)});
    vm->asrReadiness.set(Ready::ready());
    // Throws away what the launch itself logged, so the first backendCalls() in a test holds only
    // that test's calls.
    harness.take();
  }

  // The view in its panel window, as the tray opens it.
  MenuBarView& make(app::AppUpdater* updater = nullptr) {
    // The view goes to the panel as a raw pointer and dies with it. Calling make() again replaces
    // the panel, so a reference from an earlier call must not be used afterwards. The callbacks
    // look up the panel when they run, which is why they can be set before it exists.
    auto* view = new MenuBarView(vm, *bridge,
                                 MenuBarView::Environment{.executor = harness.executor,
                                                          .clock = harness.clock,
                                                          .modelHub = kHub,
                                                          .updater = updater,
                                                          .showSettings =
                                                              [this](std::optional<std::string> tab) {
                                                                // Writes down the tab, or "-" when none is named,
                                                                // and the panel's visibility at that moment. An
                                                                // entry such as "settings about closed" therefore
                                                                // proves that the panel was hidden before the
                                                                // request was made.
                                                                events.push_back("settings " + tab.value_or("-") +
                                                                                 (panel->isVisible() ? " open" : " closed"));
                                                              },
                                                          .quit =
                                                              [this] {
                                                                events.push_back(std::string("quit") +
                                                                                 (panel->isVisible() ? " open" : " closed"));
                                                              }});
    panel = std::make_unique<MenuBarPanel>(view);
    return *view;
  }
  // A fatal gtest assertion needs a function returning void, and it leaves only this helper: a
  // test that calls it carries on after a failure here.
  void open() {
    panel->open(QRect(500, 0, 22, 22));
    ASSERT_TRUE(panel->isVisible());
  }

  // The backend calls since the last take, without the prefix.
  std::vector<std::string> backendCalls() {
    // Taking the log empties it, so events of other kinds are dropped as well and a second call
    // sees only what came later.
    std::vector<std::string> calls;
    for (const std::string& event : harness.take()) {
      // Searching backwards from position 0 can only match at the start, which makes this a prefix
      // test; the prefix is 8 characters long.
      if (event.rfind("backend:", 0) == 0) calls.push_back(event.substr(8));
    }
    return calls;
  }

  // Saves both appearances but returns only the dark picture, which is enough for callers that
  // check the size.
  QImage shot(MenuBarView& view, const QString& label) {
    renderForTest(view, in(ui::Appearance::light), label + "-light");
    return renderForTest(view, in(ui::Appearance::dark), label + "-dark");
  }

  // Members are destroyed in reverse order, so the panel and its view go before the bridge, the
  // view model and the harness they use. Anything a test creates locally and hands to the view
  // needs panel.reset() before it goes out of scope.
  app::testing::ViewModelHarness harness;
  std::shared_ptr<app::AppViewModel> vm;
  std::unique_ptr<app::ViewModelBridge> bridge;
  std::unique_ptr<MenuBarPanel> panel;
  std::vector<std::string> events;
};

// Outside idle, eight states are each tried with five readiness values, 40 checks in which only
// the state and its action may decide. When idle, the readiness alone picks the colour.
TEST(MenuBarRules, TheStatusColourFollowsTheStateAndWhenIdleTheReadiness) {
  using C = ui::Color;
  struct Case {
    DictationState state;
    std::optional<app::HUDNoticeAction> action;
    Ready readiness;
    // Held by reference, which works because the palette's colours outlive the table.
    const C& color;
  };
  const Ready anyReadiness[] = {Ready::ready(), Ready::preparing(true), Ready::failed("x"), Ready::notInstalled(),
                                Ready::downloading()};
  // Outside idle the readiness does not count.
  for (const Ready& readiness : anyReadiness) {
    const Case cases[] = {
        {DictationState::recording(false), std::nullopt, readiness, C::tovikRecording},
        {DictationState::recording(true), std::nullopt, readiness, C::tovikRecording},
        {DictationState::transcribing(), std::nullopt, readiness, C::tovikBusy},
        {DictationState::cleaning(), std::nullopt, readiness, C::tovikBusy},
        {DictationState::inserting(), std::nullopt, readiness, C::tovikBusy},
        {DictationState::cancelled(), std::nullopt, readiness, C::tovikTextTertiary},
        {DictationState::error("Слово добавлено"), undoAction(), readiness, C::tovikSuccess},
        {DictationState::error("Нет микрофона"), std::nullopt, readiness, C::tovikDanger},
    };
    for (const Case& c : cases) {
      EXPECT_TRUE(same(MenuBarRules::statusColor(c.state, c.action, c.readiness), c.color))
          << static_cast<int>(c.state.kind()) << " " << static_cast<int>(readiness.kind);
    }
  }
  // Both forms of preparing are listed because its flag must not change the colour.
  const std::pair<Ready, const C&> idle[] = {{Ready::ready(), C::tovikSuccess},
                                             {Ready::preparing(false), C::tovikBusy},
                                             {Ready::preparing(true), C::tovikBusy},
                                             {Ready::downloading(), C::tovikBusy},
                                             {Ready::failed("x"), C::tovikDanger},
                                             {Ready::notInstalled(), C::tovikDanger}};
  for (const auto& [readiness, color] : idle) {
    EXPECT_TRUE(same(MenuBarRules::statusColor(DictationState::idle(), std::nullopt, readiness), color))
        << static_cast<int>(readiness.kind);
  }
  EXPECT_TRUE(MenuBarRules::statusPulses(DictationState::recording(false)));
  EXPECT_TRUE(MenuBarRules::statusPulses(DictationState::recording(true)));
  EXPECT_FALSE(MenuBarRules::statusPulses(DictationState::transcribing()));
  EXPECT_FALSE(MenuBarRules::statusPulses(DictationState::error("x")));
}

TEST(MenuBarRules, DownloadsTakeEveryRecommendedRowNotInstalledAndTheRetryAlsoTheFailedFirstRow) {
  using S = app::ModelStatus;
  const auto failed = ModelDownloadFailure::noNetwork();
  struct Case {
    std::vector<app::ModelRow> models;
    // The expected ids are in row order, since the comparison with the result depends on order.
    std::vector<std::string> download;
    std::vector<std::string> retry;
  };
  const Case cases[] = {
      {{}, {}, {}},
      {{row("a", S::notInstalled(), true), row("b", S::notInstalled(), false), row("c", S::notInstalled(), true),
        row("d", S::installed(), true), row("e", S::downloading(0.5), true)},
       {"a", "c"},
       {"a", "c"}},
      // The failure shown is the first row's, which is not recommended: the retry takes it too.
      {{row("a", S::notInstalled(), false, failed), row("b", S::notInstalled(), true)}, {"b"}, {"a", "b"}},
      // A failure on another row is neither shown nor retried on its own.
      {{row("a", S::notInstalled(), false), row("b", S::notInstalled(), false, failed)}, {}, {}},
      // A failed first row that is recommended is not asked for twice.
      {{row("a", S::notInstalled(), true, failed), row("b", S::notInstalled(), true)}, {"a", "b"}, {"a", "b"}},
      // A failed first row that is installed meanwhile is left alone.
      {{row("a", S::installed(), false, failed)}, {}, {}},
  };
  for (const Case& c : cases) {
    // Take the third case: row a failed but is not recommended, and row b is recommended. A plain
    // download asks for b alone, while a retry asks for a and then b, because a's failure is the
    // one on screen.
    EXPECT_EQ(MenuBarRules::downloadIds(c.models), c.download);
    EXPECT_EQ(MenuBarRules::retryIds(c.models), c.retry);
  }
  // Null means there is no failure to show: only the first row is looked at, so the one on b does
  // not count.
  EXPECT_EQ(MenuBarRules::shownFailure({row("a", S::notInstalled(), false), row("b", S::notInstalled(), false, failed)}),
            nullptr);
}

// The first argument says whether a check can start and sets only enabled; the second says an
// update is pending and sets the title and the tint. With false and true the row still announces
// the update but cannot be pressed.
TEST(MenuBarRules, TheUpdateRowReadsPendingAndIsEnabledOnlyWhileACheckCanStart) {
  EXPECT_EQ(MenuBarRules::updateRow(true, false).title, "Проверить обновления…");
  EXPECT_FALSE(MenuBarRules::updateRow(true, false).tinted);
  EXPECT_TRUE(MenuBarRules::updateRow(true, false).enabled);
  EXPECT_EQ(MenuBarRules::updateRow(true, true).title, "Доступно обновление…");
  EXPECT_TRUE(MenuBarRules::updateRow(true, true).tinted);
  EXPECT_FALSE(MenuBarRules::updateRow(false, true).enabled);
  EXPECT_FALSE(MenuBarRules::updateRow(false, false).enabled);
}

// The expected texts come from the view model, so the test does not depend on their wording. They
// are read straight after set(), with no executor run between, so the header has to follow a
// change immediately.
TEST_F(MenuBarViewTest, TheHeaderShowsTheStatusAndTheDotPulsesOnlyWhileRecording) {
  MenuBarView& view = make();
  EXPECT_EQ(view.header()->status()->text().toStdString(), vm->statusText());
  EXPECT_EQ(view.header()->detail()->text().toStdString(), vm->statusDetail());
  EXPECT_FALSE(view.header()->dot()->isPulsing());
  vm->dictationState.set(DictationState::recording(true));
  EXPECT_TRUE(view.header()->dot()->isPulsing());
  EXPECT_EQ(view.header()->status()->text().toStdString(), vm->statusText());
  EXPECT_EQ(view.header()->detail()->text().toStdString(), vm->statusDetail());
  vm->dictationState.set(DictationState::transcribing());
  EXPECT_FALSE(view.header()->dot()->isPulsing());
}

TEST_F(MenuBarViewTest, ANewStatusLineCrossFadesWithTheOneBeforeWhileShown) {
  MenuBarView& view = make();
  MenuBarHeader* header = view.header();
  // Not shown: a change is instant.
  vm->dictationState.set(DictationState::recording(false));
  // Uses isVisibleTo() because the panel has not been opened: plain isVisible() would be false
  // here whatever the header did.
  EXPECT_FALSE(header->previousStatus()->isVisibleTo(header));
  EXPECT_DOUBLE_EQ(header->status()->opacity(), 1);

  open();
  // Keeps the old line, since the header's label already holds the new text once the state is set.
  const QString before = header->status()->text();
  vm->dictationState.set(DictationState::transcribing());
  EXPECT_EQ(header->status()->text().toStdString(), vm->statusText());
  EXPECT_TRUE(header->previousStatus()->isVisible());
  EXPECT_EQ(header->previousStatus()->text(), before);
  // The fade runs on the control fixture's own clock, not on harness.clock, which times the copy
  // confirmation. Advancing the wrong one would leave the fade standing still.
  clock.advance(MenuBarHeader::kFadeSeconds / 2);
  // The wide range at half time accepts an eased curve as well as a straight one; the firm rule is
  // that the two opacities add up to 1.
  EXPECT_GT(header->status()->opacity(), 0.2);
  EXPECT_LT(header->status()->opacity(), 0.8);
  EXPECT_NEAR(header->previousStatus()->opacity(), 1 - header->status()->opacity(), 1e-9);
  // Half a fade has already passed, so this goes to one and a half times its length, well beyond
  // the end.
  clock.advance(MenuBarHeader::kFadeSeconds);
  EXPECT_DOUBLE_EQ(header->status()->opacity(), 1);
  EXPECT_FALSE(header->previousStatus()->isVisible());
  // The same line again fades nothing.
  vm->asrReadiness.set(Ready::ready());
  // The recogniser was already ready, so the status line keeps its words and no second fade may
  // start.
  EXPECT_FALSE(header->previousStatus()->isVisible());
}

TEST_F(MenuBarViewTest, TheMiddleShowsTheLastDictationOnceAModelIsInstalledOrDownloadingElseTheCall) {
  MenuBarView& view = make();
  // Installed, no history: the hint with the key's sentence.
  ASSERT_NE(view.emptyHint(), nullptr);
  // The accessor gives a plainer type than the label it holds, so the text is reached through a
  // cast.
  EXPECT_EQ(static_cast<ui::TextLabel*>(view.emptyHint())->text().toStdString(),
            "Пока ничего не надиктовано. " + vm->settings.get().hotkeyHint() + ".");
  // The newest dictation comes first in the history, and the card shows only that one.
  vm->history.set({dictation("Новое"), dictation("Старое")});
  ASSERT_NE(view.lastDictationCard(), nullptr);
  EXPECT_EQ(view.lastDictationCard()->textView()->text(), "Новое");

  // Nothing installed, a download running: still the last dictation.
  vm->models.set({row("large", app::ModelStatus::downloading(0.3), true)});
  EXPECT_NE(view.lastDictationCard(), nullptr);
  // Nothing installed or downloading: the call, sized by the first row.
  vm->models.set({row("large", app::ModelStatus::notInstalled(), true, std::nullopt, 1'600'000'000)});
  // The card is asked for again after each change to the models and never kept in a variable,
  // because a change may replace it.
  ASSERT_NE(view.callToAction(), nullptr);
  EXPECT_EQ(view.lastDictationCard(), nullptr);
  ASSERT_NE(view.callToAction()->sentence(), nullptr);
  const std::string sentence = view.callToAction()->sentence()->text().toStdString();
  std::string size = ByteCountFormat::file(1'600'000'000, app::Localization::localeTag());
  // Builds the expected size with no-break spaces, so that number and unit stay on one line. The
  // no-break space is two bytes in UTF-8, neither of them a plain space, so searching on from the
  // same position cannot find it again.
  for (std::size_t at = size.find(' '); at != std::string::npos; at = size.find(' ', at)) size.replace(at, 1, "\u00A0");
  EXPECT_TRUE(sentence.starts_with("Чтобы начать, нужна модель распознавания. Скачивается один раз (" + size + ")"))
      << sentence;
  vm->models.set({});
  // With no rows there is no size to read, and the sentence falls back to 0.9 GB.
  EXPECT_NE(view.callToAction()->sentence()->text().indexOf(QString::fromUtf8("(0,9\u00A0ГБ)")), -1);
  // A failure on the second row is not shown; on the first it replaces the sentence.
  vm->models.set({row("a", app::ModelStatus::notInstalled(), true),
                  row("b", app::ModelStatus::notInstalled(), true, ModelDownloadFailure::noNetwork())});
  EXPECT_NE(view.callToAction()->downloadButton(), nullptr);
  EXPECT_EQ(view.callToAction()->errorLine(), nullptr);
  vm->models.set({row("a", app::ModelStatus::notInstalled(), true, ModelDownloadFailure::diskFull(5'000'000'000))});
  ASSERT_NE(view.callToAction()->errorLine(), nullptr);
  EXPECT_EQ(view.callToAction()->downloadButton(), nullptr);
  // The message is built with the same hub address that the view received in its environment.
  EXPECT_EQ(view.callToAction()->errorLine()->label()->text().toStdString(),
            app::UserFacingText::message(ModelDownloadFailure::diskFull(5'000'000'000), kHub));
}

TEST_F(MenuBarViewTest, RetryDownloadsAndKeepsThePanelOpenAndTheReportOpensItsWindow) {
  std::vector<ProblemReportOrigin> reports;
  vm->openProblemReport = [&](ProblemReportOrigin origin) { reports.push_back(origin); };
  vm->models.set({row("first", app::ModelStatus::notInstalled(), false, ModelDownloadFailure::noNetwork()),
                  row("second", app::ModelStatus::notInstalled(), true),
                  row("third", app::ModelStatus::notInstalled(), true)});
  MenuBarView& view = make();
  open();
  harness.take();
  ASSERT_NE(view.callToAction()->actions(), nullptr);
  view.callToAction()->actions()->retryButton()->click();
  // The first row is not recommended, yet it is asked for because its failure is the one shown;
  // the recommended rows follow in list order.
  EXPECT_EQ(backendCalls(), (std::vector<std::string>{"downloadModel first", "downloadModel second",
                                                      "downloadModel third"}));
  // Unlike the download button, a retry does not hide the panel.
  EXPECT_TRUE(panel->isVisible());
  view.callToAction()->actions()->reportButton()->click();
  // The origin tells this report apart from one started from the menu row, which arrives as menu.
  EXPECT_EQ(reports, std::vector<ProblemReportOrigin>{ProblemReportOrigin::downloadError});
}

TEST_F(MenuBarViewTest, DownloadClosesThePanelThenDownloadsThenOpensTheAboutPage) {
  vm->models.set({row("a", app::ModelStatus::notInstalled(), true), row("b", app::ModelStatus::notInstalled(), false),
                  row("c", app::ModelStatus::notInstalled(), true)});
  MenuBarView& view = make();
  open();
  harness.take();
  view.callToAction()->downloadButton()->click();
  // Row b is passed over because it is not recommended.
  EXPECT_EQ(backendCalls(), (std::vector<std::string>{"downloadModel a", "downloadModel c"}));
  // The panel was already hidden when the settings were asked for, and the tab named is the about
  // page.
  EXPECT_EQ(events, std::vector<std::string>{"settings about closed"});
}

TEST_F(MenuBarViewTest, CopyWritesTheWholeNewestTextAndTheTitleReturnsOnePointFourSecondsAfterTheFirstPress) {
  const std::string longText =
      "Первая строка довольно длинной диктовки, которая не помещается в три строки карточки, потому что в ней "
      "очень много слов, и ещё больше слов, и ещё немного, чтобы уж наверняка вышло больше трёх строк.";
  vm->history.set({dictation(longText), dictation("старое")});
  MenuBarView& view = make();
  open();
  CopyButton* copy = view.lastDictationCard()->copyButton();
  EXPECT_EQ(copy->text(), "Копировать");
  copy->click();
  // The card cuts the text after three lines, but the clipboard must receive all of it.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), longText);
  EXPECT_TRUE(copy->copied());
  EXPECT_EQ(copy->text(), "Скопировано");
  EXPECT_TRUE(panel->isVisible()) << "copying leaves the panel open";
  harness.clock.advance(1.0);
  // A second press at 1.0 s must not restart the countdown. At 1.39 s the confirmation still shows
  // and at 1.41 s it is gone; a restarted one would last until 2.4 s.
  copy->click();
  EXPECT_TRUE(copy->copied());
  harness.clock.advance(0.39);
  EXPECT_TRUE(copy->copied());
  harness.clock.advance(0.02);
  EXPECT_FALSE(copy->copied()) << "1.4 s after the first press";
  EXPECT_EQ(copy->text(), "Копировать");
  // Moves to 3.41 s, past the moment when a countdown from the second press would have ended, to
  // show that nothing changes then.
  harness.clock.advance(2);
  EXPECT_FALSE(copy->copied());
}

TEST_F(MenuBarViewTest, EveryRowClosesThePanelBeforeItsActionAndTheKeysActLikeClicks) {
  std::vector<ProblemReportOrigin> reports;
  vm->openProblemReport = [&](ProblemReportOrigin origin) {
    reports.push_back(origin);
    // The visibility is noted inside the callback, because looking after the click could not tell
    // whether the panel closed before or after the action.
    events.push_back(panel->isVisible() ? "report open" : "report closed");
  };
  MenuBarView& view = make();
  EXPECT_EQ(view.row(MenuBarView::pasteLast)->text(), "Вставить последнюю");
  EXPECT_EQ(view.row(MenuBarView::reportProblem)->text(), "Сообщить о проблеме…");
  EXPECT_EQ(view.row(MenuBarView::settings)->text(), "Настройки…");
  EXPECT_EQ(view.row(MenuBarView::quit)->text(), "Выйти из Tovik");
  EXPECT_EQ(view.row(MenuBarView::settings)->shortcutText(), "Ctrl+,");
  EXPECT_EQ(view.row(MenuBarView::quit)->shortcutText(), "Ctrl+Q");

  open();
  view.row(MenuBarView::pasteLast)->click();
  EXPECT_FALSE(panel->isVisible());
  // Also empties the backend log, which the last check of this test relies on.
  EXPECT_EQ(backendCalls(), std::vector<std::string>{"pasteLastDictation"});
  open();
  view.row(MenuBarView::reportProblem)->click();
  open();
  view.row(MenuBarView::settings)->click();
  open();
  view.row(MenuBarView::quit)->click();
  // Each entry ends in "closed", so the panel was hidden before the action in all three cases; the
  // "-" means that no settings tab was asked for.
  EXPECT_EQ(events, (std::vector<std::string>{"report closed", "settings - closed", "quit closed"}));
  EXPECT_EQ(reports, std::vector<ProblemReportOrigin>{ProblemReportOrigin::menu});

  events.clear();
  open();
  // The keys are sent to the view itself, and the panel is opened again each time because the
  // action before closed it.
  QTest::keyClick(&view, Qt::Key_Comma, Qt::ControlModifier);
  open();
  QTest::keyClick(&view, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(events, (std::vector<std::string>{"settings - closed", "quit closed"}));
  open();
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_FALSE(panel->isVisible());
  // Neither the two shortcuts nor Escape may reach the backend.
  EXPECT_TRUE(backendCalls().empty());
}

TEST_F(MenuBarViewTest, ThePasteRowShowsItsShortcutOnlyWhileTheSettingIsOn) {
  MenuBarView& view = make();
  EXPECT_EQ(view.row(MenuBarView::pasteLast)->shortcutText(), "Ctrl+Alt+V");
  // Changes a copy and sets it whole, since it is set() that tells the view about the new
  // settings.
  app::AppSettings off = vm->settings.get();
  off.pasteLastShortcutEnabled = false;
  vm->settings.set(off);
  EXPECT_EQ(view.row(MenuBarView::pasteLast)->shortcutText(), "");
  open();
  harness.take();
  view.row(MenuBarView::pasteLast)->click();
  // The setting only takes the shortcut's text off the row; a click still pastes.
  EXPECT_EQ(backendCalls(), std::vector<std::string>{"pasteLastDictation"});
}

TEST_F(MenuBarViewTest, TheUpdateRowFollowsTheUpdatersFlagsAndStartsTheUsersCheck) {
  {
    // No updater: the row is disabled and a click leaves the panel open.
    MenuBarView& view = make();
    open();
    EXPECT_FALSE(view.row(MenuBarView::checkUpdates)->isEnabled());
    view.row(MenuBarView::checkUpdates)->click();
    EXPECT_TRUE(panel->isVisible());
    // Ends the first view here, so the reference above it is not used again and the next part
    // starts with a new panel.
    panel.reset();
  }
  // Starts from the program's own build information and overrides the build number and feed
  // address. Build 42 is lower than the 43 on offer, so the check finds an update.
  nlohmann::json keys = BuildInfo::informationKeys();
  keys[BuildInfo::buildKey] = "42";
  keys[BuildInfo::updateFeedURLKey] = "https://updates.tovik.test/appcast.xml";
  tovik::testing::MemoryDefaults defaults;
  std::vector<std::string> lines;
  app::AppUpdater updater(true, app::AppUpdater::Environment{harness.executor, harness.clock, defaults,
                                                             std::make_shared<FeedOffering43>(), std::nullopt, keys,
                                                             [&](TovikLog::Level, const std::string& line) {
                                                               lines.push_back(line);
                                                             }});
  MenuBarView& view = make(&updater);
  // One pointer serves to the end of the test: the row is updated in place as the updater's flags
  // change.
  MenuRow* update = view.row(MenuBarView::checkUpdates);
  EXPECT_FALSE(update->isEnabled()) << "nothing can be checked before the start";
  updater.start();  // no check recorded: the scheduled one runs at once and finds build 43
  // Waits for both flags: the update has been found and the check that found it is over, so a new
  // one may start.
  ASSERT_TRUE(harness.executor.runUntil([&] { return updater.hasPendingUpdate() && updater.canCheckForUpdates(); }));
  harness.executor.runUntilIdle();
  EXPECT_TRUE(update->isEnabled());
  EXPECT_EQ(update->text(), "Доступно обновление…");
  ASSERT_TRUE(update->tint().has_value());
  EXPECT_TRUE(same(*update->tint(), ui::Color::tovikText));
  shot(view, "pending");
  // Attending to the update ends the pending state, and the row returns to its usual title without
  // a tint.
  updater.attend();
  EXPECT_EQ(update->text(), "Проверить обновления…");
  EXPECT_FALSE(update->tint().has_value());

  open();
  update->click();
  EXPECT_FALSE(panel->isVisible());
  // Read before the executor runs again, so the click itself must have started the check. The row
  // is disabled for as long as it lasts, which keeps a second check from starting.
  EXPECT_FALSE(updater.canCheckForUpdates()) << "the user's check is under way";
  EXPECT_FALSE(update->isEnabled());
  ASSERT_TRUE(harness.executor.runUntil([&] { return updater.canCheckForUpdates(); }));
  ASSERT_TRUE(updater.prompt().has_value());
  // The prompt must record that a person asked for this check, unlike the scheduled one that
  // start() set off.
  EXPECT_TRUE(updater.prompt()->userInitiated);
  panel.reset();  // the view observes the updater: it goes first
}

TEST_F(MenuBarViewTest, EveryTextHasAnEnglishForm) {
  vm->history.set({dictation("Текст")});
  // The view is made inside the callback, so its texts belong to the language in force when the
  // callback is called.
  app::testing::expectEveryTextHasAnEnglishForm([&] {
    MenuBarView& view = make();
    std::vector<std::string> texts;
    for (auto row : {MenuBarView::pasteLast, MenuBarView::checkUpdates, MenuBarView::reportProblem,
                     MenuBarView::settings, MenuBarView::quit}) {
      texts.push_back(view.row(row)->text().toStdString());
    }
    CopyButton* copy = view.lastDictationCard()->copyButton();
    texts.push_back(copy->text().toStdString());
    // Shows the confirmation directly, without touching the clipboard or waiting on the clock.
    copy->setCopied(true);
    texts.push_back(copy->text().toStdString());
    texts.push_back(MenuBarRules::updateRow(true, true).title);
    // The empty list and the list with one row take different paths to the size, so both sentences
    // are gathered.
    texts.push_back(MenuBarRules::callToActionText({}));
    texts.push_back(MenuBarRules::callToActionText({row("a", app::ModelStatus::notInstalled(), true)}));
    texts.push_back(MenuBarRules::emptyHistoryHint(vm->settings.get()));
    // The number of callbacks picks the card's form: one gives the download button, two give the
    // failure form with its own actions.
    CallToActionCard download(QStringLiteral("x"), [] {});
    texts.push_back(download.downloadButton()->text().toStdString());
    CallToActionCard failed(QStringLiteral("x"), [] {}, [] {});
    texts.push_back(failed.actions()->retryButton()->text().toStdString());
    return texts;
  });
  panel.reset();
}

TEST_F(MenuBarViewTest, ReviewShots) {
  vm->history.set({dictation("Созвон перенесли на четверг, в 15:00. Захвати, пожалуйста, отчёт по продажам и "
                             "черновик договора — обсудим оба.")});
  {
    MenuBarView& view = make();
    const QImage idle = shot(view, "idle");
    EXPECT_EQ(idle.width(), 600) << "300 wide at scale 2";
    vm->dictationState.set(DictationState::recording(false));
    shot(view, "recording");
    // Returns to idle, because the view model outlives this view and the next pictures should show
    // the resting state.
    vm->dictationState.set(DictationState::idle());
    panel.reset();
  }
  vm->history.set({});
  {
    MenuBarView& view = make();
    shot(view, "empty-hint");
    panel.reset();
  }
  vm->models.set({row("large", app::ModelStatus::notInstalled(), true)});
  // The models choose what stands in the middle, while the readiness sets the header's status, so
  // both are changed to give a consistent picture.
  vm->asrReadiness.set(Ready::notInstalled());
  {
    MenuBarView& view = make();
    shot(view, "call-to-action");
    // Changes the rows under the live view, so the second picture also exercises the switch from
    // the download form to the failure form.
    vm->models.set({row("large", app::ModelStatus::notInstalled(), true, ModelDownloadFailure::serverUnreachable())});
    const QImage failure = shot(view, "failure");
    EXPECT_NE(view.callToAction()->errorLine(), nullptr);
    EXPECT_GT(failure.height(), 0);
    panel.reset();
  }
}

}  // namespace
}  // namespace tovik::hud
