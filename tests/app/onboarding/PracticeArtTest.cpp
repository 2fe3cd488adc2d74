/*
 * Tests the practice illustration, a key cap beside the dictation pill, both driven by the app's
 * state. Static functions map the key setting to a cap face, and the dictation state with sound
 * levels and loop time to the pill's content. The widget gets its state through the bridge, so its
 * tests change the view model and then step virtual time or sample a rendered picture.
 */
#include "app/onboarding/PracticeArt.h"

#include <gtest/gtest.h>

#include "app/onboarding/LoopClock.h"
#include "tests/app/model/LanguageGuard.h"
#include "tests/app/onboarding/AppStateFixture.h"

namespace tovik::onboarding {
namespace {

using app::HotkeyChoice;
using Pill = HUDPillMirror;
using testing::colorNear;
using testing::pixelAt;

TEST(PracticeSceneTest, TheKeyCapOfEveryKeySetting) {
  EXPECT_TRUE(std::holds_alternative<KeyCapArt::Fn>(PracticeArt::keyFace(HotkeyChoice::fn)));
  // std::get throws when the face is not a glyph, so a wrong kind of face fails the test just as a
  // wrong text does.
  EXPECT_EQ(std::get<KeyCapArt::Glyph>(PracticeArt::keyFace(HotkeyChoice::rightOption)).text, "Alt");
  EXPECT_EQ(std::get<KeyCapArt::Glyph>(PracticeArt::keyFace(HotkeyChoice::rightCommand)).text, "Super");
  EXPECT_EQ(std::get<KeyCapArt::Glyph>(PracticeArt::keyFace(HotkeyChoice::rightControl)).text, "Ctrl");
}

TEST(PracticeSceneTest, ThePillFollowsTheDictationState) {
  const std::vector<float> levels = {0.1f, 0.7f, 0.4f};
  struct Case {
    const char* what;
    DictationState state;
    // The loop time; none means a still picture, where the shimmer takes a fixed 0.3. Recording
    // shows the levels with or without it.
    std::optional<double> t;
    Pill::Content pill;
  };
  const Case cases[] = {
      {"recording: the live bars", DictationState::recording(false), 1.0, Pill::Bars{levels}},
      {"recording, locked", DictationState::recording(true), std::nullopt, Pill::Bars{levels}},
      {"transcribing: the shimmer of the loop time", DictationState::transcribing(), 1.7, Pill::Shimmer{1.7}},
      {"cleaning", DictationState::cleaning(), 0.2, Pill::Shimmer{0.2}},
      {"inserting, still: the shimmer of 0.3", DictationState::inserting(), std::nullopt, Pill::Shimmer{0.3}},
      {"a notice: its message", DictationState::error("Нет модели распознавания"), 1.0,
       Pill::Message{"Нет модели распознавания"}},
      {"cancelled", DictationState::cancelled(), 1.0, Pill::Message{"Отменено"}},
      {"idle", DictationState::idle(), 1.0, Pill::Idle{}},
  };
  for (const Case& c : cases) EXPECT_EQ(PracticeArt::pill(c.state, levels, c.t), c.pill) << c.what;
  // Switched after the table, whose cancelled row expects the Russian message. The text is looked
  // up when pill() is called, so the same state now gives the English one.
  app::testing::LanguageGuard english(app::UiLanguage::en);
  EXPECT_EQ(PracticeArt::pill(DictationState::cancelled(), levels, 1.0), Pill::Content(Pill::Message{"Cancelled"}));
}

class PracticeArtTest : public AppStateTest {
 protected:
  void setHotkey(HotkeyChoice hotkey) {
    vm->settings.edit([&](app::AppSettings& s) { s.hotkey = hotkey; });
  }
};

TEST_F(PracticeArtTest, TheKeyGoesDownOverEighteenHundredthsWhileRecording) {
  PracticeArt art(*bridge);
  art.resize(720, 292);
  art.show();
  EXPECT_EQ(art.pressed(), 0);
  vm->dictationState.set(DictationState::recording(false));
  // Half of the 0.18 s; the wide bounds ask for a press under way without fixing the easing curve.
  // The next 0.1 makes 0.19, just past the end, where the value must be exactly 1.
  clock.advance(0.09);
  EXPECT_GT(art.pressed(), 0.2);
  EXPECT_LT(art.pressed(), 0.8);
  clock.advance(0.1);
  EXPECT_EQ(art.pressed(), 1);
  vm->dictationState.set(DictationState::recording(true));
  EXPECT_EQ(art.pressed(), 1) << "locked is still recording";
  vm->dictationState.set(DictationState::transcribing());
  clock.advance(0.2);
  EXPECT_EQ(art.pressed(), 0);
  EXPECT_TRUE(art.clock().isRunning()) << "the shimmer runs on the loop";
}

TEST_F(PracticeArtTest, ShotsOfEveryStateWithEachKey) {
  struct Case {
    const char* label;
    HotkeyChoice hotkey;
    DictationState state;
  };
  const Case cases[] = {
      {"idle-alt", HotkeyChoice::rightOption, DictationState::idle()},
      {"idle-ctrl", HotkeyChoice::rightControl, DictationState::idle()},
      {"recording-super", HotkeyChoice::rightCommand, DictationState::recording(false)},
      {"shimmer-fn", HotkeyChoice::fn, DictationState::transcribing()},
      {"cancelled", HotkeyChoice::rightOption, DictationState::cancelled()},
      {"notice", HotkeyChoice::rightOption, DictationState::error("Не удалось вставить текст: он в буфере обмена, Ctrl+V")},
  };
  for (float level : {0.3f, 0.9f, 0.5f, 0.8f, 0.95f, 0.4f}) vm->audioLevel.set(level);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    setHotkey(c.hotkey);
    vm->dictationState.set(c.state);
    // Built after the key and the state are set, so it starts in that state: the recording shot
    // must show the key fully down though the test advances no time.
    auto* art = new PracticeArt(*bridge);
    Canvas canvas(art, QSize(720, 292));
    const QImage image = shot(canvas, c.label);
    // The key cap 96 wide at the scene's left (the scene is 294 wide, centred): down while
    // recording (its face covers the dark side).
    const QPointF keyBottom(720.0 / 2 - 147 + 48, 292.0 / 2 + 8 + 102.72 / 2 - 3);
    // The point above is x = 360 - 147 + 48 = 261, the cap's middle, and y = 146 + 8 + 51.36 - 3 =
    // 202.36, 3 above the cap's lower edge.
    const bool down = c.state.kind() == DictationState::Kind::recording;
    EXPECT_TRUE(colorNear(pixelAt(image, keyBottom), down ? ui::Site::surface : ui::Site::keySide, 2));
    // The pill's middle, 1.4 times its size, black around what it shows.
    const QPointF pill(720.0 / 2 - 147 + 96 + 48 + 75, 292.0 / 2 + 8);
    EXPECT_GT(inkIn(image, QRectF(pill.x() - 40, pill.y() - 14, 80, 28), Qt::black), 20) << "the content shows";
    EXPECT_TRUE(colorNear(pixelAt(image, pill + QPointF(0, -20)), Qt::black, 2)) << "the capsule";
    // Whatever it shows, the pill keeps to its 150-wide frame (210 scaled): the key stays clear.
    EXPECT_TRUE(colorNear(pixelAt(image, pill + QPointF(-106, 0)), ui::Site::canvas, 1));
    // The pill's centre is at x = 360 - 147 + 96 + 48 + 75 = 432 and half its frame is 105, so 106
    // is one point outside. On the left that is 326, beyond the key's right edge at 309.
    EXPECT_TRUE(colorNear(pixelAt(image, pill + QPointF(106, 0)), ui::Site::canvas, 1));
  }
}

}  // namespace
}  // namespace tovik::onboarding
