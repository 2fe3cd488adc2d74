// The update checker's window and the uninstaller's alert, checked by their properties and
// rendered light and dark for review.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "app/desktop/UninstallAlert.h"
#include "app/desktop/UpdateWindow.h"
#include "app/ui/Button.h"
#include "app/ui/TextLabel.h"
#include "platform/net/CurlHttpClient.h"
#include "tests/app/support/ImageChecks.h"
#include "tests/app/ui/ControlsFixture.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/MemoryDefaults.h"

namespace tovik::app {
namespace {

using tovik::testing::colorNear;
using tovik::testing::pixelAt;
using tovik::testing::renderForTest;
using ui::Appearance;

// A newer release as the window receives it: build, display version and download page. The same
// three values stand in the feed that TheUpdatersPromptsComeAndGoInTheWindow serves, but here they
// reach the window directly, with no updater or network in between.
const UpdatePrompt foundPrompt{UpdatePrompt::Kind::updateFound, {"43", "1.4", "https://tovik.app/download"}, true, std::nullopt};

// Each window takes its callbacks from recording(), so a test reads what the user's actions led to
// as a list of words in the order they ran. GoogleTest builds a new fixture for each test, so the
// list starts empty.
class PeripheryWindowsTest : public ui::ControlsTest {
 protected:
  std::vector<std::string> actions;
  // The closures capture the fixture itself, so a window built from them must go before the
  // fixture does; a local of the test body does.
  UpdateWindow::Actions recording() {
    return {[this] { actions.push_back("download"); }, [this] { actions.push_back("close"); },
            [this] { actions.push_back("attend"); }};
  }
};

TEST_F(PeripheryWindowsTest, AFoundUpdateShowsItsVersionWithTheDownloadButtonFirst) {
  UpdateWindow window("1.3", recording());
  window.present(foundPrompt);
  EXPECT_EQ(window.windowTitle(), "Обновления Tovik");
  EXPECT_EQ(window.headline()->text(), "Доступна новая версия Tovik");
  // The new version comes from the prompt and the current one from the constructor, so the
  // sentence shows that the two are not swapped.
  EXPECT_EQ(window.body()->text(), "Версия 1.4 готова к загрузке. Сейчас у вас 1.3.");
  EXPECT_FALSE(window.downloadButton()->isHidden());
  EXPECT_EQ(window.downloadButton()->text(), "Открыть страницу загрузки");
  EXPECT_EQ(window.closeButton()->text(), "Закрыть");
  EXPECT_EQ(window.downloadButton()->style().kind, ui::ButtonStyle::Kind::accent);
  EXPECT_EQ(window.width(), UpdateWindow::fixedWidth);
  // The buttons sit at the bottom right, the main one last, nothing cut off.
  EXPECT_GT(window.downloadButton()->geometry().left(), window.closeButton()->geometry().right());
  // QRect's right() and bottom() name the last pixel inside the rectangle, not the edge after it,
  // so these limits are counted in whole pixels from the window's size.
  EXPECT_LE(window.downloadButton()->geometry().right(), window.width() - 24);
  EXPECT_LE(window.downloadButton()->geometry().bottom(), window.height() - 20);
  EXPECT_GE(window.body()->geometry().top(), window.headline()->geometry().bottom());
  // A wrapping label can be laid out shorter than its text. Asking for the height needed at the
  // width it really got shows that no line is lost.
  EXPECT_GE(window.body()->height(), window.body()->heightForWidth(window.body()->width()));

  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    const QImage image = renderForTest(window, in(appearance), appearance == Appearance::light ? "light" : "dark");
    EXPECT_TRUE(colorNear(pixelAt(image, {4, 4}), background(appearance), 2));
    const QPoint button = window.downloadButton()->geometry().center();
    // The probe takes the button's middle column but sits 3 pixels below its top edge, where it
    // meets the fill above the title and not a letter.
    EXPECT_TRUE(colorNear(pixelAt(image, QPointF(button.x(), window.downloadButton()->geometry().top() + 3)),
                          ui::Color::tovikAccent.resolve(appearance), 8))
        << "the default button's ink fill";
  }

