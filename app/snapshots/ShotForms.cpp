#include "app/snapshots/ShotForms.h"

#include <chrono>

#include "core/async/Clock.h"
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWidget>

#include "app/hud/HUDPresentation.h"
#include "app/hud/HUDView.h"
#include "app/hud/MenuBarView.h"
#include "app/onboarding/OnboardingPages.h"
#include "app/onboarding/OnboardingView.h"
#include "app/settings/SettingsView.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/Theme.h"
#include "app/viewbase/ViewModelBridge.h"

namespace tovik::snapshots::forms {
namespace {

// A frame of fixed size with the view centred in it at the size it asks for (never larger than
// the frame).
class CentredFrame final : public QWidget {
 public:
  CentredFrame(std::unique_ptr<QWidget> view, QSize frame) : view_(view.release()) {
    view_->setParent(this);
    setFixedSize(frame);
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const QSize size = view_->sizeHint().boundedTo(this->size());
    view_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
  }

 private:
  QWidget* view_;
};

// The window background with a view at the top left, padded 32 to what it draws: its own room
// around a card (`bleed`) lies inside the padding. The view is as tall as it asks for its width;
// the background asks for that height with the padding.
class PaddedOnBackground final : public QWidget {
 public:
  static constexpr int kPadding = 32;

  PaddedOnBackground(std::unique_ptr<QWidget> view, QMargins bleed) : view_(view.release()), bleed_(bleed) {
    view_->setParent(this);
  }

  QSize sizeHint() const override {
    const QRect inside = insideOf(QRect(0, 0, width(), 0));
    return {width(), inside.top() + viewHeight(inside.width()) + kPadding - bleed_.bottom()};
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const QRect inside = insideOf(rect());
    view_->setGeometry(QRect(inside.topLeft(), QSize(inside.width(), std::min(viewHeight(inside.width()), inside.height()))));
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ui::Color::tovikBackground.resolve(this));
  }

 private:
  QRect insideOf(const QRect& area) const {
    return area.marginsRemoved(QMargins(kPadding, kPadding, kPadding, kPadding)).marginsAdded(bleed_);
  }
  int viewHeight(int width) const {
    return view_->hasHeightForWidth() ? view_->heightForWidth(width) : view_->sizeHint().height();
  }

  QWidget* view_;
  QMargins bleed_;
};

// The first-run window's fixed dark canvas under its view.
class OnboardingCanvas final : public QWidget {
 public:
  explicit OnboardingCanvas(QWidget* view) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ui::Site::canvas);
  }
};

}  // namespace

void feedDemoLevels(app::AppViewModel& vm) {
  for (float level : catalogue::demoLevels()) vm.audioLevel.set(level);
}

UndoCountdown pausedCountdown(const Clock& clock, double duration, double elapsed) {
  const Date now = clock.wallNow();
  UndoCountdown countdown(duration, now - std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(elapsed)));
  countdown.pause(now);
  return countdown;
}

std::shared_ptr<hud::HUDPresentation> shownPresentation() {
  auto presentation = std::make_shared<hud::HUDPresentation>();
  presentation->phase.set(hud::HUDPresentation::Phase::shown);
  return presentation;
}

settings::AboutServices aboutServices(const ShotContext& context) {
  settings::AboutServices about;
  about.updater = context.services.updater;
  about.telemetry = &context.services.telemetry;
  about.isQARun = true;
  about.modelHub = context.services.modelHub;
  return about;
}

Shot settingsPage(std::string name, settings::SettingsTab tab, int height, Step before, Step after) {
  Shot shot{std::move(name), QSize(780, height), std::move(before),
              [tab](CatalogueRun& run) -> std::unique_ptr<QWidget> {
                const ShotContext& c = run.context;
                c.selection.setTab(tab);
                return std::make_unique<settings::SettingsView>(
                    c.bridge, settings::SettingsEnvironment{c.executor, c.clock, aboutServices(c)}, tab, c.selection);
              },
              std::move(after)};
  // This build's pages run longer than the heights the shots were planned with (the general
  // page's rows, the statistics page's cards): a page is shown whole.
  shot.atLeast = true;
  return shot;
}

std::unique_ptr<QWidget> hud(CatalogueRun& run, QSize frame) {
  const ShotContext& c = run.context;
  auto view = std::make_unique<hud::HUDView>(c.model, *run.presentation, c.clock, c.executor);
  view->refreshNow();
  return std::make_unique<CentredFrame>(std::move(view), frame);
}

Shot menuPanel(std::string name, Step before, Step after) {
  return Shot{std::move(name), QSize(300, 0), std::move(before),
              [](CatalogueRun& run) -> std::unique_ptr<QWidget> {
                const ShotContext& c = run.context;
                return std::make_unique<hud::MenuBarView>(
                    c.model.shared_from_this(), c.bridge,
                    hud::MenuBarView::Environment{.executor = c.executor,
                                                  .clock = c.clock,
                                                  .modelHub = c.services.modelHub,
                                                  .updater = c.services.updater,
                                                  .showSettings = {},
                                                  .quit = {}});
              },
              std::move(after)};
}

Shot onboarding(std::string name, onboarding::OnboardingStep step, Step before, Step after) {
  return Shot{std::move(name), QSize(720, 600), std::move(before),
              [step](CatalogueRun& run) -> std::unique_ptr<QWidget> {
                const ShotContext& c = run.context;
                // The view keeps itself dark (as its window is), so a light run shows it as users see it.
                auto* view = new onboarding::OnboardingView(
                    c.bridge, onboarding::OnboardingEnvironment{c.executor, c.clock},
                    onboarding::programPages(c.services.modelHub, c.services.defaults), step, [] {});
                return std::make_unique<OnboardingCanvas>(view);
              },
              std::move(after)};
}

std::unique_ptr<QWidget> onBackground(std::unique_ptr<QWidget> view, QMargins bleed) {
  return std::make_unique<PaddedOnBackground>(std::move(view), bleed);
}

}  // namespace tovik::snapshots::forms
