#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/onboarding/OnboardingFlow.h"
#include "app/onboarding/OnboardingPage.h"

namespace tovik::ui {
class AnimatedValue;
class SiteButton;
}  // namespace tovik::ui

namespace tovik::onboarding {

class OnboardingFooter;

// The page area: one page at a time, filling it. A change of page with a transition slides the
// new page in from 40 pt to the right (going forward; from the left going back) while it fades
// in, and the old one out the other way as it fades out, in 0.35 s (ease in and out) on the
// motion driver; without a transition (or in a shot) the new page simply takes the old one's
// place. What leaves is hidden and deleted at once; its picture plays the way out.
class OnboardingPageArea final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kSlide = 40, kDuration = 0.35;

  explicit OnboardingPageArea(QWidget* parent = nullptr);
  ~OnboardingPageArea() override;

  QWidget* page() const { return page_; }
  // Takes `page` and puts it in place of the one shown.
  void setPage(QWidget* page, bool forward, bool animated);
  bool isSliding() const;
  // Where the entering page stands and how opaque it is, at progress p of the slide (0…1).
  static double enteringOffset(double p, bool forward);
  static double leavingOffset(double p, bool forward);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void frame();

  QPointer<QWidget> page_;
  QPixmap leaving_;
  bool forward_ = true;
  std::unique_ptr<ui::AnimatedValue> progress_;
};

// The first-run window's contents: the current page over the footer (back button, progress
// dots, forward button), on the fixed dark canvas. Pages come from the factories; the view keeps
// its own step. Navigation is OnboardingFlow's; the models page is passed over while the
// recommended models are installed. A page's `onDone` moves on only while that page is still the
// one shown. Return presses the page's Return button when one shows (kReturnButtonName), else the
// footer's right button when that is a primary one. Tab walks the page, then the footer.
class OnboardingView final : public QWidget {
  Q_OBJECT

 public:
  OnboardingView(app::ViewModelBridge& bridge, OnboardingEnvironment environment, PageFactories factories,
                 OnboardingStep first, std::function<void()> onFinish, QWidget* parent = nullptr);
  ~OnboardingView() override;

  OnboardingStep step() const { return step_; }
  bool forward() const { return forward_; }
  QWidget* page() const;
  OnboardingPageArea* pageArea() const { return area_; }
  OnboardingFooter* footer() const { return footer_; }

  OnboardingFlow::Facts facts() const;
  bool recommendedInstalled() const;
  // Changes page: the direction first, then the step with the slide.
  void go(OnboardingStep step, bool forward);
  // A page's onDone: moves on from `from` only while it is the step shown.
  void advance(OnboardingStep from);
  // What Return does now (the page's button, else the footer's primary one).
  void pressReturn();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void showStep(bool animated);
  void refreshFooter();
  void orderFocus();

  app::ViewModelBridge& bridge_;
  OnboardingEnvironment environment_;
  PageFactories factories_;
  std::function<void()> onFinish_;
  OnboardingStep step_;
  bool forward_ = true;
  bool appeared_ = false;
  OnboardingPageArea* area_;
  OnboardingFooter* footer_;
};

// The footer: "Назад" (ghost, no key) when there is a step before, the progress dots in the
// middle (hidden from accessibility), and the right button, which goes to the step computed when
// the footer was last evaluated, or finishes on the last page. Padding 28 at the sides, 10 above,
// 22 below.
class OnboardingFooter final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSide = 28, kTop = 10, kBottom = 22;

  explicit OnboardingFooter(QWidget* parent = nullptr);
  ~OnboardingFooter() override;

  // Shows `footer` (buttons rebuilt only when it changed) and the dots of `visible` with
  // `current` lit. The callbacks run on the buttons' clicks.
  void present(const OnboardingFlow::Footer& footer, const std::vector<OnboardingStep>& visible, OnboardingStep current,
            std::function<void(OnboardingStep)> back, std::function<void(std::optional<OnboardingStep>)> right);

  const OnboardingFlow::Footer& shown() const { return shown_; }
  ui::SiteButton* backButton() const { return back_; }
  ui::SiteButton* rightButton() const { return right_; }
  QWidget* dots() const { return dots_; }

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  OnboardingFlow::Footer shown_;
  bool built_ = false;
  ui::SiteButton* back_ = nullptr;
  ui::SiteButton* right_ = nullptr;
  QWidget* dots_;
  std::function<void(OnboardingStep)> onBack_;
  std::function<void(std::optional<OnboardingStep>)> onRight_;
};

// The progress dots: one 6-pt-high capsule per visible step, 6 apart; the current one 20 wide in
// Site.fg, the others 6 wide in Site.lineStrong; a change eases over 0.3 s. Not read out.
class ProgressDots final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kHeight = 6, kDot = 6, kCurrent = 20, kSpacing = 6, kDuration = 0.3;

  explicit ProgressDots(QWidget* parent = nullptr);
  ~ProgressDots() override;

  void setSteps(const std::vector<OnboardingStep>& visible, OnboardingStep current);
  const std::vector<OnboardingStep>& steps() const { return visible_; }
  OnboardingStep current() const { return current_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<OnboardingStep> visible_;
  OnboardingStep current_ = OnboardingStep::welcome;
  // Per step (all seven): 1 lit, 0 not.
  std::vector<std::unique_ptr<ui::AnimatedValue>> lit_;
};

}  // namespace tovik::onboarding