  window.downloadButton()->click();
  window.closeButton()->click();
  // Comparing the whole list also shows that each click ran its action once and that neither
  // presenting nor rendering the window counted as "attend".
  EXPECT_EQ(actions, (std::vector<std::string>{"download", "close"}));
}

TEST_F(PeripheryWindowsTest, AnAnswerWithoutAnUpdateHasOnlyTheCloseButton) {
  UpdateWindow window("1.3", recording());
  // The release details are empty here, so the 1.3 in the body can come only from the constructor.
  window.present(UpdatePrompt{UpdatePrompt::Kind::upToDate, {}, true, std::nullopt});
  EXPECT_EQ(window.headline()->text(), "У вас последняя версия Tovik");
  EXPECT_EQ(window.body()->text(), "Версия 1.3 — самая новая.");
  EXPECT_TRUE(window.downloadButton()->isHidden());
  renderForTest(window, in(Appearance::light), "up-to-date");
  // The same window takes a second prompt without being rebuilt: the texts must be replaced and
  // the download button must stay hidden.
  window.present(UpdatePrompt{UpdatePrompt::Kind::failed, {}, true, std::nullopt});
  EXPECT_EQ(window.headline()->text(), "Не удалось проверить обновления");
  EXPECT_TRUE(window.downloadButton()->isHidden());
  renderForTest(window, in(Appearance::dark), "failed");
  // Closing the window as the window system does counts as «Закрыть».
  showActive(window);
  window.close();
  // The search asks only that each word was recorded; the order of "close" and "attend" and how
  // often they came are left open.
  EXPECT_NE(std::find(actions.begin(), actions.end(), "close"), actions.end());
  EXPECT_NE(std::find(actions.begin(), actions.end(), "attend"), actions.end()) << "shown active: looked at";
}

// The whole path runs here: a feed from a local HTTPS server, the real curl client, the updater
// that reads the feed and the presenter that turns its prompt into a window. Locals are destroyed
// in reverse order, so the presenter goes before the list its callback writes to and before the
// updater, and the updater before the defaults and the server.
TEST_F(PeripheryWindowsTest, TheUpdatersPromptsComeAndGoInTheWindow) {
  tovik::testing::LoopbackHttpsServer server;
  server.serve("/appcast.xml", tovik::testing::ScriptedResponse::text(200, R"(<rss version="2.0"
      xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><item>
      <sparkle:version>43</sparkle:version><sparkle:shortVersionString>1.4</sparkle:shortVersionString>
      <link>https://tovik.app/download</link></item></channel></rss>)"));
  tovik::testing::MemoryDefaults defaults;
  CurlHttpClient::Options options;
  // The HTTPS request goes to the loopback server, so the client is given that server's own CA
  // file to check the certificate against.
  options.caFile = server.caFile().string();
  // This is a copy, so the two overrides stay within this test. Build 42 is one below the feed's
  // 43, which is what makes the feed's item an update.
  nlohmann::json keys = BuildInfo::informationKeys();
  keys[BuildInfo::buildKey] = "42";
  keys[BuildInfo::updateFeedURLKey] = server.url("/appcast.xml");
  AppUpdater updater(true, AppUpdater::Environment{executor, clock, defaults, std::make_shared<CurlHttpClient>(options),
                                                   std::nullopt, keys, [](TovikLog::Level, const std::string&) {}});
  std::vector<std::string> opened;
  // The callback stands where a browser would open: it only notes the address, so the test can
  // tell what would have been opened and how often.
  UpdatePresenter presenter(updater, [&](const std::string& url) { opened.push_back(url); }, "1.3");
  EXPECT_FALSE(presenter.window().isVisible());
  updater.start();
  // The check finishes through the executor, so the test has to drive it until a prompt appears.
  // The assertion stops the test here if none comes, since all that follows depends on it.
  ASSERT_TRUE(executor.runUntil([&] { return updater.prompt().has_value(); }));
  EXPECT_TRUE(presenter.window().isVisible()) << "a scheduled find shows the window";
  EXPECT_TRUE(presenter.window().testAttribute(Qt::WA_ShowWithoutActivating)) << "without taking the focus";
  EXPECT_TRUE(updater.hasPendingUpdate());
  presenter.window().downloadButton()->click();
  EXPECT_EQ(opened, std::vector<std::string>{"https://tovik.app/download"});
  EXPECT_FALSE(presenter.window().isVisible());
  EXPECT_FALSE(updater.hasPendingUpdate());
  // The cleared prompt matters for the next step too: were it still set, the wait after
  // checkForUpdates() would end at once on the old answer.
  EXPECT_FALSE(updater.prompt());

  // The build key is still 42 and the feed is unchanged, so the second check finds the same
  // release. What differs is who asked, and the window's activation attribute has to change with
  // it.
  updater.checkForUpdates();
  ASSERT_TRUE(executor.runUntil([&] { return updater.prompt().has_value(); }));
  EXPECT_TRUE(presenter.window().isVisible());
  EXPECT_FALSE(presenter.window().testAttribute(Qt::WA_ShowWithoutActivating)) << "the user's check comes forward";
  presenter.window().closeButton()->click();
  EXPECT_FALSE(presenter.window().isVisible());
  EXPECT_EQ(opened.size(), 1u) << "closing opens nothing";
}

TEST_F(PeripheryWindowsTest, TheUninstallAlertNamesTheProgramAndOffersToShowIt) {
  UninstallAlert alert(Uninstaller::alertFor("/home/user/Apps/Tovik-1.4-x86_64.AppImage"));
  EXPECT_EQ(alert.message()->text(), "Данные Tovik удалены");
  EXPECT_EQ(alert.informativeText()->text(),
            "Tovik не смог переместить себя в Корзину. Перетащите его туда сами — он находится здесь: "
            "/home/user/Apps/Tovik-1.4-x86_64.AppImage");
  // An assertion and not an expectation, because the pointer is null when the alert has no such
  // button and the next lines dereference it.
  ASSERT_NE(alert.revealButton(), nullptr);
  EXPECT_EQ(alert.revealButton()->text(), "Показать в папке");
  EXPECT_EQ(alert.doneButton()->text(), "Готово");
  EXPECT_EQ(alert.doneButton()->style().kind, ui::ButtonStyle::Kind::accent);
  EXPECT_GT(alert.doneButton()->geometry().left(), alert.revealButton()->geometry().right());
  EXPECT_EQ(alert.width(), UninstallAlert::fixedWidth);
  EXPECT_GE(alert.informativeText()->height(), alert.informativeText()->heightForWidth(alert.informativeText()->width()))
      << "the long path wraps, nothing cut";
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    const QImage image = renderForTest(alert, in(appearance), appearance == Appearance::light ? "light" : "dark");
    EXPECT_TRUE(colorNear(pixelAt(image, {4, 4}), background(appearance), 2));
  }
  // Both buttons are clicked on one alert, so result() has to follow the latest click: reveal
  // first, then done.
  alert.revealButton()->click();
  EXPECT_EQ(alert.result(), UninstallAlert::revealChosen);
  alert.doneButton()->click();
  EXPECT_EQ(alert.result(), UninstallAlert::doneChosen);

  UninstallAlertContent plain = Uninstaller::alertFor("/usr/bin/tovik");
  // The button depends on its title: with the title taken out of the content, the alert builds no
  // reveal button although a program path was given.
  plain.revealTitle.reset();
  UninstallAlert single(plain);
  EXPECT_EQ(single.revealButton(), nullptr);
}

TEST_F(PeripheryWindowsTest, TheUninstallAlertNamesWhatCouldNotBeRemovedOneToALine) {
  UninstallAlert alert(Uninstaller::alertFor(
      "/home/user/Apps/Tovik-1.4-x86_64.AppImage",
      {"/home/user/.local/share/Tovik", "/home/user/.local/state/Tovik", "/home/user/.config/Tovik"}));
  EXPECT_EQ(alert.message()->text(), "Не все данные Tovik удалены");
  // QString's split keeps empty parts, so the blank line counts towards the six.
  EXPECT_EQ(alert.informativeText()->text().split('\n').size(), 6) << "a line each, a blank line, the program";
  EXPECT_NE(alert.revealButton(), nullptr);
  EXPECT_GE(alert.informativeText()->height(), alert.informativeText()->heightForWidth(alert.informativeText()->width()))
      << "every line shows, nothing cut";
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    renderForTest(alert, in(appearance), appearance == Appearance::light ? "light" : "dark");
  }
  // Without a program path there is nothing to reveal, even though a folder is still reported as
  // left behind.
  UninstallAlert dataOnly(Uninstaller::alertFor(std::nullopt, {"/home/user/.config/Tovik"}));
  EXPECT_EQ(dataOnly.revealButton(), nullptr) << "nothing to show: the program went to the Trash";

  // The third argument adds the places that links led to. They form a block of their own, and both
  // blank lines between the blocks count towards the eight.
  UninstallAlert everything(Uninstaller::alertFor("/home/user/Apps/Tovik-1.4-x86_64.AppImage",
                                                  {"/home/user/.local/state/Tovik"},
                                                  {"/home/user/dotfiles/tovik", "/mnt/disk/Models"}));
  EXPECT_EQ(everything.informativeText()->text().split('\n').size(), 8)
      << "what could not be removed, what links led to, the program, a blank line between";
  EXPECT_GE(everything.informativeText()->height(),
            everything.informativeText()->heightForWidth(everything.informativeText()->width()))
      << "every line shows, nothing cut";
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    // These labels differ from the "light" and "dark" used above, since this test renders two
    // different alerts.
    renderForTest(everything, in(appearance), appearance == Appearance::light ? "linked-light" : "linked-dark");
  }
}

}  // namespace
}  // namespace tovik::app
