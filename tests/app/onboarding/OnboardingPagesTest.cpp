// The models, practice, usage-statistics and done pages over a launched application state on
// virtual time, with the recording backend.
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/model/Localization.h"
#include "app/model/UserFacingText.h"
#include "app/onboarding/DoneStep.h"
#include "app/onboarding/ImproveStep.h"
#include "app/onboarding/MarkedTitle.h"
#include "app/onboarding/ModelsStep.h"
#include "app/onboarding/PracticeStep.h"
#include "app/onboarding/StepLayout.h"
#include "app/onboarding/StepNote.h"
#include "app/ui/Button.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/StatusDot.h"
#include "app/ui/TextLabel.h"
#include "app/viewbase/ConfirmationDialog.h"
#include "app/viewbase/ProblemActions.h"
#include "platform/defaults/FileDefaults.h"
#include "tests/app/model/LanguageGuard.h"
#include "tests/app/onboarding/AppStateFixture.h"

namespace tovik::onboarding {
namespace {

using app::ASRReadiness;
using app::ModelRow;
using app::ModelStatus;

// Drives the pages with a backend that records its calls: state goes in through the view model's
// values, the page follows through the bridge, and clicks come back as recorded events.
// harness.take() hands over the events and empties the list, so a test calls it after its setup to
// keep just what the next step causes. Constructing a page, showing it and taking a shot of it are
// checked apart, because a show can start downloads or store an answer while the other two must
// not. Texts are Russian until a LanguageGuard switches the language for its scope.
ModelRow row(const std::string& id, ModelStatus status, bool recommended = true,
             std::optional<ModelDownloadFailure> failure = std::nullopt) {
  return ModelRow{id, id, 100'000'000, status, recommended, failure};
}

class PagesTest : public AppStateTest {
 protected:
  // Takes all recorded events and keeps those of the backend, without their prefix of 8
  // characters: "backend:downloadModel a" becomes "downloadModel a". Events of other kinds are
  // consumed with them, so a test that needs those has to call harness.take() itself.
  std::vector<std::string> backendCalls() {
    std::vector<std::string> calls;
    for (const std::string& event : harness.take()) {
      if (event.rfind("backend:", 0) == 0) calls.push_back(event.substr(8));
    }
    return calls;
  }
  // Shows `page` in a window of its own and hides it again: the page's appearance.
  static void showOnce(QWidget& page) {
    page.resize(720, 600);
    page.show();
    // Runs the events queued by the show before the page is hidden. Since the page ends hidden, a
    // second call is a new appearance and not a repeat on a visible widget.
    QApplication::processEvents();
    page.hide();
  }
};

// --- Models ---------------------------------------------------------------------------------

TEST_F(PagesTest, ShowingStartsOneDownloadPerRecommendedRowNotInstalled) {
  // "x" stands between the two recommended rows, so the expected calls show both that it is
  // skipped and that the list order is kept.
  vm->models.set({row("a", ModelStatus::notInstalled()), row("x", ModelStatus::notInstalled(), false),
                  row("b", ModelStatus::notInstalled())});
  harness.take();
  ModelsStep page(*bridge, "https://hub.example");
  EXPECT_TRUE(backendCalls().empty()) << "made, not shown: nothing";
  showOnce(page);
  EXPECT_EQ(backendCalls(), (std::vector<std::string>{"downloadModel a", "downloadModel b"}));
}

// One failed row holds back the whole page: "b" has no failure and could be downloaded, yet it is
// not started either.
TEST_F(PagesTest, NothingStartsByItselfAfterAFailureInAShotOrWithoutABackend) {
  // A failure left from before waits for the user's retry, however often the page shows.
  vm->models.set({row("a", ModelStatus::notInstalled(), true, ModelDownloadFailure::serverError(404)),
                  row("b", ModelStatus::notInstalled())});
  harness.take();
  {
    // The page lives in its own scope, so it is gone before the rows are set anew below and cannot
    // add calls of its own.
    ModelsStep page(*bridge, "https://hub.example");
    showOnce(page);
    showOnce(page);
    EXPECT_TRUE(backendCalls().empty());
    // "Повторить" downloads every recommended row that is not installed.
    auto* actions = page.content()->findChild<settings::ProblemActions*>();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->retryButton()->text(), "Повторить");
    actions->retryButton()->click();
    EXPECT_EQ(backendCalls(), (std::vector<std::string>{"downloadModel a", "downloadModel b"}));
    // The report goes through the state's action with the download origin; without one, nothing.
    actions->reportButton()->click();
    std::vector<ProblemReportOrigin> reports;
    vm->openProblemReport = [&](ProblemReportOrigin origin) { reports.push_back(origin); };
    actions->reportButton()->click();
    // One report after two clicks: the first came before a handler was set and is dropped, not
    // kept for later.
    EXPECT_EQ(reports, std::vector<ProblemReportOrigin>{ProblemReportOrigin::downloadError});
  }
  vm->models.set({row("a", ModelStatus::notInstalled())});
  harness.take();
  {
    ModelsStep page(*bridge, "https://hub.example");
    // The same row without a failure would start a download on a real show, so the empty list is
    // due to the shot.
    shot(page);
    EXPECT_TRUE(backendCalls().empty()) << "a shot starts nothing";
  }
  // A state without a backend: the page and its button do nothing.
  app::testing::ViewModelHarness lone;
  lone.domain.inner.stored[app::AppSettings::defaultsKey] = app::AppSettings::defaults(lone.preferred).toJson().dump();
  // The null backend is the point of this part. Rows are still set directly on the state, so the
  // page has something it would like to download.
  auto withoutBackend = app::AppViewModel::make(lone.environment(lone.domain), nullptr);
  withoutBackend->models.set({row("a", ModelStatus::notInstalled())});
  app::ViewModelBridge loneBridge(withoutBackend);
  ModelsStep page(loneBridge, "https://hub.example");
  showOnce(page);
  // While waiting, the content is the button itself, not a container with the button inside as in
  // the failure block.
  auto* button = qobject_cast<ui::SiteButton*>(page.content());
  ASSERT_NE(button, nullptr);
  button->click();
  // Looks at the events of lone directly, since backendCalls reads the fixture's own harness.
  EXPECT_TRUE(std::none_of(lone.events.begin(), lone.events.end(),
                           [](const std::string& e) { return e.rfind("backend:", 0) == 0; }));
}

TEST_F(PagesTest, NoRecommendedRowOffersAButtonThatStartsNothing) {
  // The page counts as ready to start by itself here, but the list of downloads to start is empty,
  // so neither the show nor the click reaches the backend.
  vm->models.set({row("x", ModelStatus::notInstalled(), false)});
  harness.take();
  ModelsStep page(*bridge, "https://hub.example");
  showOnce(page);
  EXPECT_EQ(page.stepLayout()->titleLabel()->text(), "Скачать модель");
  EXPECT_EQ(page.art()->phase(), ModelsArt::Phase::waiting());
  auto* button = qobject_cast<ui::SiteButton*>(page.content());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Скачать модель");
  button->click();
  EXPECT_TRUE(backendCalls().empty());
}

TEST_F(PagesTest, ThePageFollowsTheRowsAndTheReadiness) {
  vm->models.set({row("a", ModelStatus::downloading(0.25))});
  ModelsStep page(*bridge, "https://hub.example");
  // The page is not shown in this test: it reads the state when it is made and follows every later
  // change while hidden.
  EXPECT_EQ(page.stepLayout()->titleLabel()->text(), "Скачиваем модель");
  EXPECT_EQ(page.art()->phase(), ModelsArt::Phase::downloading(0.25));
  auto* note = qobject_cast<ui::TextLabel*>(page.content());
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text(), "Можно не ждать — загрузка продолжится в фоне.");

