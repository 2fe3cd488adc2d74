// A window with one of each design-system control, for the accessibility tests: the switch,
// the picker and the two dropdowns come first in the Tab order (the switch has the focus), then
// buttons, a card of rows, indicators, the link, icons, the level bars and the thinking dots.
// "READY" goes to stdout once the window is active with the switch focused.
#include <QApplication>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <string>

#include "app/hud/ThinkingDots.h"
#include "app/hud/WaveformView.h"
#include "app/ui/AppIcon.h"
#include "app/ui/Appearance.h"
#include "app/ui/Components.h"
#include "app/ui/Dropdown.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/SegmentedPicker.h"
#include "app/ui/Toggle.h"
#include "app/ui/TovikIcon.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"

using namespace tovik;
using namespace tovik::ui;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  EventLoopExecutor executor(
      [&] { QMetaObject::invokeMethod(&app, [&] { executor.runBatch(); }, Qt::QueuedConnection); });
  MotionDriver driver(Clock::system(), executor);
  MotionDriver::Installation installation(driver);
  AppearanceState::shared().installPalette();

  QWidget window;
  window.setWindowTitle("Tovik controls");
  auto* column = new QVBoxLayout(&window);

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
