// The pill's panel controller on virtual time, with a fake panel, a fake desktop and a fake
// tooltip window: when the panel shows, where, how large, when it takes clicks, the pointer
// poll and the tooltip routing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/hud/HUDPanelController.h"
#include "app/model/AppViewModel.h"
#include "tests/app/hud/LearnedWordFixture.h"
#include "tests/app/model/ViewModelHarness.h"

namespace tovik::hud {
namespace {

using testing::learned;

using Kind = DictationState::Kind;
using Phase = HUDPresentation::Phase;
using Screen = HUDPanelController::Screen;

// Fractions are cut toward zero, not rounded. A panel 95 wide centred on x 500 starts at 452.5 and
// is written as 452, so the expected frames below can hide a half point.
std::string describe(const QRectF& r) {
  auto whole = [](double v) { return std::to_string(static_cast<long long>(std::trunc(v))); };
  return whole(r.x()) + "," + whole(r.y()) + " " + whole(r.width()) + "x" + whole(r.height());
}

// The text is a suffix for a phase name, hence the leading space. A phase without an animation
// adds nothing, so "phase hidden" stands bare, while a curve of 0.16 s gives "phase shown curve
// 0.16". A spring is written without its duration.
std::string describe(const std::optional<ui::Animation>& animation) {
  if (!animation) return "";
  if (animation->kind() == ui::Animation::Kind::spring) return " spring";
  char text[32];
  std::snprintf(text, sizeof text, " curve %.2f", animation->duration());
  return text;
}

// Everything the controller touches, writing what it does into one list: the panel's frames
// ("frame x,y wxh", "quiet" when not redisplayed), ordering ("front", "out"), mouse settings,
// the presentation's phase (with the animation it carries) and re-opening flag, the backend's
// calls, the notice hover, the log lines and the tooltip window.
class Rig {
 public:
  // The pill as the view measures it: the last non-idle state's size, published on a posted
  // refresh (and at once when the controller asks for the fitting width).
  class FakePanel final : public HUDPanelController::Panel {
   public:
    FakePanel(Rig& rig, app::AppViewModel& model, HUDPresentation& presentation)
        : rig_(rig), model_(model), presentation_(presentation) {
      // The new size is posted rather than published inside the subscription, so the controller
      // may handle a state change while pillWidth still holds the old width. The posted job holds
      // this panel, which therefore has to be alive when the executor drains.
      state_ = model.dictationState.subscribe([this](const DictationState&) {
        rig_.harness.executor.post([this] { publish(); });
      });
    }
    bool isVisible() const override { return visible; }
    QRectF frame() const override { return frame_; }
    void setFrame(const QRectF& frame, bool redisplay) override {
      frame_ = frame;
      rig_.note("frame " + describe(frame) + (redisplay ? "" : " quiet"));
    }
    void orderFront() override {
      visible = true;
      rig_.note("front");
    }
    // Each call is noted, even when the panel is already out. That is how a case can tell that the
    // panel went out once and not twice.
    void orderOut() override {
      visible = false;
      rig_.note("out");
    }
    // Only a switch is noted, so the controller may repeat the same value without adding to the
    // list. The member starts as false, but the cases start in click-through: the switch made
    // during the rig's construction is thrown away there, and the first one a case can see is
    // "takes clicks".
    void setIgnoresMouseEvents(bool ignores) override {
      if (ignores != ignores_) rig_.note(ignores ? "click-through" : "takes clicks");
      ignores_ = ignores;
    }
    bool ignoresMouseEvents() const override { return ignores_; }
    // The real size is published first, even when an override is set. With an override of 5000 the
    // presentation still holds 66.5 for a plain recording, and that is the width the controller
    // has to fall back on.
    double fittingWidth() override {
      publish();
      return rig_.fittingOverride.value_or(pill().width());
    }
    std::optional<Screen> screen() const override {
      // The screen is the one under the panel's centre, so a panel reaching over an edge still has
      // a single screen. The rectangle test includes the borders: a centre at x 1000 lies in both
      // of the rig's screens, and the first in the list wins. With the centre on none the result
      // is empty, which the log line writes as "screen none".
      for (const Screen& s : rig_.screens) {
        if (s.frame.contains(frame_.center())) return s;
      }
      return std::nullopt;
    }

