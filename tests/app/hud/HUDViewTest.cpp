// The pill: what it shows and how large it measures in each state, its opening capsule, the
// content it keeps while collapsing, its fades and phase animations on virtual time, and review
// renders of every state.
#include <QAccessible>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/hud/HUDView.h"
#include "app/hud/OpeningCapsule.h"
#include "app/model/AppViewModel.h"
#include "app/model/Localization.h"
#include "app/model/UnsavedChanges.h"
#include "app/model/UserFacingText.h"
#include "app/model/ViewRows.h"
#include "app/ui/Appearance.h"
#include "app/ui/MotionDriver.h"
#include "speech/MLXWhisperError.h"
#include "speech/TokenRanks.h"
#include "speech/WhisperAudio.h"
#include "speech/WhisperModel.h"
#include "speech/models/MLXWhisperModelError.h"
#include "speech/tensor/TensorError.h"
#include "system/insertion/KeyEventPosting.h"
#include "system/insertion/TextInserter.h"
#include "tests/app/hud/LearnedWordFixture.h"
#include "tests/app/model/LanguageGuard.h"
#include "tests/app/model/ViewModelHarness.h"
#include "tests/app/support/ImageChecks.h"

namespace tovik::hud {
namespace {

using testing::learned;

using Kind = DictationState::Kind;
using Phase = HUDPresentation::Phase;
using tovik::testing::renderForTest;

// --- the rules -----------------------------------------------------------------------------------

TEST(HUDViewRulesTest, ClicksAreTakenByALockedRecordingACancelledTakeAndANoticeWithAnAction) {
  // The first optional is empty and the second holds an undo, so every state is asked once without
  // and once with an action.
  const std::optional<app::HUDNoticeAction> none, action = app::HUDNoticeAction::undo(learned("Kubernetes"));
  struct Case {
    DictationState state;
    bool withoutAction, withAction;
  };
  const Case cases[] = {
      {DictationState::recording(false), false, false}, {DictationState::recording(true), true, true},
      {DictationState::transcribing(), false, false},   {DictationState::cleaning(), false, false},
      {DictationState::inserting(), false, false},      {DictationState::error("Нет связи"), false, true},
      {DictationState::cancelled(), true, true},        {DictationState::idle(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state.kind()));
    // The action makes a difference for the error state alone: a plain message lets clicks
    // through, and one with a button takes them.
    EXPECT_EQ(HUDView::acceptsClicks(c.state, none), c.withoutAction);
    EXPECT_EQ(HUDView::acceptsClicks(c.state, action), c.withAction);
  }
}

// The size runs linearly from the stub to the whole pill, then loses the inset on both sides. Half
// open the width is 25.6 + (84 - 25.6) / 2 = 54.8 and the height 25.6 + (32 - 25.6) / 2 = 28.8. An
// inset of 30 leaves 84 - 60 = 24 of width, but 32 - 60 = -28 of height, which becomes 0.
TEST(HUDViewRulesTest, TheOpeningCapsuleGrowsFromItsStubAndNeverGoesNegative) {
  const QRectF pill(10, 20, 84, 32);
  struct Case {
    const char* what;
    // The values are the openness from 0 to 1, the stub's diameter and the inset.
    OpeningCapsule capsule;
    QRectF rect;
    QSizeF size;
  };
  const Case cases[] = {
      {"closed: the stub circle", {0, 25.6, 0}, pill, {25.6, 25.6}},
      {"open: the whole pill", {1, 25.6, 0}, pill, {84, 32}},
      {"half open", {0.5, 25.6, 0}, pill, {54.8, 28.8}},
      {"inset by a stroke's half width", {1, 25.6, 0.25}, pill, {83.5, 31.5}},
      {"closed and inset: the stub less twice the inset", {0, 25.6, 0.25}, pill, {25.1, 25.1}},
      {"a rectangle smaller than the stub: its own smaller side", {0, 25.6, 0}, QRectF(0, 0, 12, 20), {12, 12}},
      {"an inset beyond the rectangle: the negative height raised to 0", {1, 25.6, 30}, pill, {24, 0}},
      {"a negative stub: nothing", {0, -4, 0}, pill, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QSizeF size = c.capsule.size(c.rect);
    EXPECT_NEAR(size.width(), c.size.width(), 1e-9);
    EXPECT_NEAR(size.height(), c.size.height(), 1e-9);
    // The capsule stays centred on the rectangle at every openness, so it opens evenly to both
    // sides.
    EXPECT_EQ(c.capsule.outlineRect(c.rect).center(), c.rect.center());
  }
  // One side of 0 is enough for an empty path, even though the width here is still 24.
  EXPECT_TRUE((OpeningCapsule{1, 25.6, 30}.path(pill).isEmpty()));
  EXPECT_EQ((OpeningCapsule{0, 25.6, 0}.insetBy(0.25).inset), 0.25);
}

// The height shrinks to 0.8 and the width to whatever equals that height: 0.8 × 32 = 25.6, so a
// width of 84 is scaled by 25.6 / 84. For a width of 20 the same division gives 1.28, which is
// held at 1 so that the background does not grow while it collapses. A width of 0 gives 1 as well
// and not an infinite scale.
TEST(HUDViewRulesTest, TheCollapsingBackgroundShrinksToACircleAndNeverGrows) {
  struct Case {
    double height, width;
    QSizeF scale;
  };
  const Case cases[] = {
      {32, 84, {25.6 / 84, 0.8}},  {40, 200, {32.0 / 200, 0.8}}, {32, 20, {1, 0.8}},
      {32, 1, {1, 0.8}},           {32, 0.5, {1, 0.8}},           {32, 0, {1, 0.8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_NEAR(collapsedShapeScale(c.height, c.width).width(), c.scale.width(), 1e-12);
    EXPECT_EQ(collapsedShapeScale(c.height, c.width).height(), c.scale.height());
  }
}

// --- the view ------------------------------------------------------------------------------------

class HUDViewTest : public ::testing::Test {
 protected:
  // The appearance state is shared by the whole process, so it is set to known values before the
  // view is made; a choice left by an earlier test could change the renders.
  void SetUp() override {
    ui::AppearanceState::shared().setChoice(ui::AppearanceChoice::system);
    ui::AppearanceState::shared().setSystemAppearance(ui::Appearance::light);
    model = app::AppViewModel::make(harness.environment(harness.domain), harness.backend);
    view = std::make_unique<HUDView>(*model, presentation, harness.clock, harness.executor);
    // The counters are attached after the view is built, so sizeWrites counts what the view
    // publishes later and not its first measurement.
    sizes = presentation.pillWidth.subscribe([this](const double&) { ++sizeWrites; });
    heights = presentation.pillHeight.subscribe([this](const double&) { ++sizeWrites; });
  }
  // The view goes first, while the model, the presentation, the clock and the motion driver it
  // works with still exist.
  void TearDown() override { view.reset(); }

  // The change reaches the view through the executor, so it is drained here. Without that a test
  // would read the state before.
  void set(DictationState state) {
    model->dictationState.set(std::move(state));
    harness.executor.drain();
  }
  // A notice with a button needs both the error state and its action. They are set before a single
  // drain, so the view is brought up to date with the two together.
  void setNotice(const std::string& word) {
    model->dictationState.set(DictationState::error(learned(word).message()));
    model->hudNoticeAction.set(app::HUDNoticeAction::undo(learned(word)));
    harness.executor.drain();
  }
  // The animation must be in place before the phase is set, because it is read while the change is
  // delivered. It is cleared afterwards so that a later change without one is drawn at once. No
  // drain is needed here: tests read the view directly after the call.
  void phase(Phase p, std::optional<ui::Animation> animation = std::nullopt) {
    presentation.phaseAnimation = animation;
    presentation.phase.set(p);
    presentation.phaseAnimation.reset();
  }
  void advance(double seconds) { harness.clock.advance(seconds); }
  // Renders in dark at two pixels per point. With a time given, the picture shows the animations
  // as they stand at that moment, without moving the clock.
  QImage shot(const QString& label, std::optional<double> at = std::nullopt) {
    return renderForTest(*view, {ui::Appearance::dark, 2, at}, label);
  }

  // The harness comes first because the driver is built from its clock and executor. The view is
  // declared after the model and the presentation that it refers to.
  app::testing::ViewModelHarness harness;
  ui::MotionDriver driver{harness.clock, harness.executor};
  ui::MotionDriver::Installation installation{driver};
  std::shared_ptr<app::AppViewModel> model;
  HUDPresentation presentation;
  std::unique_ptr<HUDView> view;
  // Counts writes of the width and the height together, so a change of both counts twice.
  int sizeWrites = 0;
  Subscription sizes, heights;
};

TEST_F(HUDViewTest, EachStateMeasuresItsContentAndInsets) {
  EXPECT_EQ(view->pillSize(), QSizeF(84, 32)) << "the idle spacer, as the presentation starts";
  EXPECT_EQ(sizeWrites, 0);
  struct Case {
    const char* what;
    DictationState state;
    PillContent::Kind content;
    double width;  // 0: depends on the font
    double height, leading, trailing;
  };
  const Case cases[] = {
      {"held", DictationState::recording(false), PillContent::Kind::bars, 66.5, 32, 12, 12},
      {"locked", DictationState::recording(true), PillContent::Kind::bars, 110.5, 32, 6, 6},
      {"transcribing", DictationState::transcribing(), PillContent::Kind::shimmer, 66.5, 32, 12, 12},
      {"cleaning", DictationState::cleaning(), PillContent::Kind::shimmer, 66.5, 32, 12, 12},
      {"inserting", DictationState::inserting(), PillContent::Kind::shimmer, 66.5, 32, 12, 12},
      {"cancelled", DictationState::cancelled(), PillContent::Kind::cancelled, 0, 40, 16, 6},
      {"a long message, cut at 300", DictationState::error(std::string(200, 'W')), PillContent::Kind::message, 332, 40,
       16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set(c.state);
    EXPECT_EQ(view->contentKind(), c.content);
    EXPECT_EQ(view->pillSize().height(), c.height);
    EXPECT_EQ(view->shown().leadingInset(), c.leading);
    EXPECT_EQ(view->shown().trailingInset(), c.trailing);
    // The cancelled pill's width includes a text and so changes with the machine's font; its
    // height and insets are still checked.
    if (c.width > 0) {
      EXPECT_EQ(view->pillSize().width(), c.width);
    }
    // The panel's size depends on the published values, so they must agree with the view after
    // every change of state.
    EXPECT_EQ(presentation.pillWidth.get(), view->pillSize().width()) << "published";
    EXPECT_EQ(presentation.pillHeight.get(), view->pillSize().height());
  }
  setNotice("Kubernetes");
  EXPECT_EQ(view->contentKind(), PillContent::Kind::notice);
  EXPECT_EQ(view->shown().leadingInset(), 16);
  EXPECT_EQ(view->shown().trailingInset(), 6) << "the notice ends in its undo button";

  set(DictationState::transcribing());
  // Reset after the step from the notice to transcribing, which did change the size. The three
  // working states share 66.5 × 32, so the next two must publish nothing.
  sizeWrites = 0;
  set(DictationState::cleaning());
  set(DictationState::inserting());
  EXPECT_EQ(sizeWrites, 0) << "an unchanged size writes nothing";
}

TEST_F(HUDViewTest, TheMissedPressAndPasswordFieldNoticesFitWholeInBothLanguages) {
  // A message wider than 300 is cut with an ellipsis and the pill stops growing at 332.
  phase(Phase::shown);
  for (app::UiLanguage language : {app::UiLanguage::ru, app::UiLanguage::en}) {
    app::testing::LanguageGuard guard(language);
    // The texts are translated at the moment they are asked for, so the array is built inside the
    // loop, after the guard has switched the language.
    const std::string messages[] = {app::tr("Диктовка на паузе в поле пароля"),
                                    app::tr("Клавиша не сработала. Нажмите ещё раз"),
                                    app::UserFacingText::Insertion::passwordField()};
    for (const std::string& message : messages) {
      set(DictationState::error(message));
      EXPECT_EQ(view->contentKind(), PillContent::Kind::message);
      // Strictly less than 332: a cut message measures exactly that, so equality would mean a lost
      // ending.
      EXPECT_LT(view->pillSize().width(), 332) << message;
    }
    // The password field's notice for review, as the pill shows it in either appearance.
    advance(1);
    const QString label = QString("password-field-") + (language == app::UiLanguage::ru ? "ru" : "en");
    for (const ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
      renderForTest(*view, {appearance, 2, std::nullopt},
                    label + (appearance == ui::Appearance::light ? "-light" : "-dark"));
    }
  }
  set(DictationState::error(std::string(200, 'W')));
  // The contrast to the loop above, proving that 332 really is what a cut message measures.
  EXPECT_EQ(view->pillSize().width(), 332) << "a cut message measures as the cap";
}

// Every notice the pill shows, with a name for its review render: what an insertion that failed
// or went elsewhere leaves (the lost focus, the password field, and for each key a target
// pastes with, the failure, the typing the target stopped answering and the typing that could
// not go on), the engine's errors as a dictation ends with them, a press refused while the model
// is not ready, and the backend's own.
struct PillNotice {
  // The name only labels the render and the test's files; the text is what the pill shows.
  std::string name, text;
};
// Builds its texts in the language that is current at the call, so it must be called again after
// each change of language.
std::vector<PillNotice> pillNotices() {
  namespace Texts = app::UserFacingText;
  using speech::WhisperModelError;
  std::vector<PillNotice> notices = {
      {"password-field", Texts::message(std::make_exception_ptr(TextInserter::InsertError::passwordField()))},
  };
  // Each key is paired with the fallback whose text names it, since the sentence and therefore its
  // length differ from key to key.
  const std::pair<const char*, InsertionFallback> pastes[] = {{"ctrl-v", InsertionFallback::clipboard},
                                                              {"ctrl-shift-v", InsertionFallback::terminalClipboard},
                                                              {"shift-insert", InsertionFallback::primarySelection}};
  const std::pair<const char*, std::exception_ptr> failures[] = {
      {"not-inserted", std::make_exception_ptr(TextInserter::InsertError::pasteNotTaken())},
      {"not-responding", std::make_exception_ptr(KeyEventPostingError::targetNotResponding("мир."))},
      {"cannot-continue", std::make_exception_ptr(KeyEventPostingError::typingCannotContinue("мир."))},
  };
  // Every key gives one notice for a lost focus and one for each failure. Three keys with 1 + 3
  // notices make twelve, under names such as "focus-lost-ctrl-v" and "not-inserted-shift-insert".
  for (const auto& [key, where] : pastes) {
    notices.push_back({std::string("focus-lost-") + key, Texts::Insertion::textCopied(where)});
    for (const auto& [failure, error] : failures) {
      notices.push_back({std::string(failure) + "-" + key, Texts::Insertion::afterFailure(error, where)});
    }
  }
  // Sends an error through the same conversion to text that the program uses, so the test measures
  // the words a user would see and not the error's own description.
  const auto error = [&](const std::string& name, std::exception_ptr e) { notices.push_back({name, Texts::message(e)}); };
  error("model-not-installed", std::make_exception_ptr(MLXWhisperModelError::notInstalled(ModelCatalog::defaultModelID)));
  // One entry for each kind of weights error that has its own row here. A new kind must be added
  // by hand, as nothing ties the table to the enumeration.
  const std::pair<const char*, WhisperModelError::Case> weights[] = {
      {"missing-file", WhisperModelError::Case::missingFile},
      {"bad-config", WhisperModelError::Case::badConfig},
      {"unsupported", WhisperModelError::Case::unsupportedQuantization},
      {"not-a-file", WhisperModelError::Case::notAFile},
      {"too-large", WhisperModelError::Case::tooLarge},
      {"damaged", WhisperModelError::Case::resized},
      {"changed", WhisperModelError::Case::changed},
      {"untrained", WhisperModelError::Case::untrained},
  };
  for (const auto& [name, c] : weights) {
    error(std::string("weights-") + name, std::make_exception_ptr(WhisperModelError(c, "weights.safetensors")));
  }
  // The arguments from here on are fillers; what counts is that each error type is turned into its
  // notice.
  error("weights-unreadable", std::make_exception_ptr(speech::SafetensorsError("truncated", "x")));
  error("weights-not-fitting", std::make_exception_ptr(speech::ParameterUpdateError("shapeMismatch", "x")));
  error("application-damaged", std::make_exception_ptr(speech::WhisperTokenizerError::missingResource("x")));
  error("filters-missing", std::make_exception_ptr(speech::WhisperAudio::AudioError::missingResource("x")));
  error("mels-unsupported", std::make_exception_ptr(speech::WhisperAudio::AudioError::unsupportedMels(96)));
  error("not-prepared", std::make_exception_ptr(speech::MLXWhisperError::notPrepared()));
  error("unloaded", std::make_exception_ptr(speech::MLXWhisperError::unloaded()));
  error("non-finite", std::make_exception_ptr(speech::MLXWhisperError::nonFinite()));
  error("model-file-changed", std::make_exception_ptr(speech::MLXWhisperError::modelFileChanged()));
  // Texts that are produced directly and not from an error object, among them the two about the
  // dictation key. A new notice belongs here so that its length is checked in both languages.
  const std::pair<const char*, std::string> own[] = {
      {"capture-start", Texts::Capture::engineStartFailed("Connection refused")},
      {"capture-device", Texts::Capture::deviceSelectionFailed("No such entity")},
      {"capture-format", Texts::Capture::unsupportedInputFormat()},
      {"capture-busy", Texts::Capture::alreadyRecording()},
      {"no-microphone", Texts::Capture::noInputDevice()},
      {"nothing-to-insert", Texts::Insertion::emptyText()},
      {"no-accessibility", Texts::Insertion::accessibilityNotGranted()},
      {"no-event-source", Texts::Insertion::eventSourceUnavailable()},
      {"no-event", Texts::Insertion::eventCreationFailed()},
      {"unsaved", app::UnsavedChanges::notice()},
      {"nothing-recognised", app::tr("Не удалось распознать речь")},
      {"microphone-access", app::tr("Нужен доступ к микрофону")},
      {"accessibility-off", app::tr("Включите «Специальные возможности»")},
      {"nothing-to-paste", app::tr("Нечего вставлять")},
      {"download-failed", app::tr("Не удалось скачать модель")},
      {"key-in-password-field", app::tr("Диктовка на паузе в поле пароля")},
      {"key-missed", app::tr("Клавиша не сработала. Нажмите ещё раз")},
  };
  for (const auto& [name, text] : own) notices.push_back({name, text});
  const std::pair<const char*, app::ASRReadiness> readiness[] = {
      {"preparing-first", app::ASRReadiness::preparing(true)}, {"preparing", app::ASRReadiness::preparing(false)},
      {"not-loaded", app::ASRReadiness::failed("x")},          {"not-downloaded", app::ASRReadiness::notInstalled()},
      {"downloading", app::ASRReadiness::downloading()},
  };
  // The message is taken out of its optional unchecked, so the table may hold only states that
  // block a dictation. Preparing appears twice because its flag can change the text.
  for (const auto& [name, r] : readiness) notices.push_back({std::string("refused-") + name, *r.blockingMessage()});
  return notices;
}

// Runs every notice through the real layout in both languages. A translation that grows past three
// lines of 300 fails here, with the text itself in the failure's trace.
TEST_F(HUDViewTest, EveryNoticeFitsWholeInBothLanguages) {
  phase(Phase::shown);
  for (app::UiLanguage language : {app::UiLanguage::ru, app::UiLanguage::en}) {
    app::testing::LanguageGuard guard(language);
    const QString suffix = language == app::UiLanguage::ru ? "-ru" : "-en";
    // The list is made anew for each language, after the guard, and lives until the loop ends.
    for (const PillNotice& notice : pillNotices()) {
      SCOPED_TRACE(notice.text);
      set(DictationState::error(notice.text));
      ASSERT_EQ(view->contentKind(), PillContent::Kind::message);
      // A plain message is a single text node. The assertion also keeps front() from being called
      // on an empty list.
      ASSERT_EQ(view->nodes().size(), 1u);
      // The node belongs to the view and is fetched after each change of state, as the previous
      // message's node may no longer exist.
      const auto* text = dynamic_cast<const HUDTextNode*>(view->nodes().front());
      ASSERT_NE(text, nullptr);
      EXPECT_FALSE(text->isCut()) << "cut at the message's 300 pt";
      EXPECT_LE(text->lines().size(), 3u);
      // Unlike a single line that must stay below the cap, a wrapped line may fill the 300
      // exactly, so 332 is allowed.
      EXPECT_LE(view->pillSize().width(), 332);
      // A notice of more lines is higher by them; one line keeps the pill's 40.
      EXPECT_DOUBLE_EQ(view->pillSize().height(),
                       40 + text->lineHeight() * static_cast<double>(text->lines().size() - 1));
      // As the pill shows it, for review in either appearance.
      advance(1);
      // The second of virtual time before this lets the fade and the size animation finish, so the
      // renders show the pill at rest.
      for (const ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
        renderForTest(*view, {appearance, 2, std::nullopt},
                      QString::fromStdString(notice.name) + suffix +
                          (appearance == ui::Appearance::light ? "-light" : "-dark"));
      }
    }
  }
}

// A notice too long for one line takes two (or three) as even as its words allow, the pill as
// wide as the longest of them and higher by the further lines; only a text longer than three
// lines hold is cut, at the end of the last.
TEST_F(HUDViewTest, ALongNoticeTakesTwoEvenLinesAndOnlyMoreIsCut) {
  // Shown, so that later changes take the same path as on screen, where a size is animated.
  // pillSize still gives the final size at once, which is why nothing is advanced here.
  phase(Phase::shown);
  const std::string damaged = "Файлы модели повреждены. Удалите модель и скачайте заново.";
  set(DictationState::error(damaged));
  const auto* text = dynamic_cast<const HUDTextNode*>(view->nodes().front());
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->lines().size(), 2u);
  // Joining the lines with a space gives back the message: the break falls between words and
  // nothing is lost.
  EXPECT_EQ(text->lines()[0] + " " + text->lines()[1], QString::fromStdString(damaged));
  // Must be the font the pill uses for messages, or the widths compared below would mean nothing.
  const ui::TextMetrics metrics(ui::Font(14, ui::FontWeight::medium));
  const double first = metrics.width(text->lines()[0]), second = metrics.width(text->lines()[1]);
  // An even split puts about half of the text on each line. Filling the first line as far as it
  // goes would make it longer than 0.6 of the whole.
  EXPECT_LT(std::max(first, second), 0.6 * metrics.width(QString::fromStdString(damaged)))
      << "even lines, not a full first line and a short second";
  // The longest line plus 16 on each side, so the pill does not keep the full 332 when the lines
  // are shorter.
  EXPECT_DOUBLE_EQ(view->pillSize().width(), std::max(first, second) + 32);
  EXPECT_GT(view->pillSize().height(), 40);

  set(DictationState::error(damaged + " " + damaged + " " + damaged));
  // Looked up again because the content was replaced; the pointer from the first message must not
  // be used any more.
  text = dynamic_cast<const HUDTextNode*>(view->nodes().front());
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->lines().size(), 3u);
  EXPECT_TRUE(text->isCut());
  // The ellipsis stands at the end of the last line, so the first two lines stay whole.
  EXPECT_TRUE(text->lines()[2].endsWith(QChar(0x2026))) << text->lines()[2].toStdString();
  EXPECT_EQ(view->pillSize().width(), 332) << "a cut text takes the whole width";
  // Three lines are one line's 40 plus two further line heights.
  EXPECT_DOUBLE_EQ(view->pillSize().height(), 40 + 2 * text->lineHeight());
}

TEST_F(HUDViewTest, IdleKeepsTheLastStateWhileCollapsingAndARecordingReplacesIt) {
  set(DictationState::cancelled());
  phase(Phase::shown);
  // Kept before the state turns idle, to compare with what the collapsing pill still draws.
  const QSizeF cancelled = view->pillSize();
  set(DictationState::idle());
  phase(Phase::collapsing, ui::Animation::curve({0.4, 0, 0.6, 1}, 0.24));
  // The state is already idle, but the view holds on to the last content. Swapping to the idle
  // spacer here would make the text vanish and the pill jump in size in the middle of its
  // collapse.
  EXPECT_EQ(view->contentKind(), PillContent::Kind::cancelled) << "still drawing the cancelled take";
  EXPECT_EQ(view->pillSize(), cancelled);
  // The large metrics belong to the 40 high pill, and the collapse has to go on using them.
  EXPECT_EQ(view->metrics(), HUDMetrics::large);
  advance(0.24);
  // The end of the collapse is a circle: 0.8 × 40 = 32 high, so the width is scaled by 32 over the
  // pill's own width.
  EXPECT_NEAR(view->shapeScale().width(), 32 / cancelled.width(), 1e-9) << "a circle of 0.8 × 40";
  EXPECT_EQ(view->shapeScale().height(), 0.8);
  EXPECT_NEAR(view->contentScale(), 0.3, 1e-12);
  EXPECT_EQ(view->pillOpacity(), 0);

  set(DictationState::recording(false));
  // A new recording replaces the kept content even though the phase is still collapsing, so the
  // next opening does not begin with the cancelled take.
  EXPECT_EQ(view->contentKind(), PillContent::Kind::bars);
  EXPECT_EQ(view->pillSize(), QSizeF(66.5, 32));
  EXPECT_EQ(view->outgoingCount(), 0u) << "not shown: the content swaps at once";
}

TEST_F(HUDViewTest, AShownPillFadesItsContentOverAndAnimatesItsSize) {
  set(DictationState::recording(false));
  phase(Phase::shown);
  set(DictationState::transcribing());
  EXPECT_EQ(view->contentKind(), PillContent::Kind::shimmer);
  // The new content is current at once, while the old one is kept as outgoing until its fade ends.
  EXPECT_EQ(view->outgoingCount(), 1u) << "the bars keep painting while they fade";
  advance(0.05);
  EXPECT_EQ(view->outgoingCount(), 1u);
  // Now 0.1 s in all, past the 0.07 s of the fade.
  advance(0.05);
  EXPECT_EQ(view->outgoingCount(), 0u) << "gone after their 0.07 s fade";

  // Into a notice: the pill grows with the spring, not at once.
  set(DictationState::error("Нет связи"));
  // pillSize is the size aimed at and changes at once; drawnPillRect is what is painted and
  // follows with the animation. Code that places something on the visible pill must not mix the
  // two.
  EXPECT_EQ(view->pillSize().height(), 40);
  EXPECT_EQ(view->drawnPillRect().height(), 32);
  advance(0.1);
  EXPECT_GT(view->drawnPillRect().height(), 32);
  // After a second the spring has ended, and the drawn size is exactly the target and not merely
  // close to it.
  advance(1);
  EXPECT_EQ(view->drawnPillRect().height(), 40);
  EXPECT_EQ(view->drawnPillRect().width(), view->pillSize().width());

  // While hidden a size change is not animated.
  phase(Phase::hidden);
  set(DictationState::recording(false));
  // With nothing on screen the drawn size jumps to its target. Otherwise the next opening would
  // start with the notice's size still shrinking.
  EXPECT_EQ(view->drawnPillRect().size(), QSizeF(66.5, 32));
}

TEST_F(HUDViewTest, APhaseChangeIsDrawnWithTheAnimationItCarries) {
  set(DictationState::recording(false));
  // No animation is passed, so the opacity is 0 directly after the call.
  phase(Phase::hidden);
  EXPECT_EQ(view->pillOpacity(), 0);
  phase(Phase::shown, ui::Animation::easeOut(0.16));
  // Half of the 0.16 s, so the opacity must lie strictly between its ends; a jump would already
  // give 1.
  advance(0.08);
  EXPECT_GT(view->pillOpacity(), 0);
  EXPECT_LT(view->pillOpacity(), 1);
  // 0.18 s in all, just past the end of the animation.
  advance(0.1);
  EXPECT_EQ(view->pillOpacity(), 1);
  EXPECT_EQ(view->contentOpacity(), 1);

  // The learned word's re-opening: a closed stub, then the spring.
  phase(Phase::hidden);
  // Set while the pill is hidden and before the notice arrives, so that the view prepares a closed
  // stub and the notice is not seen at full width first.
  presentation.reopens.set(true);
  setNotice("Kubernetes");
  // Before the opening the view is hidden, closed and without visible content; the phase change
  // alone ends this state.
  EXPECT_TRUE(view->preOpening());
  EXPECT_EQ(view->openness(), 0);
  EXPECT_EQ(view->contentOpacity(), 0);
  phase(Phase::shown, HUDView::openingSpring);
  EXPECT_FALSE(view->preOpening());
  // 0.1 s is inside the content's wait of 0.12 s, so the capsule is already opening while its
  // content is still invisible.
  advance(0.1);
  EXPECT_GT(view->openness(), 0.3);
  EXPECT_EQ(view->contentOpacity(), 0) << "the content waits 0.12 s";
  advance(1);
  // The openness follows a spring and is compared with a tolerance, whereas the content's opacity
  // ends exactly on 1.
  EXPECT_NEAR(view->openness(), 1, 1e-3);
  EXPECT_EQ(view->contentOpacity(), 1);
}

// The order of the nodes is the order in which assistive tools read them, so it is part of what is
// checked. The bars of a locked recording are drawing only and do not appear.
TEST_F(HUDViewTest, TheControlsAreTheNodesOfTheShownState) {
  set(DictationState::recording(true));
  std::vector<QString> names;
  for (HUDNode* node : view->accessibleNodes()) names.push_back(node->accessibleName());
  EXPECT_EQ(names, (std::vector<QString>{"Отменить запись", "Закончить и вставить"}));

  set(DictationState::cancelled());
  names.clear();
  for (HUDNode* node : view->accessibleNodes()) names.push_back(node->accessibleName());
  // Here the text comes first and is read out too; the button that brings the recording back is
  // second.
  EXPECT_EQ(names, (std::vector<QString>{"Отменено", "Вернуть отменённую запись"}));

  // The buttons call the backend; without one they do nothing.
  harness.take();
  // Index 1 is that button, as the names above show. The harness's record was emptied just before,
  // so the one entry expected below comes from this activation.
  view->accessibleNodes()[1]->activate();
  EXPECT_EQ(harness.take(), std::vector<std::string>{"backend:recoverCancelledDictation"});
}

// --- review renders ------------------------------------------------------------------------------

TEST_F(HUDViewTest, EveryStateRendersForReview) {
  // Feeds a run of different levels, so that the recording states have bars of uneven height to
  // draw.
  model->audioLevel.set(0.1f);
  for (float level : {0.3f, 0.5f, 0.7f, 0.4f, 0.6f, 0.2f, 0.5f, 0.65f}) model->audioLevel.set(level);
  phase(Phase::shown);
  struct Case {
    const char* label;
    std::function<void()> enter;
  };
  // The cases run in this order on one view, so each starts from the state the one before left.
  // The first changes nothing and shows the pill as the fixture made it.
  const Case cases[] = {
      {"idle", [] {}},
      {"held", [&] { set(DictationState::recording(false)); }},
      {"locked", [&] { set(DictationState::recording(true)); }},
      {"transcribing", [&] { set(DictationState::transcribing()); }},
      {"message", [&] { set(DictationState::error("Микрофон недоступен")); }},
      {"notice", [&] { setNotice("Kubernetes"); }},
      {"cancelled",
       [&] {
         set(DictationState::cancelled());
         // The countdown starts from the harness's virtual wall time, which keeps the picture the
         // same from run to run.
         model->undoCountdown.set(UndoCountdown(4, harness.clock.wallNow()));
         harness.executor.drain();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.enter();
    // Lets the fade and the size animation from the previous case end before the picture is taken.
    advance(1);
    const QImage image = shot(c.label);
    const QSizeF pill = view->pillSize();
    // The view is the pill rounded up to whole points plus 28 across and 30 down, at two pixels
    // per point. The idle 84 × 32 gives (84 + 28) × 2 = 224 by (32 + 30) × 2 = 124 pixels; a width
    // of 66.5 is rounded to 67 first.
    EXPECT_EQ(image.size(), QSize(static_cast<int>(std::ceil(pill.width()) + 28) * 2,
                                  static_cast<int>(std::ceil(pill.height()) + 30) * 2));
    // The capsule's middle is the pill's grey (or a control on it); a corner of the panel is clear.
    EXPECT_EQ(tovik::testing::pixelAt(image, QPointF(1, 1)).alpha(), 0);
    // The lowest pill is 32 high and reaches 16 from its middle, so a point 13 above stays on the
    // pill in every state.
    EXPECT_EQ(tovik::testing::pixelAt(image, QPointF(view->width() / 2.0, view->height() / 2.0 - 13)).alpha(), 255);
  }

  // The learned word's stub before the re-opening, and a frame in the middle of a collapse.
  phase(Phase::hidden);
  // The same order as in phase(): the re-opening and the animation are set first, then the phase
  // that reads them, and the animation is cleared last.
  presentation.reopens.set(true);
  presentation.phaseAnimation = HUDView::openingSpring;
  presentation.phase.set(Phase::shown);
  presentation.phaseAnimation.reset();
  // Rendered at the very moment of the change, when the opening has made no progress.
  const QImage opening = shot("opening", driver.now());
  EXPECT_EQ(tovik::testing::pixelAt(opening, QPointF(view->width() / 2.0, view->height() / 2.0)).alpha(), 0)
      << "not yet visible: the pill fades in as the stub opens";
  // The picture is taken 0.04 s ahead by passing a time, while the clock stands still, so both
  // frames belong to the same opening.
  const QImage stub = shot("opening-40ms", driver.now() + 0.04);
  EXPECT_GT(tovik::testing::pixelAt(stub, QPointF(view->width() / 2.0, view->height() / 2.0)).alpha(), 0);
  // A closed stub on a pill 40 high is about 32 wide, 16 to each side. After 0.04 s the capsule
  // has not reached 60 from the middle, although the finished pill does.
  EXPECT_EQ(tovik::testing::pixelAt(stub, QPointF(view->width() / 2.0 - 60, view->height() / 2.0)).alpha(), 0)
      << "the ends of the pill are not open yet";

  // Ends the opening before the next state, so that the collapse below starts from a pill at rest.
  advance(1);
  set(DictationState::cancelled());
  // The cancelled content must have settled too, since it is what the idle pill goes on drawing
  // while it collapses.
  advance(1);
  set(DictationState::idle());
  phase(Phase::collapsing, ui::Animation::curve({0.4, 0, 0.6, 1}, 0.24));
  // Half of the 0.24 s collapse, so the pill is neither whole nor gone.
  const QImage collapsing = shot("collapsing", driver.now() + 0.12);
  // Even fully collapsed the capsule is 0.8 × 40 = 32 high and reaches 16 below its middle, so a
  // point 12 below stays inside it. Its alpha therefore measures the fade and not the shrinking
  // edge.
  const QColor middle = tovik::testing::pixelAt(collapsing, QPointF(view->width() / 2.0, view->height() / 2.0 + 12));
  EXPECT_GT(middle.alpha(), 0);
  EXPECT_LT(middle.alpha(), 255) << "half faded";
}

}  // namespace
}  // namespace tovik::hud
