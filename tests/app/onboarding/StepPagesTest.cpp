// The welcome, permissions and dictation-key pages on virtual engine time.
#include <QAbstractButton>
#include <QTest>

#include <variant>

#include "app/onboarding/FnKeyStep.h"
#include "app/onboarding/PermissionsArt.h"
#include "app/onboarding/PermissionsStep.h"
#include "app/onboarding/StepLayout.h"
#include "app/onboarding/StepNote.h"
#include "app/onboarding/WelcomeArt.h"
#include "app/onboarding/WelcomeStep.h"
#include "app/ui/SnapshotMode.h"
#include "app/ui/Text.h"
#include "app/ui/TextLabel.h"
#include "tests/app/model/LanguageGuard.h"
#include "tests/app/onboarding/FlowFixture.h"

namespace tovik::onboarding {
namespace {

using app::HotkeyChoice;
using app::PermissionStatus;
using Kind = PermissionsStep::Content::Kind;

// The buttons the page shows (a replaced one may linger hidden until the event loop deletes it).
std::vector<QAbstractButton*> visibleButtons(QWidget* page) {
  std::vector<QAbstractButton*> shown;
  for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
    if (button->isVisibleTo(page)) shown.push_back(button);
  }
  return shown;
}

QString noteText(QWidget* page) {
  const auto notes = page->findChildren<StepNote*>();
  for (StepNote* note : notes) {
    if (note->isVisibleTo(page)) return note->textLabel()->text();
  }
  return {};
}

// --- Welcome ----------------------------------------------------------------------------

using WelcomeStepTest = FlowTest;

TEST_F(WelcomeStepTest, TheSentenceAndTheSceneNameTheChosenKeyAndFollowAChangeWhileShown) {
  auto* page = new WelcomeStep(*bridge);
  showInWindow(page);
  auto keyOf = [page] {
    const auto* glyph = std::get_if<KeyCapArt::Glyph>(&page->art()->key());
    return glyph ? glyph->text : QString("fn");
  };
  EXPECT_EQ(page->layout()->subtitleLabel()->text(),
            "Удерживайте правый\u00A0Ctrl, говорите, отпустите — текст появится там, где курсор.");
  EXPECT_EQ(keyOf(), "Ctrl");
  chooseKey(HotkeyChoice::rightOption);
  EXPECT_EQ(page->layout()->subtitleLabel()->text(),
            "Удерживайте правый\u00A0Alt, говорите, отпустите — текст появится там, где курсор.");
  EXPECT_EQ(keyOf(), "Alt");
  std::vector<QString> chips;
  for (auto* chip : page->findChildren<WelcomeChip*>()) chips.push_back(chip->findChild<ui::TextLabel*>()->text());
  EXPECT_EQ(chips, (std::vector<QString>{"Работает офлайн", "Несколько языков", "Без «эээ» и повторов"}));
}

// --- Permissions ------------------------------------------------------------------------

class PermissionsStepTest : public FlowTest {
 protected:
  PermissionsStepTest() {
    vm->permissions.set({PermissionStatus::granted, PermissionStatus::denied, PermissionStatus::denied});
    vm->hotkeyActive.set(false);
    vm->hotkeyNeedsRestart.set(false);
    harness.take();
  }
  PermissionsStep* show() {
    page = new PermissionsStep(context());
    showInWindow(page);
    return page;
  }
  PermissionsStep* page = nullptr;
};

TEST_F(PermissionsStepTest, ShowingRefreshesAndAllowStartsTheGuidedFlowWhoseLeavingEndsIt) {
  show();
  EXPECT_EQ(backendCalls(), std::vector<std::string>{"refreshPermissions"});
  EXPECT_EQ(page->shownContent().kind, Kind::allow);
  EXPECT_EQ(page->art()->tiles().size(), 2u);
  ASSERT_TRUE(page->allowButton());
  // A request that could not turn the switch on: what to fix, and nothing to press.
  QTest::mouseClick(page->allowButton(), Qt::LeftButton);
  EXPECT_TRUE(vm->guidedPermissionFlow.get());
  EXPECT_EQ(backendCalls(), std::vector<std::string>{"requestPermission accessibility"});
  EXPECT_EQ(page->shownContent().kind, Kind::instructions);
  EXPECT_EQ(noteText(page), "Включите «Специальные возможности» в настройках системы — дальше я сам.");
  EXPECT_FALSE(page->allowButton());
  EXPECT_TRUE(visibleButtons(page).empty());
  page->hide();
  EXPECT_FALSE(vm->guidedPermissionFlow.get());
  // Back on the page: the button and the missing kind's detail again.
  page->show();
  EXPECT_EQ(page->shownContent().kind, Kind::allow);
  EXPECT_EQ(page->shownContent().text, "Чтобы замечать ваши исправления в тексте.");
}

TEST_F(PermissionsStepTest, NoSoundServerShowsItsInstructionsAndThePollMovesTheFlowOn) {
  vm->permissions.set({PermissionStatus::denied, PermissionStatus::denied, PermissionStatus::denied});
  show();
  QTest::mouseClick(page->allowButton(), Qt::LeftButton);
  EXPECT_EQ(noteText(page), "Звуковой сервер не отвечает. Проверьте звук в настройках системы — дальше я сам.");
  EXPECT_TRUE(visibleButtons(page).empty());
  // The poll reports both; the flow ends itself and the key comes up.
  grantAll(true);
  EXPECT_EQ(noteText(page), "Всё готово");
  harness.clock.advance(0.9);
  EXPECT_EQ(done, 1);
}

TEST_F(PermissionsStepTest, AllGrantedWithTheKeyWorkingMovesOnAfterNineTenthsOnlyOnARisingEdge) {
  show();
  grantAll(false);
  EXPECT_EQ(page->shownContent().kind, Kind::restarting);
  vm->hotkeyActive.set(true);
  EXPECT_EQ(page->shownContent().kind, Kind::ready);
  harness.clock.advance(0.89);
  EXPECT_EQ(done, 0);
  harness.clock.advance(0.01);
  EXPECT_EQ(done, 1);
  // A permission revoked within the pause: no advance.
  vm->permissions.set({PermissionStatus::granted, PermissionStatus::denied, PermissionStatus::denied});
  grantAll(true);
  harness.clock.advance(0.5);
  vm->permissions.set({PermissionStatus::granted, PermissionStatus::denied, PermissionStatus::denied});
  harness.clock.advance(1);
  EXPECT_EQ(done, 1);
}

TEST_F(PermissionsStepTest, AStatePresentAtShowIsNoChange) {
  grantAll(true);
  show();
  EXPECT_EQ(page->shownContent().kind, Kind::ready);
  harness.clock.advance(5);
  EXPECT_EQ(done, 0);
  // Leaving and coming back finds it again: still no change.
  page->hide();
  page->show();
  harness.clock.advance(5);
  EXPECT_EQ(done, 0);
}

TEST_F(PermissionsStepTest, TheRestartFlagRelaunchesOnlyOnItsRiseWhileAllIsGrantedAndNeverInAShot) {
  show();
  // Rising while a permission is missing: nothing.
  vm->hotkeyNeedsRestart.set(true);
  vm->hotkeyNeedsRestart.set(false);
  EXPECT_EQ(relaunches, 0);
  grantAll(false);
  vm->hotkeyNeedsRestart.set(true);
  EXPECT_EQ(relaunches, 1);
  EXPECT_EQ(harness.domain.value(app::AppViewModel::onboardingResumeStepKey), app::testing::Json(2));
  EXPECT_EQ(noteText(page), "Перезапускаю Tovik, чтобы система применила разрешения…");
  // Staying up is no new rise.
  vm->permissions.edit([](app::PermissionsState&) {});
  EXPECT_EQ(relaunches, 1);
  vm->hotkeyNeedsRestart.set(false);
  ui::detail::setSnapshotMode(page, true);
  vm->hotkeyNeedsRestart.set(true);
  ui::detail::setSnapshotMode(page, false);
  EXPECT_EQ(relaunches, 1);
}

// --- Dictation key ----------------------------------------------------------------------

class FnKeyStepTest : public FlowTest {
 protected:
  FnKeyStep* show() {
    page = new FnKeyStep(context());
    showInWindow(page);
    return page;
  }
  FnKeyStep* page = nullptr;
};

TEST_F(FnKeyStepTest, TheRowOffersThePickersKeysAndAPressSetsTheKeyEvenTheChosenOne) {
  show();
  std::vector<HotkeyChoice> keys;
  for (KeyChoiceCard* card : page->cards()) keys.push_back(card->choice());
  EXPECT_EQ(keys, (std::vector<HotkeyChoice>{HotkeyChoice::rightControl, HotkeyChoice::rightOption, HotkeyChoice::rightCommand}));
  EXPECT_TRUE(page->cards()[0]->isSelected());
  EXPECT_EQ(page->cards()[1]->accessibleName(), "Правый Alt");
  harness.take();
  // The chosen key again: written (its observers hear of it); the state stores and applies
  // only a changed record.
  QTest::mouseClick(page->cards()[0], Qt::LeftButton);
  EXPECT_EQ(harness.take(), std::vector<std::string>{"settings"});
  QTest::mouseClick(page->cards()[2], Qt::LeftButton);
  EXPECT_EQ(vm->settings.get().hotkey, HotkeyChoice::rightCommand);
  EXPECT_EQ(backendCalls(), std::vector<std::string>{"settingsDidChange"});
  EXPECT_TRUE(page->cards()[2]->isSelected());
  EXPECT_FALSE(page->cards()[0]->isSelected());
  // A key fn is the default key here: its card is the selected one.
  chooseKey(HotkeyChoice::fn);
  EXPECT_TRUE(page->cards()[0]->isSelected());
  EXPECT_FALSE(page->cards()[2]->isSelected());
}

// Each card says what choosing its key means here: the default key is recommended (its lone
// press does nothing anywhere), right Alt is AltGr in many layouts, and right Super no longer
// opens the launcher (the program masks its lone press). Read out as drawn; in Russian and in
// English the line fits its card, 10 clear of each side, and is drawn inside it.
TEST_F(FnKeyStepTest, EachCardSaysWhatChoosingItsKeyMeansHereInALineThatFits) {
  const std::vector<std::vector<QString>> expected = {
      {"Рекомендуем", "Не для раскладок с AltGr", "Не откроет меню запуска"},
      {"Recommended", "Not for layouts with AltGr", "Won't open the launcher"}};
  const app::UiLanguage languages[] = {app::UiLanguage::ru, app::UiLanguage::en};
  for (std::size_t l = 0; l < 2; ++l) {
    app::testing::LanguageGuard guard(languages[l]);
    SCOPED_TRACE(app::Localization::localeTag(languages[l]));
    delete page;
    show();
    std::vector<QString> subtitles;
    for (KeyChoiceCard* card : page->cards()) {
      subtitles.push_back(card->subtitle());
      EXPECT_EQ(card->accessibleDescription(), card->subtitle());
      EXPECT_LE(ui::TextMetrics(ui::Font::tovikCaption).width(card->subtitle()), KeyChoiceCard::kWidth - 2 * 10)
          << card->subtitle().toStdString();
    }
    EXPECT_EQ(subtitles, expected[l]);
    EXPECT_EQ(page->cards()[0]->choice(), app::HotkeyChoices::linuxDefault);
    for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
      KeyChoiceCard* card = page->cards()[1];
      const QImage drawn = tovik::testing::renderForTest(
          *card, ControlsTest::in(appearance),
          QString::fromStdString(app::Localization::localeTag(languages[l])) +
              (appearance == ui::Appearance::light ? "-light" : "-dark"));
      // The subtitle's line, below the title, between the card's sides.
      const double top = KeyChoiceCard::kPadY + ui::TextMetrics(ui::Font::tovikBodyMedium).lineHeight() + 1;
      const QRectF line(2, top, card->width() - 4, ui::TextMetrics(ui::Font::tovikCaption).lineHeight());
      const QRectF ink = tovik::testing::inkBounds(drawn, line, ui::Site::surface);
      ASSERT_FALSE(ink.isEmpty());
      EXPECT_GE(ink.left(), 10);
      EXPECT_LE(ink.right(), card->width() - 10);
    }
  }
}