  vm->models.set({row("a", ModelStatus::installed())});
  vm->asrReadiness.set(ASRReadiness::preparing(false));
  EXPECT_EQ(page.stepLayout()->titleLabel()->text(), "Готовим модель") << "not ready while it is prepared";
  EXPECT_EQ(page.art()->phase(), ModelsArt::Phase::preparing());
  // The content is fetched and cast again after each change, because its type follows the state: a
  // plain label while downloading, a note while preparing, and a block with actions after a failed
  // load.
  auto* thinking = qobject_cast<StepNote*>(page.content());
  ASSERT_NE(thinking, nullptr);
  EXPECT_EQ(thinking->textLabel()->text(), "Несколько секунд. Можно продолжать.");

  vm->asrReadiness.set(ASRReadiness::failed("Файлы модели неполные."));
  EXPECT_EQ(page.stepLayout()->titleLabel()->text(), "Модель не загрузилась") << "never ready over a failed load";
  auto* actions = page.content()->findChild<settings::ProblemActions*>();
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(actions->retryButton()->text(), "Попробовать снова");
  harness.take();
  actions->retryButton()->click();
  // The model is installed, so this retry loads it again and must not ask for a download, unlike
  // the retry after a failed download.
  EXPECT_EQ(backendCalls(), std::vector<std::string>{"retryModelPreparation"});
  std::vector<ProblemReportOrigin> reports;
  vm->openProblemReport = [&](ProblemReportOrigin origin) { reports.push_back(origin); };
  actions->reportButton()->click();
  // The origin tells a failed load from a failed download, which reports downloadError.
  EXPECT_EQ(reports, std::vector<ProblemReportOrigin>{ProblemReportOrigin::modelError});

