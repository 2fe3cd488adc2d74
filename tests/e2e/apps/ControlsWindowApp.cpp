// A window with one of each design-system control, for the accessibility tests: the switch,
// the picker and the two dropdowns come first in the Tab order (the switch has the focus), then
// buttons, a card of rows, indicators, the link, icons, the level bars and the thinking dots,
// then a strip of HUD nodes (the recording buttons, the undo button, the learned-word notice and
// the shimmer), each press of a HUD button writing "PRESSED <what>" to stdout; beside them the
// first-run illustrations (the practice scene on a demo application state).
// "READY" goes to stdout once the window is active with the switch focused.
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <string>

#include "app/backend/MockBackend.h"
#include "app/hud/HUDNodeHost.h"
#include "app/hud/HUDStyle.h"
#include "app/hud/LearnedWordNotice.h"
#include "app/hud/RecordingButton.h"
#include "app/hud/ShimmerBars.h"
#include "app/hud/ThinkingDots.h"
#include "app/hud/UndoButton.h"
#include "app/hud/WaveformView.h"
#include "app/model/AppViewModel.h"
#include "app/model/TelemetryService.h"
#include "app/onboarding/DoneArt.h"
#include "app/onboarding/ImproveArt.h"
#include "app/onboarding/ModelsArt.h"
#include "app/onboarding/PermissionsArt.h"
#include "app/onboarding/PracticeArt.h"
#include "app/onboarding/WelcomeArt.h"
#include "app/ui/AppIcon.h"
#include "app/ui/Appearance.h"
#include "app/ui/Badge.h"
#include "app/ui/Button.h"
#include "app/ui/Card.h"
#include "app/ui/Dropdown.h"
#include "app/ui/InkLink.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/ProgressRing.h"
#include "app/ui/SectionLabel.h"
#include "app/ui/SegmentedPicker.h"
#include "app/ui/SettingRow.h"
#include "app/ui/StatusDot.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Toggle.h"
#include "app/ui/TovikIcon.h"
#include "app/viewbase/ViewModelBridge.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/settings/MemoryDefaults.h"
#include "tests/e2e/apps/WindowAppLoop.h"

using namespace tovik;
using namespace tovik::ui;

namespace {

void pressed(const char* what) {
  std::printf("PRESSED %s\n", what);
  std::fflush(stdout);
}

// A paused countdown half way through: a still half bar.
UndoCountdown halfDrained(Clock& clock) {
  UndoCountdown countdown(4, clock.wallNow());
  countdown.pausedRemaining = 2;
  countdown.deadline.reset();
  return countdown;
}

// HUD nodes in a row on the pill's grey, as the pill holds them.
class HUDStrip final : public hud::HUDNodeHost {
 public:
  HUDStrip(Clock& clock, Executor& executor)
      : hud::HUDNodeHost(clock, executor),
        cancel_(hud::RecordingButton::Kind::cancel, [] { pressed("cancel"); }),
        done_(hud::RecordingButton::Kind::done, [] { pressed("done"); }),
        undo_(hud::HUDMetrics::large, "Вернуть", TovikIconName::paste, std::nullopt, halfDrained(clock),
              [] { pressed("undo"); }),
        notice_(app::LearnedWord{CorrectionCandidate("кубер", "Kubernetes", false),
                                 VocabularyLearnChange::createdEntry(Uuid::random())},
                std::nullopt, hud::HUDMetrics::large, true, [] { pressed("notice"); }),
        shimmer_(9) {
    setNodes({&cancel_, &done_, &undo_, &notice_, &shimmer_});
    double x = 6;
    for (hud::HUDNode* node : nodes()) {
      const QSizeF size = node->sizeHint();
      node->setGeometry(QRectF(x, 20 - size.height() / 2, size.width(), size.height()));
      x += size.width() + 10;
    }
    setFixedSize(static_cast<int>(x), 40);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      QPainter painter(this);
      painter.fillRect(rect(), hud::hudBackground());
    }
    hud::HUDNodeHost::paintEvent(event);
  }

 private:
  hud::RecordingButton cancel_, done_;
  hud::UndoButton undo_;
  hud::LearnedWordNotice notice_;
  hud::ShimmerBars shimmer_;
};

// The first-run window's background.
class SiteCanvas final : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Site::canvas); }
};