TEST(OnboardingTexts, EveryPageTextHasAnEnglishForm) {
  app::testing::expectEveryTextHasAnEnglishForm([] {
    std::vector<std::string> texts;
    for (const auto& permissions : {app::PermissionsState{PermissionStatus::denied, PermissionStatus::denied, PermissionStatus::denied},
                                    app::PermissionsState{PermissionStatus::granted, PermissionStatus::denied, PermissionStatus::denied},
                                    app::PermissionsState{PermissionStatus::granted, PermissionStatus::granted, PermissionStatus::denied}}) {
      texts.push_back(PermissionsStep::content(permissions, true, true, false).text);
      texts.push_back(PermissionsStep::content(permissions, false, false, false).text);
    }
    for (const char* key : {"Добро пожаловать в Tovik", "Работает офлайн", "Несколько языков", "Без «эээ» и повторов",
                            "Два разрешения", "Нажмите «Разрешить» — Tovik включит всё, что нужно.", "Разрешить",
                            "Клавиша для диктовки", "Выберите клавишу, которую будете удерживать.", "Рекомендуем",
                            "Не для раскладок с AltGr", "Не откроет меню запуска", "Начать", "Далее", "Назад", "Позже",
                            "Пропустить", "Готово"}) {
      texts.push_back(app::tr(key));
    }
    texts.push_back(app::tr("Удерживайте %@, говорите, отпустите — текст появится там, где курсор.", "fn"));
    return texts;
  });
}

}  // namespace
}  // namespace tovik::onboarding