  vm->asrReadiness.set(ASRReadiness::notInstalled());
  // A caller of content() has to allow for null. The title and the ring do not depend on it: the
  // phase below is still ready.
  EXPECT_EQ(page.content(), nullptr) << "installed with readiness notInstalled: no content";
  EXPECT_EQ(page.art()->phase(), ModelsArt::Phase::ready());
  vm->asrReadiness.set(ASRReadiness::ready());
  EXPECT_EQ(page.stepLayout()->titleLabel()->text(), "Модель готова");
  auto* ready = qobject_cast<StepNote*>(page.content());
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->textLabel()->text(), "Модель готова");
}

// A load that failed («Файлы модели повреждены. Удалите модель и скачайте заново.») offers what
// the sentence asks, through the backend actions the settings row uses: «Удалить модель…» asks,
// «Удалить» deletes the installed recommended model, and the page then offers the download.
// Retrying stays beside it; «Отмена» deletes nothing.
TEST_F(PagesTest, AFailedLoadOffersTheDeletionAndThenTheDownload) {
  // "x" is installed and comes first but is not recommended, so deleting the first installed row
  // would hit the wrong model.
  vm->models.set({row("x", ModelStatus::installed(), false), row("a", ModelStatus::installed())});
  vm->asrReadiness.set(ASRReadiness::failed("Файлы модели повреждены. Удалите модель и скачайте заново."));
  harness.take();
  ModelsStep page(*bridge, "https://hub.example");
  ASSERT_NE(page.content()->findChild<settings::ProblemActions*>(), nullptr) << "the retry and the report stay";
  ui::SiteButton* remove = page.deleteButton();
  ASSERT_NE(remove, nullptr);
  EXPECT_EQ(remove->text(), "Удалить модель…");

  remove->click();
  ASSERT_NE(page.deleteDialog(), nullptr);
  // The size is that of "a" alone, 100,000,000 bytes in decimal megabytes; counting "x" as well
  // would give 200.
  EXPECT_EQ(page.deleteDialog()->messageLabel()->text(),
            "Освободится 100 МБ. Диктовка не будет работать, пока вы не скачаете модель снова.");
  page.deleteDialog()->cancelButton()->click();
  // Lets the cancelled dialog finish closing before the button is clicked again; the dialog is
  // then asked for anew and the old pointer is not reused.
  QApplication::processEvents();
  EXPECT_TRUE(backendCalls().empty()) << "cancelled: nothing deleted";

  remove->click();
  ASSERT_NE(page.deleteDialog(), nullptr);
  page.deleteDialog()->confirmButton()->click();
  // The recorder notes the call and changes nothing, so the rows stay installed until the test
  // sets the outcome itself.
  EXPECT_EQ(backendCalls(), std::vector<std::string>{"deleteModel a"});

  // The backend's answer: the model gone, nothing to load.
  vm->models.set({row("x", ModelStatus::installed(), false), row("a", ModelStatus::notInstalled())});
  vm->asrReadiness.set(ASRReadiness::notInstalled());
  // "x" is still installed, but without the recommended model the page goes back to offering the
  // download.
  EXPECT_EQ(page.stepLayout()->titleLabel()->text(), "Скачать модель");
  auto* download = qobject_cast<ui::SiteButton*>(page.content());
  ASSERT_NE(download, nullptr);
  EXPECT_EQ(download->text(), "Скачать модель");
  download->click();
  EXPECT_EQ(backendCalls(), std::vector<std::string>{"downloadModel a"});
}