    bool visible = false;

   private:
    QSizeF pill() {
      const DictationState& state = model_.dictationState.get();
      // Idle does not replace the remembered state, so the pill keeps its last size while it
      // collapses and no resize turns up among the notes. Before any other state the size is 84 by
      // 32, the same as a fresh presentation's, so publishing it tells nobody anything.
      if (state.kind() != Kind::idle) shown_ = state;
      if (!shown_) return {84, 32};
      switch (shown_->kind()) {
        case Kind::recording:
          // The halves are useful: 66.5 and 28 of margin make 94.5, and the expected panel is 95
          // wide, so the cases also check that the width is rounded up. Likewise 110.5 becomes
          // 138.5 and then 139.
          return {shown_->locked() ? 110.5 : 66.5, 32};
        case Kind::error:
          return {200, 40};
        case Kind::cancelled:
          return {150, 40};
        default:
          return {66.5, 32};
      }
    }
    void publish() {
      const QSizeF size = pill();
      presentation_.pillWidth.set(size.width());
      presentation_.pillHeight.set(size.height());
    }

    Rig& rig_;
    app::AppViewModel& model_;
    HUDPresentation& presentation_;
    QRectF frame_{0, 0, 112, 62};
    bool ignores_ = false;
    std::optional<DictationState> shown_;
    Subscription state_;
  };

  class FakeTooltipWindow final : public HUDTooltipController::Window {
   public:
    explicit FakeTooltipWindow(Rig& rig) : rig_(rig) {}
    QSizeF fittingSize() override { return {100, 48}; }
    bool isVisible() const override { return visible_; }
    void setFrame(const QRectF& frame) override { rig_.note("tooltip at " + describe(frame)); }
    // A glide leaves no note, so a tooltip moving between two buttons would not show in a case's
    // list.
    void glide(const QRectF&, double) override {}
    void orderFront() override {
      visible_ = true;
      rig_.note("tooltip front");
    }
    void orderOut() override {
      // Unlike the panel, the tooltip notes only a real disappearance. The controller can order
      // out a tooltip that was never up without every case having to expect it.
      if (visible_) rig_.note("tooltip out");
      visible_ = false;
    }

   private:
    Rig& rig_;
    bool visible_ = false;
  };

  // The lambdas and both fakes keep a pointer or reference to this rig, so it must stay where it
  // was built. They read pointer, screens and reduceMotion at the time of the call, which lets a
  // step change the desktop between two events.
  explicit Rig(bool withBackend = true) {
    model = app::AppViewModel::make(harness.environment(harness.domain),
                                    withBackend ? std::shared_ptr<app::TovikBackend>(harness.backend) : nullptr);
    HUDPanelController::Desktop desktop;
    desktop.pointer = [this] { return pointer; };
    desktop.screenAt = [this](QPointF point) -> std::optional<Screen> {
      for (const Screen& s : screens) {
        if (s.frame.contains(point)) return s;
      }
      return std::nullopt;
    };
    desktop.primaryScreen = [this]() -> std::optional<Screen> {
      if (screens.empty()) return std::nullopt;
      return screens.front();
    };
    desktop.reduceMotion = [this] { return reduceMotion; };
    // The controller owns the panel it gets from makePanel, and the rig keeps only a raw pointer
    // to it. That pointer is null until makePanel has run and is good only as long as the
    // controller keeps the panel.
    controller = std::make_unique<HUDPanelController>(
        model, HUDPanelController::Environment{
                   .executor = harness.executor,
                   .clock = harness.clock,
                   .makePanel =
                       [this](app::AppViewModel& m, HUDPresentation& p) {
                         auto made = std::make_unique<FakePanel>(*this, m, p);
                         panel = made.get();
                         return made;
                       },
                   .tooltipWindow = [this](HUDTooltipModel&) { return std::make_unique<FakeTooltipWindow>(*this); },
                   .desktop = desktop,
                   .log = [this](TovikLog::Level, const std::string& line) { note("log " + line); }});
    auto& presentation = const_cast<HUDPresentation&>(controller->presentation());
    watches_.push_back(presentation.phase.subscribe(
        [this, &presentation](const Phase& phase) {
          // The names are indexed by the enum's value, so they must follow its order. The
          // animation is read at the moment the phase changes: the controller has to set
          // phaseAnimation before phase, or the note would carry the previous one.
          static const char* names[] = {"hidden", "shown", "collapsing"};
          note(std::string("phase ") + names[static_cast<int>(phase)] + describe(presentation.phaseAnimation));
        }));
    watches_.push_back(presentation.reopens.subscribe(
        [this](const bool& reopens) { note(reopens ? "reopens true" : "reopens false"); }));
    watches_.push_back(model->hudNoticeHovered.subscribe(
        [this](const bool& hovered) { note(hovered ? "hovered true" : "hovered false"); }));
    // Construction itself leaves notes, such as the first switch to click-through. Running the
    // posted work and then emptying the list makes every case start from nothing.
    settle();
    take();
  }

