// The about page and its parts over a launched application state: the uninstall sheet, the
// support section, the usage statistics card and the page's own actions.
#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <set>

#include "app/model/AppViewModel.h"
#include "app/periphery/AppUpdater.h"
#include "app/periphery/Uninstaller.h"
#include "app/settings/AboutParts.h"
#include "app/settings/AboutSettingsView.h"
#include "app/settings/Acknowledgements.h"
#include "app/viewbase/ConfirmationDialog.h"
#include "app/settings/DisclosureButton.h"
#include "app/settings/SettingsSection.h"
#include "app/settings/SupportSection.h"
#include "app/settings/UninstallConfirmSheet.h"
#include "app/settings/UsageStatisticsCard.h"
#include "app/ui/Button.h"
#include "app/ui/Card.h"
#include "app/ui/InkLink.h"
#include "app/ui/ReadOnlyTextView.h"
#include "app/ui/SettingRow.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Toggle.h"
#include "core/support/IsoDate.h"
#include "core/text/DisplayFormat.h"
#include "tests/app/model/LanguageGuard.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/support/MemoryDefaults.h"
#include "tests/support/TempFolder.h"

namespace tovik::settings {
namespace {

// The parse result is dereferenced without a check, so pass only literals that are known to parse.
EndpointUrl address(const std::string& text) { return *TelemetryEndpoint::parseURL(text); }

// The common starting point: both sites are set, the chat and the telemetry endpoint are not.
// Tests that need another mix change their own copy, which leaves the other tests unaffected.
AboutLinks someLinks() {
  return AboutLinks{.developerName = "Zorvek",
                    .developerWebsite = address("https://zorvek.example/about"),
                    .productWebsite = address("https://tovik.example"),
                    .updateHost = "updates.tovik.example",
                    .supportEmail = "help@tovik.example",
                    .supportTelegram = std::nullopt,
                    .telemetryEndpoint = std::nullopt};
}

// Waits (bounded) for a result that a thread posts back to the GUI thread.
bool eventually(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }

// --- The uninstall sheet ---------------------------------------------------------------------

class UninstallSheetTest : public SettingsTest {
 protected:
  // Both callbacks only count, so a test can tell which one ran and how often. They capture the
  // fixture, which outlives the sheets the tests hold as locals.
  std::unique_ptr<UninstallConfirmSheet> sheet(std::optional<std::int64_t> size, UninstallConfirmSheet::Measure measure) {
    return std::make_unique<UninstallConfirmSheet>([this] { ++confirms; }, [this] { ++cancels; }, size, nullptr,
                                                   std::move(measure));
  }
  int confirms = 0;
  int cancels = 0;
};

// The texts are checked straight after construction, before any event is processed, so a given
// size has to be shown by the constructor itself. Megabytes are decimal: 864'000'000 bytes read as
// 864, where division by 1024 twice would give about 824. Zero is not shown as a size but as a
// model that was never downloaded.
TEST_F(UninstallSheetTest, AGivenSizeIsFinalAtOnceAndNothingIsMeasured) {
  // Atomic because a measurement may run on another thread while the test reads the count here.
  std::atomic<int> walks = 0;
  auto counting = [&walks] {
    ++walks;
    return std::int64_t{5};
  };
  struct Case {
    std::int64_t size;
    QString detail;
  };
  for (const Case& c : {Case{864'000'000, "Освободится 864 МБ."}, Case{0, "Не скачана."}}) {
    auto s = sheet(c.size, counting);
    EXPECT_EQ(s->modelDetailLabel()->text(), c.detail);
    EXPECT_FALSE(s->isMeasuring());
  }
  // Gives work that was merely queued a chance to run before the count is read; without it a late
  // measurement could go unnoticed.
  QApplication::processEvents();
  EXPECT_EQ(walks.load(), 0);
  // No size at all is a third state, distinct from zero.
  EXPECT_EQ(UninstallConfirmSheet::modelDetail(std::nullopt), "Считаю размер…");
}

// The sheet lists what the uninstall removes and nothing else: the desktop keeps no grants of
// ours, so there is no permissions item.
TEST_F(UninstallSheetTest, ItListsOnlyWhatIsRemoved) {
  // With a size given the measure is not needed, so an empty one will do.
  auto s = sheet(864'000'000, {});
  std::vector<QString> titles;
  for (ui::TextLabel* label : s->findChildren<ui::TextLabel*>()) {
    const ui::Font& font = label->font();
    // A title is recognised by its font alone, size and weight together. A label restyled to this
    // font joins the list and a restyled title drops out, and either change fails the comparison
    // below.
    if (font.size() == ui::Font::tovikBodyMedium.size() && font.weight() == ui::Font::tovikBodyMedium.weight()) {
      titles.push_back(label->text());
    }
  }
  EXPECT_EQ(titles, (std::vector<QString>{"Приложение Tovik", "Модель распознавания речи",
                                          "История диктовок, словарь и статистика", "Настройки и журналы"}));
}

// Covers both outcomes of a measurement. The second case walks a folder that was never created,
// and the result has to read the same as a size of zero, not as an error.
TEST_F(UninstallSheetTest, WithoutASizeItMeasuresOffTheGuiThreadThenShowsTheResult) {
  tovik::testing::TempFolder temp;
  struct Case {
    UninstallConfirmSheet::Measure measure;
    QString detail;
  };
  const Case cases[] = {
      {[] { return std::int64_t{864'000'000}; }, "Освободится 864 МБ."},
      {[path = temp / "no-models"] { return app::Uninstaller::directorySize(path); }, "Не скачана."},
  };
  for (const Case& c : cases) {
    auto s = sheet(std::nullopt, c.measure);
    // No event has been processed since the sheet was built, so a result posted to the GUI thread
    // cannot have arrived yet and the placeholder must still stand.
    EXPECT_EQ(s->modelDetailLabel()->text(), "Считаю размер…");
    EXPECT_TRUE(eventually([&] { return !s->isMeasuring(); }));
    EXPECT_EQ(s->modelDetailLabel()->text(), c.detail);
  }
}

// Uninstalling cannot be triggered by a stray key press: confirming takes a click on the button.
// Return and the keypad's Enter are separate keys in Qt, so both are tried.
TEST_F(UninstallSheetTest, EscapeCancelsAndReturnConfirmsNothing) {
  auto s = sheet(864'000'000, {});
  EXPECT_EQ(s->width(), 440);
  s->show();
  QTest::keyClick(s.get(), Qt::Key_Return);
  QTest::keyClick(s.get(), Qt::Key_Enter);
  EXPECT_EQ(confirms, 0);
  EXPECT_EQ(cancels, 0);
  QTest::keyClick(s.get(), Qt::Key_Escape);
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(s->isVisible()) << "the presenter closes it, not the sheet";
  s->confirmButton()->click();
  EXPECT_EQ(confirms, 1);
}

TEST_F(UninstallSheetTest, ClosingDuringAWalkNeitherWaitsNorReceivesItsResult) {
  std::promise<void> release;
  // A shared_future can be copied together with the lambda that captures it; a plain future would
  // make that lambda move-only.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> walked = false;
  auto held = [released, &walked] {
    // Holds the walk until the test releases it. If destroying the sheet waited for the walk, the
    // test would hang at the reset below, because the release comes only later on the same thread.
    released.wait();
    walked = true;
    return std::int64_t{864'000'000};
  };
  auto first = sheet(std::nullopt, held);
  first.reset();  // returns at once although the walk is held
  // Measures while the first walk is still blocked, so a new walk must not queue up behind an
  // abandoned one.
  auto second = sheet(std::nullopt, [] { return std::int64_t{0}; });
  EXPECT_TRUE(eventually([&] { return !second->isMeasuring(); }));
  EXPECT_EQ(second->modelDetailLabel()->text(), "Не скачана.") << "the second opening measured again";
  release.set_value();
  // Waits until the walk has written to walked, a local captured by reference, which must not go
  // out of scope before that.
  EXPECT_TRUE(eventually([&] { return walked.load(); }));
  QApplication::processEvents();  // the late result finds no sheet
  // Had the first walk's 864'000'000 reached the second sheet, this label would now show 864 МБ.
  EXPECT_EQ(second->modelDetailLabel()->text(), "Не скачана.");
}

// --- The support section ---------------------------------------------------------------------

class UrlCatcher final : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;
 public slots:
  // QDesktopServices calls this slot through the meta-object by the name given to setUrlHandler,
  // so the name, the slots section and Q_OBJECT all have to stay. Q_OBJECT in a .cpp file is also
  // why the generated .moc file is included at the very end.
  void open(const QUrl& url) { opened.append(url); }
};

class SupportSectionTest : public SettingsTest {
 protected:
  // Counts descendants at any depth by class name. The meta-object gives the name with its
  // namespaces, hence the comparison of the ending only; a longer class name with the same ending
  // would be counted too.
  static int count(QWidget* card, const char* className) {
    int n = 0;
    for (QWidget* w : card->findChildren<QWidget*>()) n += QString(w->metaObject()->className()).endsWith(className);
    return n;
  }
};

// Dividers stand only between rows, so there is always one fewer than the rows: two rows give one,
// three give two.
TEST_F(SupportSectionTest, TwoRowsWithoutAChatThreeWithOne) {
  launch();
  AboutLinks links = someLinks();
  SupportSection without(*vm, links);
  EXPECT_EQ(count(without.card(), "SettingRow"), 2);
  EXPECT_EQ(count(without.card(), "RowDivider"), 1);
  EXPECT_EQ(without.chatButton(), nullptr);

  // Changed only after the first section was built and checked, so the two sections differ in
  // nothing but the chat.
  links.supportTelegram = address("https://t.me/tovik_help");
  SupportSection with(*vm, links);
  EXPECT_EQ(count(with.card(), "SettingRow"), 3);
  EXPECT_EQ(count(with.card(), "RowDivider"), 2);
  std::vector<QString> subtitles;
  for (auto* row : with.card()->findChildren<ui::SettingRow*>()) {
    // A row may have no subtitle label. The size check below therefore also shows that each of the
    // three rows has one.
    if (row->subtitleLabel()) subtitles.push_back(row->subtitleLabel()->text());
  }
  // Fatal on purpose, since the lines below index the vector.
  ASSERT_EQ(subtitles.size(), 3u);
  EXPECT_EQ(subtitles[1], "help@tovik.example");
  EXPECT_EQ(subtitles[2], "@tovik_help");
}

TEST_F(SupportSectionTest, TheLinksGoToTheDesktopsHandlersAndTheReportToItsOpener) {
  launch();
  UrlCatcher mail, chat;
  // Handlers are registered for the whole process, not for this test. While they are set, links
  // with these schemes arrive at the catchers and no mail program or browser opens.
  QDesktopServices::setUrlHandler("mailto", &mail, "open");
  QDesktopServices::setUrlHandler("https", &chat, "open");
  AboutLinks links = someLinks();
  links.supportTelegram = address("https://t.me/tovik_help");
  SupportSection section(*vm, links);
  section.mailButton()->click();
  section.chatButton()->click();
  section.reportButton()->click();  // no opener: nothing
  std::vector<std::string> reports;
  vm->openProblemReport = [&](ProblemReportOrigin origin) { reports.emplace_back(ProblemReportOrigins::rawValue(origin)); };
  section.reportButton()->click();
  // Unregistered before the expectations and before mail and chat go out of scope. Do not put a
  // fatal assertion above this point, as it would return early and leave the handlers registered.
  QDesktopServices::unsetUrlHandler("mailto");
  QDesktopServices::unsetUrlHandler("https");
  EXPECT_EQ(mail.opened, (QList<QUrl>{QUrl("mailto:help@tovik.example")}));
  EXPECT_EQ(chat.opened, (QList<QUrl>{QUrl("https://t.me/tovik_help")}));
  // A single entry: the click made before the opener was set is not delivered afterwards.
  EXPECT_EQ(reports, (std::vector<std::string>{"settings"}));
}

// --- The usage statistics card ---------------------------------------------------------------

TEST(UsageStatisticsTextsTest, TheStatusTakesTheFirstRuleThatHolds) {
  // The trailing Z means UTC. In December Berlin is one hour ahead, so this moment is 11:55 there,
  // and the expected text is formatted for that same zone.
  const Date sent = IsoDate::parse("2026-12-14T10:55:00Z").value();
  struct Case {
    bool sharing;
    bool endpoint;
    std::optional<Date> lastSent;
    QString expected;
  };
  const QString off = "Сейчас выключено: ничего не собирается и не отправляется.";
  const QString noServer = "Сервер статистики ещё не подключён — пока ничего не отправляется. Данные копятся только на "
                           "этом компьютере (не больше 30 дней).";
  // The rules in order are sharing off, no endpoint, nothing sent yet, and last the date. Several
  // rows meet more than one: the first has a date but is off, and the third has a date but no
  // server, so the earlier rule must win in each.
  const Case cases[] = {
      {false, true, sent, off},
      {false, false, std::nullopt, off},
      {true, false, sent, noServer},
      {true, true, std::nullopt, "Ещё ничего не отправлялось. Первая отправка — на следующий день, не чаще раза в день."},
      {true, true, sent,
       QString::fromStdString("Последняя отправка: " + DisplayFormat::mediumDateShortTime(sent, "Europe/Berlin", "ru") +
                              ". Не чаще раза в день.")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UsageStatisticsCard::statusText(c.sharing, c.endpoint, c.lastSent, "Europe/Berlin"), c.expected);
  }
  // A payload that was sent takes precedence over the next one, and the title changes along with
  // the text.
  EXPECT_EQ(UsageStatisticsCard::payload(std::string("{\"a\":1}"), "{}").title, "Последняя отправка, как есть");
  EXPECT_EQ(UsageStatisticsCard::payload(std::string("{\"a\":1}"), "{}").text, "{\"a\":1}");
  EXPECT_EQ(UsageStatisticsCard::payload(std::nullopt, "{}").title, "Следующая отправка (так она выглядит сейчас)");
  EXPECT_EQ(UsageStatisticsCard::payload(std::nullopt, "{}").text, "{}");
  // Only the first eight characters are shown, in lower case: 3F2504E0 becomes 3f2504e0 with an
  // ellipsis.
  EXPECT_EQ(UsageStatisticsCard::identifierText("3F2504E0-4F89-11D3-9A0C-0305E82C3301"), "Идентификатор: 3f2504e0…");
}

class UsageCardTest : public SettingsTest {};

TEST_F(UsageCardTest, TheDisclosureOpensTheDetailsWhichFollowTheService) {
  launch();
  // The endpoint is set so that switching sharing on below leads to the status for nothing sent
  // yet, not to the one for a missing server.
  UsageStatisticsCard card(*bridge, harness.telemetry, address("https://stats.tovik.example/v1"), false);
  EXPECT_FALSE(card.detailsShown());
  card.disclosure()->click();
  ASSERT_TRUE(card.detailsShown());
  EXPECT_EQ(card.payloadTitle()->text(), "Следующая отправка (так она выглядит сейчас)");
  // Compared with the service's own output, so the test does not depend on the payload's format.
  EXPECT_EQ(card.payloadView()->text().toStdString(), harness.telemetry.nextPayloadJSON());
  EXPECT_EQ(card.statusLabel()->text(), "Сейчас выключено: ничего не собирается и не отправляется.");

  // The switch writes the setting; the open status follows it.
  card.sharingSwitch()->click();
  EXPECT_TRUE(vm->settings.get().shareUsageStatistics);
  EXPECT_EQ(card.statusLabel()->text(),
            "Ещё ничего не отправлялось. Первая отправка — на следующий день, не чаще раза в день.");

  // A new id shows at once while open.
  const QString before = card.identifierLabel()->text();
  // Ties the label to the stored id first; otherwise the change checked below could be a change
  // between two wrong texts.
  EXPECT_EQ(before, UsageStatisticsCard::identifierText(harness.telemetry.store().state().installID.toString()));
  card.regenerateButton()->click();
  EXPECT_NE(card.identifierLabel()->text(), before);
  EXPECT_EQ(card.identifierLabel()->text(),
            UsageStatisticsCard::identifierText(harness.telemetry.store().state().installID.toString()));

  card.disclosure()->click();
  EXPECT_FALSE(card.detailsShown()) << "twice: closed";
  // The turn is read only after the clock has moved, so the arrow is compared at rest and not on
  // its way.
  harness.clock.advance(1);
  EXPECT_DOUBLE_EQ(card.disclosure()->turn(), 0);
}

// Three clicks, an odd number, are what make this test tell: an ordinary disclosure that starts
// open would go closed, open, closed and end up shut. A pinned one must still be open with its
// arrow fully turned.
TEST_F(UsageCardTest, ShowsDetailsPinsThemOpen) {
  launch();
  UsageStatisticsCard card(*bridge, harness.telemetry, std::nullopt, true);
  EXPECT_TRUE(card.detailsShown());
  EXPECT_DOUBLE_EQ(card.disclosure()->turn(), 1);
  card.disclosure()->click();
  card.disclosure()->click();
  card.disclosure()->click();
  harness.clock.advance(1);
  EXPECT_TRUE(card.detailsShown());
  EXPECT_DOUBLE_EQ(card.disclosure()->turn(), 1);
}

// --- The page ---------------------------------------------------------------------------------

class AboutPageTest : public SettingsTest {
 protected:
  // Builds a page without a parent and gives it the height it asks for at a width of 596, so that
  // its children are laid out as on a real page. By default there are no services, and the
  // acknowledgements are not pinned.
  std::unique_ptr<AboutSettingsView> page(AboutServices services = {}, AboutLinks links = someLinks(), bool acks = false) {
    auto view = std::make_unique<AboutSettingsView>(*bridge, std::move(services), std::move(links), acks, false);
    view->resize(596, view->heightForWidth(596));
    return view;
  }
  // The fill at the middle of the button's left end, as drawn on the window's background.
  QColor fill(ui::Button* button) {
    const QImage shot = testing::renderForTest(*button);
    return testing::pixelAt(shot, QPointF(6, button->height() / 2.0));
  }
  QColor fullFill() { return ui::Color::tovikSurfaceSecondary.resolve(ui::Appearance::light); }
  // What a disabled button should look like: the full fill at half opacity over the window's
  // background. Tests compare it with a small tolerance because blending rounds.
  QColor halfFill() { return over(fullFill(), 0.5, background()); }
};

// Without the developer's site the same credit text must remain, as a plain label in place of the
// link.
TEST_F(AboutPageTest, TheCreditIsALinkOnlyWithTheDevelopersSite) {
  launch();
  AboutLinks links = someLinks();
  auto linked = page({}, links);
  ASSERT_NE(linked->identity()->creditLink(), nullptr);
  EXPECT_EQ(linked->identity()->creditLink()->text(), "Разработчик — Zorvek");
  EXPECT_EQ(linked->identity()->creditLink()->destination(), QUrl("https://zorvek.example/about"));
  ASSERT_NE(linked->identity()->siteLink(), nullptr);
  EXPECT_EQ(linked->identity()->siteLink()->destination(), QUrl("https://tovik.example"));

  links.developerWebsite.reset();
  links.productWebsite.reset();
  auto plain = page({}, links);
  EXPECT_EQ(plain->identity()->creditLink(), nullptr);
  ASSERT_NE(plain->identity()->creditText(), nullptr);
  EXPECT_EQ(plain->identity()->creditText()->text(), "Разработчик — Zorvek");
  EXPECT_EQ(plain->identity()->siteLink(), nullptr);
  // The dot separates the credit from the site link, so it has to go when that link does.
  for (auto* label : plain->identity()->findChildren<ui::TextLabel*>()) EXPECT_NE(label->text(), "·");
}

TEST_F(AboutPageTest, TheVersionRowAndTheCheckButtonFollowTheUpdater) {
  launch();
  // A version that is already known to be available comes first, then the note naming the host;
  // with checking off the host is not mentioned at all.
  EXPECT_EQ(AboutSettingsView::updatesSubtitle(true, true, "updates.tovik.example"), "Доступна новая версия.");
  EXPECT_EQ(AboutSettingsView::updatesSubtitle(true, false, "updates.tovik.example"),
            "Tovik сам узнаёт на updates.tovik.example, вышла ли новая версия. Отправляется только номер версии — ни "
            "звука, ни текста.");
  EXPECT_EQ(AboutSettingsView::updatesSubtitle(false, false, "updates.tovik.example"),
            "В этой сборке проверка обновлений выключена.");

  ManualExecutor updates;
  tovik::testing::MemoryDefaults defaults;
  // Marks a check as just made, so that none is due when the updater starts and the button is free
  // for the user's click.
  defaults.set(app::AppUpdater::lastCheckTimeKey, IsoDate::format(harness.clock.wallNow()));
  nlohmann::json keys = BuildInfo::informationKeys();
  // Set explicitly, so the test gives the same result whether or not this build carries a feed
  // address of its own.
  keys[BuildInfo::updateFeedURLKey] = "https://updates.tovik.example/appcast.xml";
  app::AppUpdater updater(true, app::AppUpdater::Environment{updates, harness.clock, defaults, nullptr, std::nullopt,
                                                             keys, [](TovikLog::Level, const std::string&) {}});
  // The page receives only a pointer, so the updater is declared first and is destroyed after it.
  auto view = page({.updater = &updater});
  EXPECT_EQ(view->versionRow()->titleLabel()->text().toStdString(), "Версия " + vm->appVersion());
  EXPECT_EQ(view->versionRow()->subtitleLabel()->text(),
            AboutSettingsView::updatesSubtitle(true, false, "updates.tovik.example"));
  EXPECT_FALSE(view->updateButton()->isEnabled()) << "nothing to check with before the start";
  EXPECT_TRUE(testing::colorNear(fill(view->updateButton()), halfFill(), 2)) << "drawn at half opacity";
  // The page already exists at this point, so the button has to learn of the change from the
  // updater itself.
  updater.start();
  EXPECT_TRUE(view->updateButton()->isEnabled()) << "live, without reopening the page";
  EXPECT_TRUE(testing::colorNear(fill(view->updateButton()), fullFill(), 2));
  view->updateButton()->click();
  // The test never runs the updates executor after this click, so the check stays under way and
  // the button stays disabled for the expectations here.
  EXPECT_FALSE(updater.canCheckForUpdates()) << "the user's check started";
  EXPECT_FALSE(view->updateButton()->isEnabled());

  // A disabled updater (QA run): enabled and opaque, and a click does nothing.
  app::AppUpdater disabled(false, app::AppUpdater::Environment{updates, harness.clock, defaults, nullptr});
  auto qa = page({.updater = &disabled});
  EXPECT_TRUE(qa->updateButton()->isEnabled());
  EXPECT_TRUE(testing::colorNear(fill(qa->updateButton()), fullFill(), 2));
  qa->updateButton()->click();
  // A check that had started would make this false, as the click above did with the live updater.
  EXPECT_TRUE(disabled.canCheckForUpdates());
  EXPECT_FALSE(disabled.prompt().has_value());
}

// A build without an update feed never checks: the row says so, and its button stays there,
// disabled, as the tray panel's row does; it is the same after the updater's start.
TEST_F(AboutPageTest, WithoutAnUpdateFeedTheVersionRowSaysCheckingIsOffInThisBuild) {
  launch();
  ManualExecutor updates;
  tovik::testing::MemoryDefaults defaults;
  nlohmann::json keys = BuildInfo::informationKeys();
  // Removed explicitly, since the keys are taken from the build and may contain a feed.
  keys.erase(BuildInfo::updateFeedURLKey);
  app::AppUpdater updater(true, app::AppUpdater::Environment{updates, harness.clock, defaults, nullptr, std::nullopt,
                                                             keys, [](TovikLog::Level, const std::string&) {}});
  EXPECT_FALSE(updater.checksForUpdates());
  auto view = page({.updater = &updater});
  // Both rounds look at the same page, and only the second starts the updater, so any reaction of
  // the row or the button to the start would show.
  for (bool started : {false, true}) {
    SCOPED_TRACE(started ? "started" : "before the start");
    if (started) updater.start();
    EXPECT_EQ(view->versionRow()->subtitleLabel()->text(), "В этой сборке проверка обновлений выключена.");
    EXPECT_FALSE(view->updateButton()->isEnabled());
    EXPECT_TRUE(testing::colorNear(fill(view->updateButton()), halfFill(), 2)) << "drawn at half opacity";
  }
  // The updates section, for review.
  QWidget* section = view->versionRow();
  while (section && !qobject_cast<SettingsSection*>(section)) section = section->parentWidget();
  // The climb ends at null when no ancestor is a SettingsSection, and the next line dereferences
  // the pointer.
  ASSERT_NE(section, nullptr);
  section->setFixedSize(540, section->heightForWidth(540));  // as wide as the page has it
  for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
    testing::renderForTest(*section, in(appearance), appearance == ui::Appearance::light ? "light" : "dark");
  }
  // Switches the language from here on, so checks of Russian texts belong above it.
  app::testing::LanguageGuard english(app::UiLanguage::en);
  EXPECT_EQ(AboutSettingsView::updatesSubtitle(false, false, "updates.tovik.example"),
            "Update checks are off in this build.");
}