TEST_F(PagesTest, TheFailureSentenceNamesTheHub) {
  vm->models.set({row("a", ModelStatus::notInstalled(), true, ModelDownloadFailure::serverUnreachable())});
  ModelsStep page(*bridge, "https://hub.example");
  auto* note = page.content()->findChild<StepNote*>();
  ASSERT_NE(note, nullptr);
  // The expected sentence is made by the same function with the same address, which proves the
  // address is passed on; the check below then proves that the host is really in the text.
  EXPECT_EQ(note->textLabel()->text().toStdString(),
            app::UserFacingText::message(ModelDownloadFailure::serverUnreachable(), "https://hub.example"));
  EXPECT_NE(note->textLabel()->text().indexOf("hub.example"), -1);
}

// --- Practice --------------------------------------------------------------------------------

TEST_F(PagesTest, PracticeStateTable) {
  // The idle case shows the readiness title, so the readiness has to be known before the table
  // runs.
  vm->asrReadiness.set(ASRReadiness::ready());
  PracticeStep page(*bridge);
  struct Case {
    DictationState state;
    bool recording;
    QColor border;
    double width;
    QColor dot;
    bool pulsing;
    std::string status;
  };
  // The look depends on recording alone: the six other states share the quiet border and the still
  // dot, even the error, and differ in the status text.
  const Case cases[] = {
      {DictationState::recording(false), true, ui::Site::fg2, 1.5, ui::Site::recording, true, "Слушаю…"},
      {DictationState::recording(true), true, ui::Site::fg2, 1.5, ui::Site::recording, true, "Слушаю…"},
      {DictationState::transcribing(), false, ui::Site::line, 1, ui::Site::success, false, "Распознаю…"},
      {DictationState::cleaning(), false, ui::Site::line, 1, ui::Site::success, false, "Привожу в порядок…"},
      {DictationState::inserting(), false, ui::Site::line, 1, ui::Site::success, false, "Вставляю…"},
      {DictationState::cancelled(), false, ui::Site::line, 1, ui::Site::success, false, "Запись отменена"},
      {DictationState::error("Микрофон недоступен"), false, ui::Site::line, 1, ui::Site::success, false,
       "Микрофон недоступен"},
      {DictationState::idle(), false, ui::Site::line, 1, ui::Site::success, false, ASRReadiness::ready().title()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    vm->dictationState.set(c.state);
    const PracticeLook look = PracticeLook::of(c.state);
    EXPECT_EQ(look, (PracticeLook{c.recording, c.border, c.width, c.dot, c.pulsing}));
    // The look is checked twice, as a function of the state and as what the page took over, so a
    // page that missed the change fails even if the table is right.
    EXPECT_EQ(page.look(), look);
    EXPECT_EQ(page.dot()->isPulsing(), c.pulsing);
    EXPECT_EQ(page.status()->text().toStdString(), c.status);
    clock.advance(1);  // the border's change ends
    EXPECT_EQ(page.field()->borderColor(), c.border);
    EXPECT_DOUBLE_EQ(page.field()->borderWidth(), c.width);
  }
  // Idle follows the readiness.
  vm->asrReadiness.set(ASRReadiness::preparing(true));
  // Works because idle is the last case in the table; in another state the status would keep the
  // dictation's text.
  EXPECT_EQ(page.status()->text().toStdString(), ASRReadiness::preparing(true).title());
}

TEST_F(PagesTest, PracticePlaceholderOnlyWhileEmptyAndTheHintFollowsTheSettings) {
  PracticeStep page(*bridge);
  PracticeEditor* editor = page.field()->editor();
  EXPECT_TRUE(editor->toPlainText().isEmpty()) << "a page made anew starts empty";
  // isHidden tells whether the widget itself was hidden. isVisible would be false for every child
  // here, since the page is not shown.
  EXPECT_FALSE(page.field()->placeholder()->isHidden());
  editor->insertPlainText("П");
  EXPECT_TRUE(page.field()->placeholder()->isHidden());
  editor->clear();
  EXPECT_FALSE(page.field()->placeholder()->isHidden());

  // The practice text lives only in the editor: nothing is written, logged or sent for it.
  harness.take();
  const std::string sentinel = "секретная фраза 4711";
  editor->insertPlainText(QString::fromStdString(sentinel));
  EXPECT_TRUE(harness.take().empty());
  for (const std::string& line : harness.logLines) EXPECT_EQ(line.find(sentinel), std::string::npos) << line;
  // Looks for the digits alone: they are ASCII and would be found even if the dump escaped the
  // Cyrillic letters.
  for (const auto& [key, value] : harness.domain.inner.persistentDomain()) {
    EXPECT_EQ(value.dump().find("4711"), std::string::npos) << key;
  }
  editor->clear();

  EXPECT_EQ(page.stepLayout()->subtitleLabel()->text().toStdString(), vm->settings.get().practiceHint());
  vm->settings.edit([](app::AppSettings& s) {
    // Flips whichever mode is set, so the edit is a real change whatever the default is.
    s.mode = s.mode == app::ActivationMode::toggle ? app::ActivationMode::hold : app::ActivationMode::toggle;
  });
  EXPECT_EQ(page.stepLayout()->subtitleLabel()->text().toStdString(), vm->settings.get().practiceHint());
}

TEST_F(PagesTest, PracticeFocusesItsEditorOnShowAndReturnIsALineBreak) {
  QWidget window;
  auto* page = new PracticeStep(*bridge, &window);
  page->setGeometry(0, 0, 720, 560);
  // A default button's shortcut in the same window must not take Return from the editor.
  int defaults = 0;
  // Qt offers the key to the focused widget before it fires a shortcut, and the shortcut runs if
  // the widget does not claim it. The count stays 0 because the editor claims Return.
  auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Return), &window);
  QObject::connect(shortcut, &QShortcut::activated, [&] { ++defaults; });
  window.resize(720, 600);
  // A widget holds the application's focus only in an active window, so a plain show would not be
  // enough for the check below.
  showActive(window);
  PracticeEditor* editor = page->field()->editor();
  EXPECT_EQ(QApplication::focusWidget(), editor);
  QTest::keyClicks(editor, "ab");
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::keyClicks(editor, "c");
  EXPECT_EQ(editor->toPlainText(), "ab\nc");
  EXPECT_EQ(defaults, 0);
}