  // Into the harness's list, so that the backend's calls keep their place among the notes.
  void note(std::string event) { harness.events.push_back(std::move(event)); }
  void settle() { harness.executor.drain(); }
  // What happened since the last call: the rig's notes and the backend's calls, in order (the
  // model's stored settings and the backend's attachment left out).
  std::vector<std::string> take() {
    std::vector<std::string> events;
    for (std::string& e : harness.take()) {
      // The first four tests match prefixes, but the attachment is compared whole, so other
      // backend calls such as "backend:setUndoOfferPaused true" stay in the list.
      const bool ignored = e.rfind("write:", 0) == 0 || e.rfind("remove:", 0) == 0 || e.rfind("theme:", 0) == 0 ||
                           e.rfind("stats:", 0) == 0 || e == "backend:attach";
      if (!ignored) events.push_back(std::move(e));
    }
    return events;
  }
  // The controller gives its presentation out as const. The cast lets a case set the pill's width
  // or a tooltip directly.
  HUDPresentation& presentation() { return const_cast<HUDPresentation&>(controller->presentation()); }
  QPointF pillCenter() const { return panel->frame().center(); }

  // The order of these members matters, since they are destroyed from the last to the first. The
  // subscriptions go before the controller whose presentation they watch, and the controller goes
  // before the pointer, the screens and the event list that its callbacks use.
  app::testing::ViewModelHarness harness;
  std::shared_ptr<app::AppViewModel> model;
  // A screen 1000 × 800 with a panel of 30 below, and one to its right with a bar of 24 above.
  std::vector<Screen> screens{{QRectF(0, 0, 1000, 800), QRectF(0, 0, 1000, 770)},
                              {QRectF(1000, 0, 800, 600), QRectF(1000, 24, 800, 576)}};
  // This is the middle of the first screen and well above the pill, which is centred at y 733, so
  // nothing is hovered until a case moves the pointer.
  QPointF pointer{500, 400};
  bool reduceMotion = false;
  std::optional<double> fittingOverride;
  FakePanel* panel = nullptr;
  std::unique_ptr<HUDPanelController> controller;

