// The speech model row: the choice of status and control, the download text, and the row over
// the application state with the recording backend.
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/model/UserFacingText.h"
#include "app/viewbase/ConfirmationDialog.h"
#include "app/settings/ModelRowLook.h"
#include "app/settings/SettingsView.h"
#include "app/settings/SpeechModelRow.h"
#include "app/ui/Button.h"
#include "app/ui/Card.h"
#include "app/ui/CountingText.h"
#include "app/ui/ProgressRing.h"
#include "app/ui/TextLabel.h"
#include "app/viewbase/ProblemActions.h"
#include "tests/app/settings/SettingsFixture.h"

namespace tovik::settings {
namespace {

using app::ASRReadiness;
using app::ModelRow;
using app::ModelStatus;
using Status = ModelRowLook::Status;
using Control = ModelRowLook::Control;

// Checks the speech model row at two levels: tables of inputs and expected values for the choice
// of look and the texts, and a live widget over the application state. The widget tests set
// vm->models and vm->asrReadiness, look at the row straight after, and press its buttons. Presses
// come back through backendCalls() as strings such as "downloadModel turbo"; each read returns
// only the calls since the last one, so a stray read loses calls that a later check needs. The
// models built here have 1'000'000'000 bytes, so that 0.5 of a download reads as 500 MB.
ModelRow model(ModelStatus status, std::optional<ModelDownloadFailure> failure = std::nullopt, std::string id = "turbo") {
  return ModelRow{id, "Whisper Turbo", 1'000'000'000, status, true, failure};
}

TEST(ModelRowLookTest, TheStatusAndControlOfEveryState) {
  const auto failure = ModelDownloadFailure::noNetwork();
  struct Case {
    const char* name;
    std::optional<ModelRow> shown;
    ASRReadiness readiness;
    ModelRowLook expected;
  };
  // The model's own status decides first, and the readiness counts only for an installed model.
  // There, ready, notInstalled and downloading all give Status::ready, while preparing and failed
  // have a status of their own. The last case also carries a download failure, which must not win
  // over the failed preparation. The delete button stays in every installed state.
  const Case cases[] = {
      {"no model", std::nullopt, ASRReadiness::ready(), {Status::none, Control::none}},
      {"not installed", model(ModelStatus::notInstalled()), ASRReadiness::notInstalled(),
       {Status::notInstalled, Control::downloadButton}},
      {"a failed download: the retry is in the status, no download button",
       model(ModelStatus::notInstalled(), failure), ASRReadiness::notInstalled(), {Status::downloadFailed, Control::none}},
      {"downloading", model(ModelStatus::downloading(0.3)), ASRReadiness::downloading(),
       {Status::downloading, Control::progressAndCancel}},
      {"a stale failure while downloading is hidden", model(ModelStatus::downloading(0.3), failure),
       ASRReadiness::downloading(), {Status::downloading, Control::progressAndCancel}},
      {"installed and ready", model(ModelStatus::installed()), ASRReadiness::ready(), {Status::ready, Control::deleteButton}},
      {"installed, readiness notInstalled: ready", model(ModelStatus::installed()), ASRReadiness::notInstalled(),
       {Status::ready, Control::deleteButton}},
      {"installed, readiness downloading: ready", model(ModelStatus::installed()), ASRReadiness::downloading(),
       {Status::ready, Control::deleteButton}},
      {"installed, preparing", model(ModelStatus::installed()), ASRReadiness::preparing(true),
       {Status::preparing, Control::deleteButton}},
      {"installed, preparation failed", model(ModelStatus::installed(), failure), ASRReadiness::failed("Сломалось"),
       {Status::preparationFailed, Control::deleteButton}},
  };
  for (const Case& c : cases) EXPECT_EQ(ModelRowLook::of(c.shown, c.readiness), c.expected) << c.name;
}

TEST(ModelRowLookTest, TheDownloadTextCutsTowardsZeroAndClampsItsProgress) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double progress;
    std::string expected;
  };
  // Cutting keeps the text from claiming a finished download too early: 0.999 is 99.9%, shown as
  // 99% and 999 MB, where rounding would show 100%. Values outside 0 to 1 go to the nearer end, so
  // -0.2 reads as 0% and 7 or infinity as 100%. NaN has no nearer end and counts as 0.
  const Case cases[] = {
      {0.5, "Скачивается: 500 МБ из 1 ГБ · 50%"},
      {0.999, "Скачивается: 999 МБ из 1 ГБ · 99%"},
      {1, "Скачивается: 1 ГБ из 1 ГБ · 100%"},
      {0, "Скачивается: 0 байт из 1 ГБ · 0%"},
      {nan, "Скачивается: 0 байт из 1 ГБ · 0%"},
      {-0.2, "Скачивается: 0 байт из 1 ГБ · 0%"},
      {7, "Скачивается: 1 ГБ из 1 ГБ · 100%"},
      {std::numeric_limits<double>::infinity(), "Скачивается: 1 ГБ из 1 ГБ · 100%"},
  };
  for (const Case& c : cases) EXPECT_EQ(ModelRowLook::downloadText(c.progress, 1'000'000'000, "ru"), c.expected) << c.progress;
  // NaN compares unequal to everything, itself included, so this fails if the clamp lets NaN
  // through.
  EXPECT_EQ(ModelRowLook::clampedProgress(nan), 0);
  // Sizes count in powers of ten, so 1'620'000'000 bytes are 1,62 ГБ, with the decimal comma of
  // the "ru" argument.
  EXPECT_EQ(ModelRowLook::notInstalledText(1'620'000'000, "ru"), "Не скачана · 1,62 ГБ");
  EXPECT_EQ(ModelRowLook::readyText(1'620'000'000, "ru"), "Готова · 1,62 ГБ");
  EXPECT_EQ(ModelRowLook::deleteMessage(std::nullopt, "ru"),
            "Освободится . Диктовка не будет работать, пока вы не скачаете модель снова.");
}

// Adds to the settings fixture a ready-made row, searches among its widgets, and a record of the
// problem reports it asks for.
class SpeechModelRowTest : public SettingsTest {
 protected:
  // launch() comes before the first use of vm. The opener is then replaced by one that only
  // records the origin, so pressing a report button leaves its raw value in `reports`.
  void SetUp() override {
    SettingsTest::SetUp();
    launch();
    vm->openProblemReport = [this](ProblemReportOrigin origin) {
      reports.push_back(std::string(ProblemReportOrigins::rawValue(origin)));
    };
  }
  // The row has no parent, so the returned pointer owns it. The result of backendCalls() is
  // dropped on purpose: calls made by the launch or by building the row would otherwise turn up in
  // the test's first comparison.
  std::unique_ptr<SpeechModelRow> row() {
    auto made = std::make_unique<SpeechModelRow>(*bridge, "https://hub.example.org");
    made->resize(540, made->sizeHint().height());
    backendCalls();
    return made;
  }
  // Gives the first descendant of type T, or null. A null `in` gives null as well, so statusArea()
  // can be passed without a check and the caller asserts only on the result. `in` itself is never
  // the match.
  template <class T>
  static T* find(QWidget* in) {
    return in ? in->findChild<T*>() : nullptr;
  }
  // The texts of every label in `widget` (a counting one included), in order.
  static std::vector<QString> texts(QWidget* widget) {
    std::vector<QString> all;
    if (!widget) return all;
    // findChildren returns descendants only, so `widget` itself is not listed even if it is a
    // label. A null widget has already given an empty list above, which fails a comparison instead
    // of crashing the test.
    for (auto* child : widget->findChildren<QWidget*>()) {
      if (auto* label = qobject_cast<ui::TextLabel*>(child)) all.push_back(label->text());
      if (auto* counting = qobject_cast<ui::CountingText*>(child)) all.push_back(counting->text());
    }
    return all;
  }
  // `in` is tested itself before its descendants, since findChildren leaves it out. The title must
  // match exactly, with the «…» where there is one. The result is null when nothing matches, so a
  // test that clicks on it directly relies on the button being there.
  static ui::Button* button(QWidget* in, const QString& title) {
    if (!in) return nullptr;
    if (auto* self = qobject_cast<ui::Button*>(in); self && self->text() == title) return self;
    for (auto* b : in->findChildren<ui::Button*>()) {
      if (b->text() == title) return b;
    }
    return nullptr;
  }
  // Raw origins in the order of the presses, for example "downloadError". Nothing clears it within
  // a test.
  std::vector<std::string> reports;
};

// The title does not come from a model here, as the list is empty. The status and the control are
// null rather than empty widgets, so callers of both accessors have to expect null.
TEST_F(SpeechModelRowTest, WithoutModelsTheTitleAloneWithNoStatusOrControl) {
  vm->models.set({});
  auto r = row();
  EXPECT_EQ(r->titleLabel()->text(), "Whisper Turbo");
  EXPECT_EQ(r->statusArea(), nullptr);
  EXPECT_EQ(r->control(), nullptr);
}

// One row goes through not installed, downloading and failed without being rebuilt, so each new
// list has to reach it through the state. A second model stands beside the first in the first two
// steps, so acting on the wrong one would show in the recorded id.
TEST_F(SpeechModelRowTest, EveryActionUsesTheFirstModelsId) {
  vm->models.set({model(ModelStatus::notInstalled(), std::nullopt, "first"), model(ModelStatus::notInstalled(), std::nullopt, "second")});
  auto r = row();
  ASSERT_NE(button(r->control(), "Скачать"), nullptr);
  button(r->control(), "Скачать")->click();
  EXPECT_EQ(backendCalls(), (std::vector<std::string>{"downloadModel first"}));

  // The second model is already installed. Had the row taken it, the status would be the ready
  // text and not 0.5 of 1 GB, that is 500 MB and 50%.
  vm->models.set({model(ModelStatus::downloading(0.5), std::nullopt, "first"), model(ModelStatus::installed(), std::nullopt, "second")});
  EXPECT_EQ(texts(r->statusArea()), (std::vector<QString>{"Скачивается: 500 МБ из 1 ГБ · 50%"}));
  auto* ring = find<ui::ProgressRing>(r->control());
  ASSERT_NE(ring, nullptr);
  EXPECT_DOUBLE_EQ(ring->progress(), 0.5);
  ui::Button* cancel = nullptr;
  // The cancel button is looked up by its accessible name, which a screen reader depends on, so
  // the test also fails if that name is lost.
  for (auto* b : r->control()->findChildren<ui::Button*>()) {
    if (b->accessibleName() == "Отменить загрузку") cancel = b;
  }
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->toolTip(), "Отменить загрузку");
  cancel->click();
  EXPECT_EQ(backendCalls(), (std::vector<std::string>{"cancelDownload first"}));

  vm->models.set({model(ModelStatus::notInstalled(), ModelDownloadFailure::noNetwork(), "first")});
  EXPECT_EQ(r->control(), nullptr) << "no download button beside a failure";
  auto* actions = find<ProblemActions>(r->statusArea());
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(actions->retryButton()->text(), "Повторить");
  EXPECT_EQ(actions->reportButton()->text(), "Сообщить о проблеме…");
  auto* error = find<ErrorMessageLine>(r->statusArea());
  ASSERT_NE(error, nullptr);
  // The expected message is built with the same address that row() passes to the widget. The two
  // strings have to stay equal, or the comparison fails for that reason alone.
  EXPECT_EQ(error->label()->text().toStdString(),
            app::UserFacingText::message(ModelDownloadFailure::noNetwork(), "https://hub.example.org"));
  actions->retryButton()->click();
  EXPECT_EQ(backendCalls(), (std::vector<std::string>{"downloadModel first"}));
  // A failed download reports as "downloadError", while a failed preparation, in the next test,
  // reports as "modelError".
  actions->reportButton()->click();
  EXPECT_EQ(reports, (std::vector<std::string>{"downloadError"}));
}

// The list is set once, and after that only asrReadiness changes. The row therefore has to follow
// the readiness by itself, without a new list to prompt it.
TEST_F(SpeechModelRowTest, AnInstalledModelFollowsTheReadiness) {
  vm->models.set({model(ModelStatus::installed())});
  vm->asrReadiness.set(ASRReadiness::preparing(true));
  auto r = row();
  EXPECT_EQ(texts(r->statusArea()), (std::vector<QString>{"Готовлю к первому запуску…"}));
  vm->asrReadiness.set(ASRReadiness::preparing(false));
  EXPECT_EQ(texts(r->statusArea()), (std::vector<QString>{"Загружаю в память…"}));
  // A downloading readiness does not hide that the model is installed: the row shows it as ready,
  // with its size.
  vm->asrReadiness.set(ASRReadiness::downloading());
  EXPECT_EQ(texts(r->statusArea()), (std::vector<QString>{"Готова · 1 ГБ"}));

  vm->asrReadiness.set(ASRReadiness::failed("Модель не загрузилась."));
  // Looked up only after the readiness has changed, because a different kind of status brings a
  // new status view and the widgets of the former one are gone.
  auto* actions = find<ProblemActions>(r->statusArea());
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(actions->retryButton()->text(), "Попробовать снова");
  EXPECT_EQ(find<ErrorMessageLine>(r->statusArea())->label()->text(), "Модель не загрузилась.");
  // This retry prepares the installed model again and passes no id, unlike the retry after a
  // failed download, which calls downloadModel with one.
  actions->retryButton()->click();
  EXPECT_EQ(backendCalls(), (std::vector<std::string>{"retryModelPreparation"}));
  actions->reportButton()->click();
  EXPECT_EQ(reports, (std::vector<std::string>{"modelError"}));
}

// The question is tied to the id of the model it was opened for. The steps below confirm it with
// an unchanged list, with that model gone, and with it moved to second place. Each step ends by
// disposing of its dialog before the next one opens.
TEST_F(SpeechModelRowTest, DeletingAsksFirstAndDeletesTheModelItNamed) {
  vm->models.set({model(ModelStatus::installed(), std::nullopt, "turbo")});
  QWidget window;
  // The window owns the row, so it is never deleted here. The window is shown and active before
  // the first press.
  auto* r = new SpeechModelRow(*bridge, "https://hub.example.org", &window);
  window.resize(540, 80);
  showActive(window);
  backendCalls();

  // «Отмена» calls nothing.
  button(r->control(), "Удалить модель…")->click();
  ASSERT_NE(r->deleteDialog(), nullptr);
  EXPECT_EQ(r->deleteDialog()->messageLabel()->text(),
            "Освободится 1 ГБ. Диктовка не будет работать, пока вы не скачаете модель снова.");
  // click() has returned with the question still open, so the dialog does not block its caller.
  // That is what lets the test, or a change of the state, go on underneath it.
  EXPECT_EQ(r->deleteDialog()->windowModality(), Qt::WindowModal);
  r->deleteDialog()->cancelButton()->click();
  // Nothing here runs an event loop, so a dialog closed with deleteLater() would linger. Sending
  // the deferred deletes by hand removes it, after which deleteDialog() is null again.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(r->deleteDialog(), nullptr);
  EXPECT_TRUE(backendCalls().empty());

  // «Удалить» calls the backend once, with the shown id.
  button(r->control(), "Удалить модель…")->click();
  r->deleteDialog()->confirmButton()->click();
  EXPECT_EQ(backendCalls(), (std::vector<std::string>{"deleteModel turbo"}));
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The list changed while the question was open: the model it named is gone, so nothing is
  // deleted (not the model that is now first).
  button(r->control(), "Удалить модель…")->click();
  // The pointer is kept because the list changes under the open dialog, and the confirmation has
  // to be pressed on the one that was opened for "turbo".
  ConfirmationDialog* dialog = r->deleteDialog();
  vm->models.set({model(ModelStatus::installed(), std::nullopt, "other")});
  dialog->confirmButton()->click();
  EXPECT_TRUE(backendCalls().empty());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Still listed, no longer first: it is the one deleted.
  vm->models.set({model(ModelStatus::installed(), std::nullopt, "turbo")});
  button(r->control(), "Удалить модель…")->click();
  dialog = r->deleteDialog();
  // Now "other" is first and "turbo" second. Taking the first model at the moment of confirming
  // would record "deleteModel other".
  vm->models.set({model(ModelStatus::installed(), std::nullopt, "other"), model(ModelStatus::installed(), std::nullopt, "turbo")});
  dialog->confirmButton()->click();
  EXPECT_EQ(backendCalls(), (std::vector<std::string>{"deleteModel turbo"}));
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Compares widget addresses and not only their contents. A row that rebuilt itself on each report
// would show the right texts and still lose a press in progress, because the button that took the
// press would be gone at the release.
TEST_F(SpeechModelRowTest, ReportsKeepTheRowsWidgetsWhileTheirKindStaysSoAPressLastsAcrossThem) {
  vm->models.set({model(ModelStatus::downloading(0.1))});
  QWidget window;
  auto* r = new SpeechModelRow(*bridge, "https://hub.example.org", &window);
  window.resize(540, 80);
  showActive(window);
  backendCalls();
  ModelStatusView* status = r->statusArea();
  ModelControlView* control = r->control();
  ASSERT_NE(status, nullptr);
  ASSERT_NE(control, nullptr);
  ui::ProgressRing* ring = control->ring();
  ui::Button* cancel = control->button();
  ui::CountingText* text = status->downloadText();
  ASSERT_NE(ring, nullptr);
  ASSERT_NE(text, nullptr);
  // Each step must leave all five pointers as they were and bring only a new value. The ring takes
  // the exact fraction, while the text beside it is cut.
  for (double progress : {0.2, 0.3, 0.45, 0.999}) {
    vm->models.set({model(ModelStatus::downloading(progress))});
    EXPECT_EQ(r->statusArea(), status) << progress;
    EXPECT_EQ(r->statusArea()->downloadText(), text);
    EXPECT_EQ(r->control(), control);
    EXPECT_EQ(r->control()->ring(), ring);
    EXPECT_EQ(r->control()->button(), cancel);
    EXPECT_DOUBLE_EQ(ring->progress(), progress);
  }
  // Read through the pointer taken at 0.1, so the same label has been updated up to 0.999.
  EXPECT_EQ(text->text(), "Скачивается: 999 МБ из 1 ГБ · 99%");

  // Pressed before a report and released after it: one click, one cancel.
  const QPoint centre = cancel->rect().center();
  // Press and release are sent apart, as a mouseClick would leave no room for a report between
  // them. The button only counts a click if it receives both.
  QTest::mousePress(cancel, Qt::LeftButton, {}, centre);
  vm->models.set({model(ModelStatus::downloading(0.9995))});
  QTest::mouseRelease(cancel, Qt::LeftButton, {}, centre);
  EXPECT_EQ(backendCalls(), (std::vector<std::string>{"cancelDownload turbo"}));

  // The readiness of an installed model: the same status view from one preparation to the
  // next, the same delete button throughout.
  vm->models.set({model(ModelStatus::installed())});
  vm->asrReadiness.set(ASRReadiness::preparing(true));
  // Fetched again, because going from downloading to installed changes the kind of both the status
  // and the control. The earlier pointers must not be used from here on.
  status = r->statusArea();
  ui::Button* remove = r->control()->button();
  vm->asrReadiness.set(ASRReadiness::preparing(false));
  EXPECT_EQ(r->statusArea(), status);
  EXPECT_EQ(texts(status), (std::vector<QString>{"Загружаю в память…"}));
  vm->asrReadiness.set(ASRReadiness::ready());
  EXPECT_NE(r->statusArea(), status) << "a new kind is a new status";
  // Status and control are replaced independently: preparing to ready makes a new status view, yet
  // the control is a delete button before and after and so stays.
  EXPECT_EQ(r->control()->button(), remove);
}

// In the window, at the page's real width of 520, a failed preparation's buttons keep their
// size: where they do not fit beside each other and the delete button, they wrap.
TEST_F(SpeechModelRowTest, AtThePagesWidthTheFailureButtonsKeepTheirSizeAndNeverOverlap) {
  vm->models.set({model(ModelStatus::installed())});
  vm->asrReadiness.set(ASRReadiness::failed("Не удалось загрузить модель в память."));
  // The whole settings view is built rather than a bare row, so that the width comes from the real
  // page and card. The state is set beforehand, so the first layout already has the failure in it.
  SettingsView view(*bridge, environment(), SettingsTab::about, selection);
  view.resize(SettingsView::kWindowSize);
  view.show();
  // Geometry is read only after the pending events have run, since Qt finishes layouts through
  // posted events.
  QApplication::processEvents();
  auto* r = view.page()->findChild<SpeechModelRow*>();
  ASSERT_NE(r, nullptr);
  ui::Card* card = nullptr;
  // Climbs from the row to the nearest card around it. If there is none, the loop ends at the
  // top-level widget and the assertion stops the test.
  for (QWidget* w = r; w && !card; w = w->parentWidget()) card = qobject_cast<ui::Card*>(w);
  ASSERT_NE(card, nullptr);
  EXPECT_DOUBLE_EQ(card->cardRect().width(), 520) << "the page's real width";
  auto* actions = find<ProblemActions>(r->statusArea());
  ASSERT_NE(actions, nullptr);
  // The order matters further down: rects[0] is the retry, rects[1] the report and rects[2] the
  // delete button.
  const std::vector<ui::Button*> buttons{actions->retryButton(), actions->reportButton(), r->control()->button()};
  std::vector<QRect> rects;
  for (ui::Button* b : buttons) {
    ASSERT_TRUE(b->isVisible()) << b->text().toStdString();
    EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
    EXPECT_GE(b->height(), b->sizeHint().height()) << b->text().toStdString();
    // Each button has a different parent chain, so all rectangles are mapped to the view before
    // they are compared. For the card the mapping goes to its parent, because geometry() is given
    // in the parent's coordinates.
    rects.push_back(QRect(b->mapTo(&view, QPoint(0, 0)), b->size()));
    EXPECT_TRUE(card->geometry().contains(QRect(b->mapTo(card->parentWidget(), QPoint(0, 0)), b->size())))
        << b->text().toStdString() << " inside the card";
  }
  for (std::size_t i = 0; i < rects.size(); ++i) {
    // Starting at i + 1 compares each pair once and no button with itself: 0 with 1, 0 with 2, 1
    // with 2.
    for (std::size_t j = i + 1; j < rects.size(); ++j) {
      EXPECT_FALSE(rects[i].intersects(rects[j])) << buttons[i]->text().toStdString() << " / " << buttons[j]->text().toStdString();
    }
  }
  // QRect::bottom() is top + height - 1. A retry button at 0 with a height of 28 ends at 27, so
  // the report button has to start at 27 + kSpacing or lower.
  EXPECT_GE(rects[1].top(), rects[0].bottom() + ProblemActions::kSpacing)
      << "«Сообщить о проблеме…» goes under «Попробовать снова»";
  const QImage shot = tovik::testing::renderForTest(view, in(ui::Appearance::light), "light");
  EXPECT_FALSE(shot.isNull());
}

TEST_F(SpeechModelRowTest, WithoutABackendOrAReportOpenerTheButtonsDoNothing) {
  // A state without a backend, and without a report opener.
  const std::shared_ptr<app::AppViewModel> bare = app::AppViewModel::make(harness.environment(harness.domain), nullptr);
  // The bridge is declared after the state and before the row, so the row is destroyed first and
  // the state last.
  app::ViewModelBridge bareBridge(bare);
  bare->models.set({model(ModelStatus::notInstalled(), ModelDownloadFailure::noNetwork())});
  SpeechModelRow r(bareBridge, "https://hub.example.org");
  backendCalls();
  auto* actions = find<ProblemActions>(r.statusArea());
  ASSERT_NE(actions, nullptr);
  actions->retryButton()->click();
  actions->reportButton()->click();
  bare->models.set({model(ModelStatus::downloading(0.2))});
  // Presses whatever buttons the downloading control has, without depending on their names.
  for (auto* b : r.control()->findChildren<ui::Button*>()) b->click();
  bare->models.set({model(ModelStatus::notInstalled())});
  button(r.control(), "Скачать")->click();
  // The opener that fills `reports` was set on vm and not on `bare`, and `bare` was made with a
  // null backend. Both records staying empty shows that no press reached the fixture's own state
  // instead.
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(backendCalls().empty());
}

// The pressed control goes when a download starts (from «Скачать», or «Повторить» after a
// failure) and again when it ends or fails. Qt would pass the focus on to the next control as a
// Tab does (the ring on whatever follows the row, after a mere click); instead it stays in the
// row, on the control that took the pressed one's place, with the ring only when the press came
// from the keyboard.
TEST_F(SpeechModelRowTest, APressedControlThatGoesLeavesTheFocusOnItsSuccessorWithTheRingOnlyAfterTheKeyboard) {
  const ModelRow notInstalled = model(ModelStatus::notInstalled());
  const ModelRow failed = model(ModelStatus::notInstalled(), ModelDownloadFailure::noNetwork());
  const ModelRow installed = model(ModelStatus::installed());
  struct Case {
    const char* name;
    bool keyboard;
    ModelRow start;
    QString press;
    ModelRow end;
    QString landsOn;
  };
  // In the last case the retry is both the button pressed and the one landed on. The cancel button
  // takes the focus in between, so the focus has to move twice and not merely stay where it was.
  const Case cases[] = {
      {"a click, the download ends", false, notInstalled, "Скачать", installed, "Удалить модель…"},
      {"a click, the download fails", false, notInstalled, "Скачать", failed, "Повторить"},
      {"a click on the retry, the download ends", false, failed, "Повторить", installed, "Удалить модель…"},
      {"Space, the download ends", true, notInstalled, "Скачать", installed, "Удалить модель…"},
      {"Space, the download fails", true, notInstalled, "Скачать", failed, "Повторить"},
      {"Space on the retry, the download fails again", true, failed, "Повторить", failed, "Повторить"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vm->models.set({c.start});
    // The list and the readiness are put back at the start of each case, as the one before may
    // have ended installed and ready. The window is new each time too, so no focus carries over.
    vm->asrReadiness.set(ASRReadiness::notInstalled());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* r = new SpeechModelRow(*bridge, "https://hub.example.org");
    layout->addWidget(r);
    // What follows the row in the focus chain, as the sidebar's tabs follow the page.
    auto* next = new ui::Button(QStringLiteral("О программе"), ui::ButtonStyle::accent(true));
    layout->addWidget(next);
    window.resize(540, 200);
    showActive(window);
    backendCalls();

    ui::Button* pressed = button(r, c.press);
    ASSERT_NE(pressed, nullptr);
    if (c.keyboard) {
      // Reached by Tab (the window's activation may have focused it already, without a ring).
      pressed->clearFocus();
      // setFocus() does nothing on a widget that already has the focus, so without the clearing
      // above the Tab reason might never arrive and the ring would not show.
      pressed->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(pressed->showsFocusRing());
      QTest::keyClick(pressed, Qt::Key_Space);
    } else {
      QTest::mouseClick(pressed, Qt::LeftButton, {}, pressed->rect().center());
    }
    EXPECT_EQ(backendCalls(), (std::vector<std::string>{"downloadModel turbo"}));

    // Asks for the focused widget anew at each call. It gives null both when nothing has the focus
    // and when something other than a button has it.
    const auto focused = [] { return qobject_cast<ui::Button*>(QApplication::focusWidget()); };
    // The recording backend only notes the call, so the test plays the download itself by setting
    // first the list and then the readiness. The focus has to survive both changes.
    vm->models.set({model(ModelStatus::downloading(0.3))});
    vm->asrReadiness.set(ASRReadiness::downloading());
    ASSERT_NE(r->control()->button(), nullptr);
    EXPECT_EQ(focused(), r->control()->button()) << "the cancel button took the pressed one's place";
    EXPECT_EQ(r->control()->button()->showsFocusRing(), c.keyboard);
    EXPECT_FALSE(next->showsFocusRing());

    vm->models.set({c.end});
    // An installed end gets the ready readiness. Both other ends leave the model not installed,
    // with or without a failure.
    vm->asrReadiness.set(c.end.status == ModelStatus::installed() ? ASRReadiness::ready() : ASRReadiness::notInstalled());
    ui::Button* now = focused();
    ASSERT_NE(now, nullptr) << "the focus stays on a control";
    EXPECT_EQ(now->text(), c.landsOn);
    EXPECT_TRUE(r->isAncestorOf(now));
    // The way the first button was pressed is remembered across two replacements: a keyboard press
    // still shows the ring here, a click still does not.
    EXPECT_EQ(now->showsFocusRing(), c.keyboard);
    EXPECT_FALSE(next->showsFocusRing());
  }
}

}  // namespace
}  // namespace tovik::settings