TEST_F(PagesTest, PracticeShotShowsThePlaceholderAndTakesNoFocus) {
  QWidget window;
  auto* other = new QLineEdit(&window);
  window.resize(200, 100);
  showActive(window);
  // Gives the focus to another widget first, so that a page taking it during the shot would be
  // noticed.
  other->setFocus();
  PracticeStep page(*bridge);
  const QImage image = shot(page);
  EXPECT_NE(QApplication::focusWidget(), page.field()->editor());
  const QRect field(page.field()->mapTo(&page, QPoint(0, 0)), page.field()->size());
  // The insets leave out the border and the lower part: of a field 84 high, a strip of 84 - 12 -
  // 40 = 32 remains. Ink is measured against the field's own fill, not the canvas, or the whole
  // strip would risk counting as drawn.
  EXPECT_GT(inkIn(image, QRectF(field).adjusted(14, 12, -14, -40), ui::Site::surface), 50) << "the placeholder is drawn";
}

// --- Usage statistics -------------------------------------------------------------------------

TEST_F(PagesTest, TheFirstShowAnswersYesAndSwitchesSharingOn) {
  // Both preconditions matter: with an answer stored or sharing already on, the changes checked
  // after the show would prove nothing.
  ASSERT_FALSE(harness.domain.inner.value(app::AppViewModel::usageStatisticsChoiceKey).has_value());
  ASSERT_FALSE(vm->settings.get().shareUsageStatistics);
  ImproveStep page(*bridge, harness.domain);
  // Yes is a preselection at this point; it takes effect when the page is shown.
  EXPECT_TRUE(page.choice());
  EXPECT_TRUE(page.yesCard()->isChosen());
  EXPECT_FALSE(page.noCard()->isChosen());
  EXPECT_FALSE(vm->settings.get().shareUsageStatistics) << "made, not shown: nothing stored";
  showOnce(page);
  // True under this key means that the question was answered, not that the answer was yes. The
  // answer itself is the sharing setting, and choosing no stores true here as well.
  EXPECT_EQ(harness.domain.inner.value(app::AppViewModel::usageStatisticsChoiceKey), Defaults::Json(true));
  EXPECT_TRUE(vm->settings.get().shareUsageStatistics);
  EXPECT_TRUE(harness.telemetry.isEnabled());
  // Shown again, answered: nothing more is written.
  harness.take();
  showOnce(page);
  // The stored answer is what makes the second show quiet; without it, each appearance would
  // choose yes again.
  EXPECT_TRUE(harness.take().empty());
}