 private:
  std::vector<Subscription> watches_;
};

// --- the table -----------------------------------------------------------------------------------

// A step acts on the rig (then the main executor runs dry), lets time pass, or checks what
// happened since the last check.
struct Step {
  // A step with an expected list is only a check, and the runner ignores its act and wait. An
  // empty list is still a check, that nothing happened, whereas nullopt means no check at all.
  std::function<void(Rig&)> act;
  double wait = 0;
  std::optional<std::vector<std::string>> expected = std::nullopt;
};
Step state(DictationState s) {
  return {[s](Rig& rig) { rig.model->dictationState.set(s); }};
}
// A learned-word notice as the backend writes it: the state, then the action.
Step notice() {
  // Both values are set in one step because the runner drains the executor after each step. Split
  // in two, the controller would handle the error before it had its action.
  return {[](Rig& rig) {
    rig.model->dictationState.set(DictationState::error("Kubernetes добавлено в словарь"));
    rig.model->hudNoticeAction.set(app::HUDNoticeAction::undo(learned("Kubernetes")));
  }};
}
Step wait(double seconds) { return {{}, seconds}; }
Step pointerAt(QPointF point) {
  // Moving the pointer calls nothing in the controller, which finds out only by polling. A case
  // therefore needs a wait before it can expect a crossing, and 0.05 s is enough.
  return {[point](Rig& rig) { rig.pointer = point; }};
}
Step pointerOnPill() {
  // The centre is read when the step runs, not when the table is built, because no panel exists
  // then and its frame depends on the steps before.
  return {[](Rig& rig) { rig.pointer = rig.pillCenter(); }};
}
Step tooltip(const char* text) {
  // The rectangle is in the panel's coordinates. With the locked panel at x 430.5 its middle is at
  // 430.5 + 6 + 10 = 446.5, so a tooltip 100 wide starts at 396.5, written as 396.
  return {[text](Rig& rig) { rig.presentation().tooltip.set(HUDTooltip{text, QRectF(6, 6, 20, 20)}); }};
}
Step does(std::function<void(Rig&)> act) { return {std::move(act)}; }
Step expect(std::vector<std::string> events) { return {{}, 0, std::move(events)}; }

// The available area ends at y 770, so the centre is at 733 and a panel 62 high starts at 702.
// This string must stay above the tables that copy it, because globals in one file are initialised
// from top to bottom.
const std::string kShowLine = "log HUD: show · ordered front · activeSpace yes · level 25 · frame 452,702 95x62 · "
                              "screen 0,0 1000x800";
// The first recording of a run: placed on the pointer's screen, 37 above its available bottom.
const std::vector<Step> kFirstRecording = {
    state(DictationState::recording(false)),
    expect({"frame 452,702 95x62 quiet", "front", kShowLine, "phase shown curve 0.16"}),
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  bool withBackend = true;
};

// The steps of first include their own check, which empties the list, so the notes expected in
// then start after it.
std::vector<Step> after(const std::vector<Step>& first, std::vector<Step> then) {
  std::vector<Step> all = first;
  all.insert(all.end(), then.begin(), then.end());
  return all;
}

// Where a delay matters, the waits stand on both sides of it: the shrink after 0.26 s is checked
// at 0.25 and again at 0.27, the closing after 0.28 s at 0.27 and 0.29. Frames stay centred on the
// same anchor, so a width of 95 starts at x 452, 139 at 430, 178 at 411 and 228 at 386. The long
// waits at the end of a case, as after a re-opening, show that no timer left from before still
// fires.
const Case kCases[] = {
    {"the first recording is placed, ordered front and logged", kFirstRecording},
    {"locking takes clicks and grows the panel at once, without placing or logging",
     after(kFirstRecording, {state(DictationState::recording(true)), expect({"takes clicks", "frame 430,702 139x62"})})},
    {"a smaller pill shrinks the panel 0.26 s later",
     after(kFirstRecording, {state(DictationState::recording(true)), expect({"takes clicks", "frame 430,702 139x62"}),
                             state(DictationState::transcribing()), expect({"click-through"}), wait(0.25), expect({}),
                             wait(0.02), expect({"frame 452,702 95x62"})})},
    {"a pill that grows again before the shrink keeps its panel",
     after(kFirstRecording, {state(DictationState::recording(true)), state(DictationState::transcribing()),
                             expect({"takes clicks", "frame 430,702 139x62", "click-through"}), wait(0.1),
                             does([](Rig& rig) { rig.presentation().pillWidth.set(110.5); }), wait(0.5), expect({})})},
    {"idle collapses, and the panel goes out 0.28 s later",
     after(kFirstRecording, {state(DictationState::idle()), expect({"phase collapsing curve 0.24"}), wait(0.27),
                             expect({}), wait(0.02), expect({"out", "phase hidden"})})},
    {"a recording within 0.28 s of idle re-opens the panel where it stands",
     after(kFirstRecording,
           {state(DictationState::idle()), wait(0.1), state(DictationState::recording(false)),
            expect({"phase collapsing curve 0.24", "frame 452,702 95x62 quiet",
                    "log HUD: show · ordered already · activeSpace yes · level 25 · frame 452,702 95x62 · screen 0,0 "
                    "1000x800",
                    "phase hidden", "phase shown curve 0.16"}),
            wait(1), expect({})})},
    {"a change while collapsing changes nothing: the panel goes out once",
     after(kFirstRecording, {state(DictationState::idle()), wait(0.1),
                             does([](Rig& rig) {
                               // The change comes 0.1 s into the collapse and the check at 0.3 s.
                               // Had it restarted the 0.28 s delay, the panel would go out only at
                               // 0.38 s and "out" would be missing here.
                               rig.model->hudNoticeAction.set(app::HUDNoticeAction::undo(learned("Kubernetes")));
                             }),
                             wait(0.2),
                             expect({"phase collapsing curve 0.24", "out", "phase hidden"})})},
    {"a learned word re-opens the pill with the spring after 0.03 s",
     {pointerAt({100, 100}), notice(),
      expect({"takes clicks", "frame 386,698 228x70 quiet", "front", "reopens true"}), wait(0.03),
      expect({"phase shown spring"})}},
    {"under reduce motion a learned word opens plainly",
     {does([](Rig& rig) { rig.reduceMotion = true; }), pointerAt({100, 100}), notice(),
      expect({"takes clicks", "frame 386,698 228x70 quiet", "front", "phase shown curve 0.16"})}},
    {"a learned word withdrawn within 0.03 s is never shown",
     {pointerAt({100, 100}), notice(), wait(0.02), state(DictationState::idle()),
      expect({"takes clicks", "frame 386,698 228x70 quiet", "front", "reopens true", "click-through", "out",
              "reopens false"}),
      wait(0.5), expect({})}},
    {"two changes before the handler runs are handled once, with the current values",
     {does([](Rig& rig) {
        // Nothing drains between the two sets, so the unlocked recording must leave no trace: no
        // frame 95 wide and no second log line.
        rig.model->dictationState.set(DictationState::recording(false));
        rig.model->dictationState.set(DictationState::recording(true));
      }),
      expect({"takes clicks", "frame 430,702 139x62 quiet", "front",
              "log HUD: show · ordered front · activeSpace yes · level 25 · frame 430,702 139x62 · screen 0,0 1000x800",
              "phase shown curve 0.16"})}},
    {"each recording goes to the screen holding the pointer",
     after(kFirstRecording,
           {state(DictationState::idle()), wait(0.3), pointerAt({1400, 300}), state(DictationState::recording(false)),
            expect({"phase collapsing curve 0.24", "out", "phase hidden", "frame 1352,532 95x62 quiet", "front",
                    "log HUD: show · ordered front · activeSpace yes · level 25 · frame 1352,532 95x62 · screen "
                    "1000,0 800x600",
                    "phase shown curve 0.16"})})},
    {"a pointer on no screen takes the primary one; no screen at all keeps the frame",
     {pointerAt({-500, -500}), state(DictationState::recording(false)),
      expect({"frame 452,702 95x62 quiet", "front", kShowLine, "phase shown curve 0.16"}), state(DictationState::idle()),
      wait(0.3), does([](Rig& rig) { rig.screens.clear(); }), state(DictationState::recording(false)),
      expect({"phase collapsing curve 0.24", "out", "phase hidden", "front",
              "log HUD: show · ordered front · activeSpace yes · level 25 · frame 452,702 95x62 · screen none",
              "phase shown curve 0.16"})}},
    {"a fitting width outside 20…2000 takes the last published width",
     {does([](Rig& rig) { rig.fittingOverride = 5000; }), state(DictationState::recording(false)),
      expect({"frame 452,702 95x62 quiet", "front", kShowLine, "phase shown curve 0.16"})}},
    {"the pointer crossing the cancelled pill pauses and resumes the undo offer, once each",
     after(kFirstRecording,
           {state(DictationState::cancelled()), wait(0.05), expect({"takes clicks", "frame 411,698 178x70"}),
            pointerOnPill(), wait(0.05), expect({"backend:setUndoOfferPaused true"}), wait(0.2), expect({}),
            pointerAt({10, 10}), wait(0.05), expect({"backend:setUndoOfferPaused false"}), wait(0.2), expect({})})},
    {"hovering a notice with an action holds its countdown",
     {pointerAt({100, 100}), notice(), wait(0.1), pointerOnPill(), wait(0.05),
      expect({"takes clicks", "frame 386,698 228x70 quiet", "front", "reopens true", "phase shown spring",
              "hovered true"}),
      pointerAt({10, 10}), wait(0.05), expect({"hovered false"})}},
    {"a notice over a paused undo offer resumes the offer first",
     after(kFirstRecording, {state(DictationState::cancelled()), wait(0.05), pointerOnPill(), wait(0.05),
                             expect({"takes clicks", "frame 411,698 178x70", "backend:setUndoOfferPaused true"}),
                             notice(), expect({"backend:setUndoOfferPaused false", "frame 386,698 228x70"}),
                             does([](Rig& rig) { rig.pointer = rig.pillCenter(); }), wait(0.05),
                             expect({"hovered true"})})},
    {"the poll stopping over a paused undo offer resumes the offer",
     after(kFirstRecording, {state(DictationState::cancelled()), wait(0.05), pointerOnPill(), wait(0.05),
                             expect({"takes clicks", "frame 411,698 178x70", "backend:setUndoOfferPaused true"}),
                             state(DictationState::idle()),
                             expect({"click-through", "backend:setUndoOfferPaused false",
                                     "phase collapsing curve 0.24"})})},
    {"without a backend the pointer crossing does nothing",
     after(kFirstRecording, {state(DictationState::cancelled()), wait(0.05), pointerOnPill(), wait(0.05),
                             pointerAt({10, 10}), wait(0.05), expect({"takes clicks", "frame 411,698 178x70"})}),
     false},
    {"a tooltip shows only while the panel takes clicks",
     after(kFirstRecording,
           {tooltip("Отменить запись"), wait(0.5), expect({}), state(DictationState::recording(true)),
            expect({"takes clicks", "frame 430,702 139x62"}), tooltip("Закончить и вставить"), wait(0.35),
            expect({"tooltip at 396,673 100x48", "tooltip front"}), state(DictationState::transcribing()),
            expect({"click-through", "tooltip out"})})},
    {"a tooltip asked for while the pill collapses is not shown",
     after(kFirstRecording, {state(DictationState::recording(true)), state(DictationState::idle()),
                             expect({"takes clicks", "frame 430,702 139x62", "click-through",
                                     "phase collapsing curve 0.24"}),
                             tooltip("Отменить запись"), wait(0.35), expect({"out", "phase hidden"})})},
};

TEST(HUDPanelControllerTest, Behaviour) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own rig, so no state, timer or pointer position carries over to the next.
    Rig rig(c.withBackend);
    int index = 0;
    for (const Step& step : c.steps) {
      ++index;
      if (step.expected) {
        // A mismatch does not stop the case. Since take empties the list either way, the later
        // checks are still compared with their own notes only. The index counts the shared steps
        // too, so after kFirstRecording a case's own steps begin at 3.
        EXPECT_EQ(rig.take(), *step.expected) << "at step " << index;
        continue;
      }
      if (step.act) step.act(rig);
      // The posted handlers must run before time moves, so that the timers they start count from
      // the moment of the act and not from after the wait.
      rig.settle();
      if (step.wait > 0) rig.harness.clock.advance(step.wait);
    }
  }
}

TEST(HUDPanelControllerTest, TheLogLineGoesToTheLogWordForWord) {
  Rig rig;
  rig.model->dictationState.set(DictationState::recording(false));
  rig.settle();
  const std::vector<std::string> events = rig.take();
  // The count is asserted first because the next check reads the third event: frame, front, log
  // line, phase.
  ASSERT_EQ(events.size(), 4u);
  // The line is spelled out here instead of using the table's constant, so an edit to the constant
  // alone cannot change what this test demands.
  EXPECT_EQ(events[2], "log HUD: show · ordered front · activeSpace yes · level 25 · frame 452,702 95x62 · screen 0,0 "
                       "1000x800");
  // The anchor is the panel's centre, not its corner: 770 − 37 = 733, and the frame's 702 plus
  // half of 62 gives the same.
  EXPECT_EQ(rig.controller->anchor(), QPointF(500, 733)) << "centred, 37 above the available bottom";
}

}  // namespace
}  // namespace tovik::hud