TEST_F(AboutPageTest, DeletingTheHistoryAsksFirstAndCallsOnce) {
  launch();
  QWidget window;
  // The window owns the page, so there is nothing to delete by hand.
  auto* view = new AboutSettingsView(*bridge, {}, someLinks(), false, false, &window);
  window.resize(600, 800);
  showActive(window);
  // Called to discard what the launch recorded, so the later reads contain only calls caused by
  // the clicks.
  backendCalls();
  view->deleteHistoryButton()->click();
  ASSERT_NE(view->deleteDialog(), nullptr);
  view->deleteDialog()->cancelButton()->click();
  // Deletions requested with deleteLater wait for an event loop, and the test does not return to
  // one. Running them here gets rid of the cancelled dialog before the second click opens another.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(backendCalls().empty());
  view->deleteHistoryButton()->click();
  view->deleteDialog()->confirmButton()->click();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The exact comparison covers both the confirmation and the number of calls: one entry, although
  // the dialog was opened twice.
  EXPECT_EQ(backendCalls(), (std::vector<std::string>{"deleteHistoryAndCaches"}));
}

TEST_F(AboutPageTest, TheUninstallSheetClosesEitherWayAndRunsTheUninstallerOnlyWithABackend) {
  launch();
  std::vector<std::string> uninstalls;
  AboutServices services;
  services.isQARun = true;
  // Records instead of uninstalling. The entry tells whether the fixture's own backend was passed,
  // compared by address, and whether the QA flag came through: both together give "backend qa".
  services.uninstall = [&](app::TovikBackend& backend, bool qa) {
    uninstalls.push_back(std::string(&backend == harness.backend.get() ? "backend" : "other") + (qa ? " qa" : ""));
  };
  // Answers zero at once, so opening the sheet does not measure model folders on the machine that
  // runs the tests.
  services.measureModels = [] { return std::int64_t{0}; };
  QWidget window;
  auto* view = new AboutSettingsView(*bridge, services, someLinks(), false, false, &window);
  window.resize(600, 800);
  showActive(window);

  view->uninstallButton()->click();
  ASSERT_NE(view->uninstallSheet(), nullptr);
  EXPECT_TRUE(view->uninstallSheet()->isVisible());
  // Modal to its own window only, so other windows stay usable.
  EXPECT_EQ(view->uninstallSheet()->windowModality(), Qt::WindowModal);
  QTest::keyClick(view->uninstallSheet(), Qt::Key_Escape);
  // Null at once, before the deferred deletion below has run: the page lets go of the sheet when
  // it closes and does not wait for the object to be destroyed.
  EXPECT_EQ(view->uninstallSheet(), nullptr) << "Escape closes it";
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(uninstalls.empty());

  view->uninstallButton()->click();
  view->uninstallSheet()->confirmButton()->click();
  EXPECT_EQ(view->uninstallSheet(), nullptr);
  EXPECT_EQ(uninstalls, (std::vector<std::string>{"backend qa"}));
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Without a backend the confirmation only closes the sheet.
  const std::shared_ptr<app::AppViewModel> bare = app::AppViewModel::make(harness.environment(harness.domain), nullptr);
  app::ViewModelBridge bareBridge(bare);
  auto* barePage = new AboutSettingsView(bareBridge, services, someLinks(), false, false, &window);
  barePage->uninstallButton()->click();
  barePage->uninstallSheet()->confirmButton()->click();
  EXPECT_EQ(barePage->uninstallSheet(), nullptr);
  // Still the one entry from the first page.
  EXPECT_EQ(uninstalls.size(), 1u);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Deleted by hand because of the order of the locals: bareBridge was declared after window and
  // is destroyed before it, so a page left to the window would outlive the bridge it uses.
  delete barePage;
}