TEST_F(PagesTest, NoThanksSurvivesANewPageAndANewDefaultsObjectOnTheSameFile) {
  const std::filesystem::path file = harness.temp / "defaults.json";
  {
    // The first store, its model and its pages all end with this scope, so the second store starts
    // from what the file holds.
    FileDefaults defaults(file);
    app::testing::ViewModelHarness run;
    auto model = run.launch(&defaults);
    app::ViewModelBridge runBridge(model);
    ImproveStep page(runBridge, defaults);
    showOnce(page);
    EXPECT_TRUE(model->settings.get().shareUsageStatistics);
    page.noCard()->click();
    EXPECT_FALSE(page.choice());
    EXPECT_TRUE(page.noCard()->isChosen());
    EXPECT_FALSE(page.yesCard()->isChosen());
    EXPECT_FALSE(model->settings.get().shareUsageStatistics) << "sharing goes off at once";
    // Made while the first page still exists, so it must read the stored answer and not fall back
    // to the preselected yes.
    ImproveStep again(runBridge, defaults);
    EXPECT_TRUE(again.noCard()->isChosen()) << "a new page in the same run";
  }
  FileDefaults reopened(file);
  app::testing::ViewModelHarness relaunched;
  auto model = relaunched.launch(&reopened);
  app::ViewModelBridge relaunchedBridge(model);
  ImproveStep page(relaunchedBridge, reopened);
  // The show is the critical step: if the answer had not reached the file, it would count as the
  // first one and switch sharing on.
  showOnce(page);
  EXPECT_TRUE(page.noCard()->isChosen());
  EXPECT_FALSE(page.yesCard()->isChosen());
  EXPECT_FALSE(model->settings.get().shareUsageStatistics) << "sharing stays off";
}

TEST_F(PagesTest, SharingSwitchedOffElsewhereShowsTheNoCard) {
  vm->chooseUsageStatistics(true);
  // Leaves the question answered but sharing off. An answered page takes its card from the
  // setting, so it shows no although yes was chosen earlier.
  vm->settings.edit([](app::AppSettings& s) { s.shareUsageStatistics = false; });  // the settings window
  ImproveStep page(*bridge, harness.domain);
  EXPECT_TRUE(page.noCard()->isChosen());
  showOnce(page);
  EXPECT_FALSE(vm->settings.get().shareUsageStatistics);
}

TEST_F(PagesTest, AnythingButTrueUnderTheKeyIsUnanswered) {
  // A string, a number and false: values that a loose reading could take for an answer. Just the
  // boolean true counts.
  for (const Defaults::Json& stored : {Defaults::Json("true"), Defaults::Json(1), Defaults::Json(false)}) {
    SCOPED_TRACE(stored.dump());
    harness.domain.inner.set(app::AppViewModel::usageStatisticsChoiceKey, stored);
    // The show in the previous round switched sharing on, so it is switched off again; otherwise
    // the last check of the round would hold without the page doing anything.
    vm->settings.edit([](app::AppSettings& s) { s.shareUsageStatistics = false; });
    EXPECT_FALSE(ImproveStep::choiceMade(harness.domain));
    ImproveStep page(*bridge, harness.domain);
    EXPECT_TRUE(page.yesCard()->isChosen()) << "unanswered: yes preselected";
    showOnce(page);
    EXPECT_EQ(harness.domain.inner.value(app::AppViewModel::usageStatisticsChoiceKey), Defaults::Json(true));
    EXPECT_TRUE(vm->settings.get().shareUsageStatistics);
  }
}

TEST_F(PagesTest, AShotOfTheQuestionStoresNothing) {
  harness.take();
  ImproveStep page(*bridge, harness.domain);
  shot(page);
  EXPECT_TRUE(page.yesCard()->isChosen());
  EXPECT_TRUE(harness.take().empty());
  EXPECT_FALSE(harness.domain.inner.value(app::AppViewModel::usageStatisticsChoiceKey).has_value());
}