// The first-run illustrations, each at its own size: the tiles with a granted microphone and
// accessibility asked for, the ring downloading, the statistics card, the done list.
QWidget* illustrations(app::ViewModelBridge& bridge) {
  auto* grid = new SiteCanvas;
  auto* layout = new QGridLayout(grid);
  layout->addWidget(new onboarding::WelcomeArt, 0, 0, 1, 2);
  layout->addWidget(new onboarding::PracticeArt(bridge), 0, 2);
  auto* permissions = new onboarding::PermissionsArt;
  permissions->setPermissions({app::PermissionStatus::granted, app::PermissionStatus::denied, app::PermissionStatus::denied});
  permissions->setCurrent(app::PermissionKind::accessibility);
  layout->addWidget(permissions, 1, 0);
  layout->addWidget(new onboarding::ModelsArt(onboarding::ModelsArt::Phase::downloading(0.4), 148), 1, 1);
  layout->addWidget(new onboarding::ImproveArt(std::nullopt, {0.45, 0.7, 0.55, 0.9, 0.6, 0.35, 0.75}), 1, 2);
  layout->addWidget(new onboarding::DoneArt, 2, 0, 1, 3);
  return grid;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  e2e::WindowAppLoop loop(app);
  EventLoopExecutor& executor = loop.executor();

  // A demo application state for the practice scene: the demo backend, settings in memory,
  // statistics in a folder of this run that never reach the network.
  e2e::DemoViewModel demo(executor, [](std::shared_ptr<app::MockBackend> mock) { return mock; });
  const std::shared_ptr<app::AppViewModel>& viewModel = demo.model();
  app::ViewModelBridge bridge(viewModel);

  QWidget window;
  window.setWindowTitle("Tovik controls");
  auto* sides = new QHBoxLayout(&window);
  auto* column = new QVBoxLayout;
  sides->addLayout(column);

  auto* toggle = new Toggle("Звуки диктовки", true);
  toggle->setLabelHidden(true);
  column->addWidget(toggle);
  column->addWidget(new SegmentedPicker<std::string>(
      "toggle", {{"hold", "Удерживать"}, {"toggle", "Нажать"}, {"both", "Оба"}}));
  column->addWidget(new TovikDropdown<std::string>("ru", {{"en", "English"}, {"ru", "Русский"}}));
  column->addWidget(new TovikMultiDropdown<std::string>(
      {"de", "ru", "en"}, {{"ru", "Русский"}, {"en", "English"}, {"de", "Deutsch"}}));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(new Button("Сохранить", ButtonStyle::accent()));
  buttons->addWidget(new Button("Отмена", ButtonStyle::soft(Color::tovikText)));
  buttons->addWidget(new Button("Подробнее", ButtonStyle::ghost(Color::tovikText)));
  auto* iconButton = new Button("", ButtonStyle::icon(Color::tovikTextSecondary));
  iconButton->setAccessibleName("Добавить");
  buttons->addWidget(iconButton);
  buttons->addWidget(new SiteButton("Далее", SiteButtonStyle::primary));
  column->addLayout(buttons);

  column->addWidget(new SectionLabel("Общие", QString("подробности")));
  auto* card = new Card(0);
  auto* rows = new QWidget;
  auto* rowsLayout = new QVBoxLayout(rows);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  rowsLayout->addWidget(new SettingRow("Язык", QString("Язык интерфейса"), new Badge("Новое", Color::tovikSuccess)));
  rowsLayout->addWidget(new RowDivider);
  rowsLayout->addWidget(new SettingRow("Модель", std::nullopt, new StatusDot(Color::tovikSuccess, false, 8)));
  card->setContent(rows);
  column->addWidget(card);

  auto* indicators = new QHBoxLayout;
  indicators->addWidget(new StatusDot(Color::tovikRecording, true, 8));
  indicators->addWidget(new ProgressRing(0.4, 20, 3));
  indicators->addWidget(new InkLink("Сайт", QUrl("https://example.invalid/")));
  auto* icon = new TovikIcon(TovikIconName::mic, 16);
  icon->setObjectName("icon");
  indicators->addWidget(icon);
  indicators->addWidget(new AppIconView(AppIcon::symbol("gearshape"), 15, 12));
  indicators->addWidget(new IconTile(AppIcon::line(TovikIconName::mic), Color::tovikSuccess, Color::tovikSuccessSoft, 32));
  hud::WaveformMetrics bars;
  bars.barCount = 24;
  auto* waveform = new hud::WaveformView(bars, QColor(0x14, 0x14, 0x13));
  waveform->setLevels({0.2f, 0.6f, 0.9f, 0.4f});
  indicators->addWidget(waveform);
  indicators->addWidget(new hud::ThinkingDots(QColor(0x14, 0x14, 0x13)));
  column->addLayout(indicators);
  column->addWidget(new HUDStrip(Clock::system(), executor));
  column->addStretch();
  sides->addWidget(illustrations(bridge));

  window.show();
  window.activateWindow();
  // Ready once the window system has made the window active and the switch took the focus.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!window.isActiveWindow()) {
      window.activateWindow();
      return;
    }
    if (QApplication::focusWidget() != toggle) {
      toggle->setFocus(Qt::TabFocusReason);
      return;
    }
    poll.stop();
    std::fputs("READY\n", stdout);
    std::fflush(stdout);
  });
  poll.start(20);
  return app.exec();
}