TEST_F(AboutPageTest, TheAcknowledgementsOpenAndCloseUnlessPinned) {
  launch();
  auto view = page();
  EXPECT_FALSE(view->acknowledgementsShown());
  // The closed height is kept because closing the list again has to return the page to exactly
  // this value.
  const int closedHeight = view->heightForWidth(596);
  view->acknowledgementsDisclosure()->click();
  EXPECT_TRUE(view->acknowledgementsShown());
  EXPECT_GT(view->heightForWidth(596), closedHeight + 300) << "the page grows by the list";
  view->acknowledgementsDisclosure()->click();
  // Both the arrow and the page's height are read only after the clock has moved, once closing has
  // finished.
  harness.clock.advance(1);
  EXPECT_FALSE(view->acknowledgementsShown());
  EXPECT_DOUBLE_EQ(view->acknowledgementsDisclosure()->turn(), 0);
  EXPECT_EQ(view->heightForWidth(596), closedHeight);

  auto pinned = page({}, someLinks(), true);
  EXPECT_TRUE(pinned->acknowledgementsShown());
  // Clicked an odd number of times, which would leave a list that is not pinned closed.
  pinned->acknowledgementsDisclosure()->click();
  pinned->acknowledgementsDisclosure()->click();
  pinned->acknowledgementsDisclosure()->click();
  harness.clock.advance(1);
  EXPECT_TRUE(pinned->acknowledgementsShown());
  EXPECT_DOUBLE_EQ(pinned->acknowledgementsDisclosure()->turn(), 1);

  // Every row, then the MIT paragraph first among the licences.
  std::vector<QString> paragraphs;
  for (auto* paragraph : pinned->findChildren<SelectableParagraph*>()) paragraphs.push_back(paragraph->text());
  // The MIT text is not part of others(), hence the one added to its size.
  ASSERT_EQ(paragraphs.size(), 1 + LicenseParagraphs::others().size());
  EXPECT_TRUE(paragraphs.front().startsWith("MIT License. Permission is hereby granted"));
  std::set<QString> labels;
  // A set, because only presence matters here and a text may occur on several labels.
  for (auto* label : pinned->findChildren<ui::TextLabel*>()) labels.insert(label->text());
  for (const Acknowledgement& row : Acknowledgement::all()) {
    EXPECT_TRUE(labels.count(QString::fromStdString(row.name))) << row.name;
    EXPECT_TRUE(labels.count(QString::fromStdString(row.copyright))) << row.name;
  }
}