TEST_F(PagesTest, TheTitleCarriesTheMarkBeforeTovikOnly) {
  // The mark goes between the two parts. The ordinary space stays before it, and a no-break space
  // joins it to the word, so a line cannot break between them.
  EXPECT_EQ(titleParts("Помогать улучшать Tovik?"),
            (TitleParts{"Помогать улучшать ", QString(QChar(0x00A0)) + "Tovik?"}));
  // A title that starts with the word has an empty first part; the second occurrence stays plain
  // text.
  EXPECT_EQ(titleParts("Tovik и Tovik"), (TitleParts{"", QString(QChar(0x00A0)) + "Tovik и Tovik"})) << "the first one";
  EXPECT_FALSE(titleParts("Помогать улучшать tovik?").has_value()) << "case-sensitive";
  EXPECT_FALSE(titleParts("Help improve the app?").has_value());
  EXPECT_FALSE(MarkedTitle("Help improve the app?").hasMark());
  // A height of zero or less gives a null image, which a caller can test for.
  EXPECT_TRUE(zorvekMarkImage(0, Qt::white).isNull());
  EXPECT_TRUE(zorvekMarkImage(-3, Qt::white).isNull());
  const double cap = titleCapHeight();
  EXPECT_GT(cap, 15);
  EXPECT_LT(cap, 30);
  const QImage mark = zorvekMarkImage(cap, Qt::white);
  // The image has two pixels per unit and whole pixels only, hence the half and the tolerance. A
  // cap height of 20 would give 40 pixels of height and, at 18 to 15, 48 of width.
  EXPECT_NEAR(mark.height() / 2.0, cap, 0.5);
  EXPECT_NEAR(mark.width() / 2.0, cap * 18 / 15, 0.5) << "the mark's own proportions";

  ImproveStep page(*bridge, harness.domain);
  EXPECT_TRUE(page.titleView()->hasMark());
  EXPECT_EQ(page.titleView()->title(), "Помогать улучшать Tovik?");
  // The label still exists with its layout, so code that looks for the title text here has to use
  // titleView.
  EXPECT_TRUE(page.stepLayout()->titleLabel()->isHidden()) << "the marked title takes the label's place";
  // Holds until the end of the test. The page is made after it, so its title is taken in English.
  app::testing::LanguageGuard english(app::UiLanguage::en);
  ImproveStep englishPage(*bridge, harness.domain);
  EXPECT_EQ(englishPage.titleView()->title(), "Help improve Tovik?");
  EXPECT_TRUE(englishPage.titleView()->hasMark());
}

TEST_F(PagesTest, AChoiceEasesTheCardsLookWhileShown) {
  QWidget window;
  auto* page = new ImproveStep(*bridge, harness.domain, &window);
  page->setGeometry(0, 0, 720, 600);
  window.resize(720, 600);
  window.show();
  // The preselected card has its final look at once; easing begins with a choice.
  EXPECT_EQ(page->yesCard()->borderColor(), ui::Site::fg);
  EXPECT_DOUBLE_EQ(page->yesCard()->borderWidth(), 1.5);
  EXPECT_EQ(page->noCard()->fillColor(), ui::Site::surface);
  page->noCard()->click();
  // After 0.1 the width must lie strictly between 1 and 1.5, and after 0.3 in all it must have
  // arrived, so the change lasts longer than 0.1 and at most 0.3.
  clock.advance(0.1);
  const double halfway = page->noCard()->borderWidth();
  EXPECT_GT(halfway, 1);
  EXPECT_LT(halfway, 1.5) << "on its way";
  clock.advance(0.2);
  EXPECT_EQ(page->noCard()->borderColor(), ui::Site::fg);
  EXPECT_EQ(page->noCard()->fillColor(), ui::Site::surface2);
  // The card that lost the choice has to ease back as well, in the same time.
  EXPECT_EQ(page->yesCard()->borderColor(), ui::Site::line);
  EXPECT_DOUBLE_EQ(page->yesCard()->borderWidth(), 1);
}

TEST_F(PagesTest, AnswerCardsAreRadioButtonsNamedByTitleAndDetail) {
  ImproveStep page(*bridge, harness.domain);
  QAccessibleInterface* yes = QAccessible::queryAccessibleInterface(page.yesCard());
  QAccessibleInterface* no = QAccessible::queryAccessibleInterface(page.noCard());
  ASSERT_NE(yes, nullptr);
  ASSERT_NE(no, nullptr);
  EXPECT_EQ(yes->role(), QAccessible::RadioButton);
  EXPECT_EQ(yes->text(QAccessible::Name), "Да, помогать, Только счётчики");
  EXPECT_EQ(no->text(QAccessible::Name), "Нет, спасибо, Ничего не отправлять");
  EXPECT_TRUE(yes->state().checked);
  EXPECT_FALSE(no->state().checked);
  // Space chooses a card as a click does. The interfaces are kept and state() is read anew, so
  // both report the change.
  QTest::keyClick(page.noCard(), Qt::Key_Space);
  EXPECT_TRUE(no->state().checked);
  EXPECT_FALSE(yes->state().checked);
  EXPECT_FALSE(vm->settings.get().shareUsageStatistics);
  // True although the answer is no and the page was not shown: choosing a card is enough to mark
  // the question answered.
  EXPECT_EQ(harness.domain.inner.value(app::AppViewModel::usageStatisticsChoiceKey), Defaults::Json(true));
}

// --- Done ------------------------------------------------------------------------------------

TEST_F(PagesTest, TheDoneTitleIsKeyedInBothLanguages) {
  EXPECT_EQ(DoneStep::title(), "Всё готово");
  EXPECT_EQ(DoneStep(nullptr).stepLayout()->titleLabel()->text(), "Всё готово");
  // The second argument is returned as it stands when the key has no entry, in English too, so a
  // missing key shows up as Russian text there.
  EXPECT_EQ(app::trKeyed("onboarding.unknown", "Запасной"), "Запасной") << "no entry: the default value";
  app::testing::LanguageGuard english(app::UiLanguage::en);
  // The title is looked up at each call and not kept from the first one, so it follows the guard.
  EXPECT_EQ(DoneStep::title(), "All set");
  EXPECT_EQ(app::trKeyed("onboarding.unknown", "Запасной"), "Запасной");
}

TEST(OnboardingPagesTexts, EveryTextHasAnEnglishForm) {
  app::testing::expectEveryTextHasAnEnglishForm([] {
    std::vector<std::string> texts;
    const std::vector<ModelRow> failed = {row("a", ModelStatus::notInstalled(), true, ModelDownloadFailure::noNetwork())};
    // One set of rows for each way the title is decided: a failure, a running download, and an
    // installed model, where the three readinesses below give three more titles.
    for (const auto& rows : {failed, std::vector<ModelRow>{row("a", ModelStatus::downloading(0.1))},
                             std::vector<ModelRow>{row("a", ModelStatus::installed())}}) {
      const ModelsStepState state = ModelsStepState::derive(rows);
      for (const ASRReadiness& r : {ASRReadiness::preparing(false), ASRReadiness::failed("x"), ASRReadiness::ready()}) {
        texts.push_back(state.title(r));
      }
      texts.push_back(state.subtitle());
    }
    // The failed readiness is left out, since its note is the sentence it was given and not a text
    // of the page.
    for (const ASRReadiness& r : {ASRReadiness::preparing(true), ASRReadiness::preparing(false), ASRReadiness::ready()}) {
      texts.push_back(ReadinessNote::of(r).text);
    }
    // Texts that the page functions called above do not return, so they are listed by hand; a
    // wording changed on a page has to be changed here too.
    for (const char* key : {"Можно не ждать — загрузка продолжится в фоне.", "Повторить", "Попробовать снова",
                            "Попробуйте", "Например: «Привет, это Tovik. Сделай рефакторинг useEffect и закоммить в main».",
                            "Помогать улучшать Tovik?",
                            "Обезличенные счётчики: сколько было диктовок и ошибок, как быстро работает распознавание. И "
                            "отчёты о сбоях.",
                            "Ваш голос и текст никогда не покидают компьютер — ни в каком виде, даже зашифрованными. "
                            "Статистика — только счётчики.",
                            "Да, помогать", "Только счётчики", "Нет, спасибо", "Ничего не отправлять"}) {
      texts.push_back(app::tr(key));
    }
    texts.push_back(DoneStep::title().toStdString());
    return texts;
  });
}

}  // namespace
}  // namespace tovik::onboarding