// Ties the acknowledgements to what the build really links. TOVIK_LINKED_LIBRARIES is the path of
// a list with one library name per line, so a newly linked library without a row fails here by
// name.
TEST(AcknowledgementsTest, EveryLibraryTheProgramLinksHasARowAndEveryLicenceAParagraph) {
  std::ifstream list(TOVIK_LINKED_LIBRARIES);
  ASSERT_TRUE(list) << "the build writes " << TOVIK_LINKED_LIBRARIES;
  std::vector<std::string> sonames;
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) sonames.push_back(line);
  }
  // A lower bound and one library that must be present keep an empty or cut-off list from passing,
  // since the loop below would then have little or nothing to check.
  EXPECT_GT(sonames.size(), 10u);
  EXPECT_NE(std::find(sonames.begin(), sonames.end(), "libQt6Core.so.6"), sonames.end());
  for (const std::string& soname : sonames) EXPECT_NE(Acknowledgement::supplying(soname), nullptr) << soname;

  std::set<std::string> names;
  for (const Acknowledgement& row : Acknowledgement::all()) {
    // insert reports false in second when the name is already in the set.
    EXPECT_TRUE(names.insert(row.name).second) << "names are distinct: " << row.name;
    if (row.license == "MIT") continue;
    // Every other licence has its paragraph, which names the component.
    bool found = false;
    for (const std::string& paragraph : LicenseParagraphs::others()) {
      // Only the part before the first "):" is searched, where a paragraph lists its components.
      // For a heading such as "Some licence (Foo, Bar): text" that is "Some licence (Foo, Bar", so
      // a name that occurs only in the licence text does not count. A paragraph without that mark
      // matches nothing.
      const std::size_t close = paragraph.find("):");
      if (close != std::string::npos && paragraph.substr(0, close).find(row.name) != std::string::npos) found = true;
    }
    EXPECT_TRUE(found) << row.name << " (" << row.license << ")";
  }
}

TEST_F(AboutPageTest, EveryTextOfThePageHasAnEnglishForm) {
  launch();
  // A function and not a finished list: each call builds the page and the sheet anew, so the texts
  // come out in the language that is set at that moment.
  auto texts = [&] {
    AboutLinks links = someLinks();
    // Adds the chat row, whose texts would otherwise be left out.
    links.supportTelegram = address("https://t.me/tovik_help");
    // The acknowledgements are opened from the start and telemetry is supplied, so that texts
    // which are normally folded away or absent are collected as well.
    auto view = std::make_unique<AboutSettingsView>(*bridge, AboutServices{.telemetry = &harness.telemetry}, links, true, true);
    UninstallConfirmSheet sheet({}, {}, 864'000'000, nullptr, {});
    std::vector<std::string> all;
    // Names, addresses and licence texts are shown as they stand in every language.
    std::set<QString> verbatim = {"Tovik", "Telegram", "·", "@tovik_help", "help@tovik.example"};
    for (const Acknowledgement& row : Acknowledgement::all()) {
      verbatim.insert(QString::fromStdString(row.name));
      verbatim.insert(QString::fromStdString(row.copyright));
      verbatim.insert(QString::fromStdString(row.license));
    }
    // The list type is spelled out because the two pointers have different types, from which a
    // braced list could not deduce a common one.
    for (QWidget* root : std::initializer_list<QWidget*>{view.get(), &sheet}) {
      for (auto* label : root->findChildren<ui::TextLabel*>()) {
        if (!verbatim.count(label->text()) && !label->text().startsWith("Whisper")) {
          all.push_back(label->text().toStdString());
        }
      }
      for (auto* button : root->findChildren<QAbstractButton*>()) {
        // Buttons without a text have nothing to translate and are skipped.
        if (!button->text().isEmpty() && !verbatim.count(button->text())) all.push_back(button->text().toStdString());
      }
    }
    return all;
  };
  app::testing::expectEveryTextHasAnEnglishForm(texts);
}

}  // namespace
}  // namespace tovik::settings

#include "AboutPageTest.moc"
