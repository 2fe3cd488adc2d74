/*
 * Makes the three windows on demand, shows them and answers the model's requests to open two of
 * them. Each show method makes its window if needed, fills it with a widget from the given
 * contents and ends in bringToFront(). The windows have no parent: the controller deletes them,
 * and closing one merely hides it, which is what lets settings and first run come back with their
 * state. The settings window also carries an event filter that writes its position to the
 * defaults, from where the next run reads it.
 */
#include "app/shell/WindowsController.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "app/model/Localization.h"
#include "app/ui/Appearance.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/Theme.h"
#include "core/support/TovikLog.h"

namespace tovik::app {
namespace {

constexpr const char* windowObjectName = "TovikWindow";

// Our windows are plain widgets, which assistive technology would take for a filler: they are
// announced as windows (frames), with their titles.
QAccessibleInterface* windowAccessible(const QString& className, QObject* object) {
  // ShellWindow declares no meta-object of its own, so it is reported here as a plain QWidget and
  // the object name tells it apart. A null result lets Qt try its other factories.
  if (className != QLatin1String("QWidget") || !object || object->objectName() != QLatin1String(windowObjectName)) {
    return nullptr;
  }
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

// A top-level window of ours: fixed size, painted background (a theme token, or a fixed colour
// for the always-dark first run), the contents filling it. Closing only hides it.
class ShellWindow final : public QWidget {
 public:
  explicit ShellWindow(std::optional<QColor> fixedBackground) : fixedBackground_(fixedBackground) {
    // The static local installs the factory once per process, when the first window is made.
    static const bool installed = [] {
      QAccessible::installFactory(windowAccessible);
      return true;
    }();
    (void)installed;
    setObjectName(windowObjectName);
    setAttribute(Qt::WA_DeleteOnClose, false);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), fixedBackground_ ? *fixedBackground_ : ui::Color::tovikBackground.resolve(this));
  }

 private:
  std::optional<QColor> fixedBackground_;
};

// Keeps the settings window's position in the defaults whenever it moves or hides, and puts it
// back when the window is made in a later run.
class FrameKeeper final : public QObject {
 public:
  FrameKeeper(QWidget* window, Defaults& defaults) : QObject(window), window_(window), defaults_(defaults) {
    // The keeper is the window's child, so it goes with the window and nobody has to hold a
    // pointer to it.
    window->installEventFilter(this);
  }

  static std::optional<QPoint> stored(Defaults& defaults) {
    const std::optional<Defaults::Json> value = defaults.value(WindowsController::settingsFrameKey);
    if (!value || !value->is_object()) return std::nullopt;
    const auto x = value->find("x");
    const auto y = value->find("y");
    // Anything but two integers counts as nothing stored: {"x": 40, "y": 60} gives the point (40,
    // 60), while an x of 40.5 or a missing y leaves the window centred.
    if (x == value->end() || y == value->end() || !x->is_number_integer() || !y->is_number_integer()) return std::nullopt;
    return QPoint(x->get<int>(), y->get<int>());
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Moves of a hidden window are not the user's and are not kept; closing records the last
    // position.
    if (watched == window_ && ((event->type() == QEvent::Move && window_->isVisible()) || event->type() == QEvent::Close)) {
      // For a top-level window pos() includes the window frame, as move() does, so a position read
      // here can be handed back unchanged.
      const QPoint at = window_->pos();
      const Defaults::Json frame = {{"x", at.x()}, {"y", at.y()}};
      // Closing a window that has not moved since the last write finds the same value and writes
      // nothing.
      if (defaults_.value(WindowsController::settingsFrameKey) != frame) {
        defaults_.set(WindowsController::settingsFrameKey, frame);
      }
    }
    // The filter only observes: the window must still receive its move and close events.
    return false;
  }

 private:
  QWidget* window_;
  Defaults& defaults_;
};

}  // namespace

WindowsController::WindowsController(Environment environment) : environment_(std::move(environment)) {
  AppViewModel& model = *environment_.model;
  // Both callbacks capture this, and the model is shared and may outlive the controller, so the
  // destructor has to clear them.
  model.bringOnboardingToFront = [this] { showOnboarding(); };
  model.openProblemReport = [this](ProblemReportOrigin origin) { showProblemReport(origin); };
}

WindowsController::~WindowsController() {
  environment_.model->bringOnboardingToFront = nullptr;
  environment_.model->openProblemReport = nullptr;
  // Deleting a window takes its contents and filters along; a window never made is a null pointer
  // here, which delete accepts.
  delete settings_.data();
  delete onboarding_.data();
  delete report_.data();
}

void WindowsController::showSettings(std::optional<std::string> tab) {
  if (!settings_) {
    settings_ = makeWindow(QSize(780, 640), QString::fromStdString(tr("Настройки Tovik")),
                           environment_.contents.settings(tab.value_or(defaultSettingsTab)));
    // A stored position replaces the centring done by makeWindow(). It is applied before the
    // keeper is installed, so restoring is not itself recorded.
    if (const std::optional<QPoint> at = FrameKeeper::stored(environment_.defaults)) settings_->move(*at);
    new FrameKeeper(settings_, environment_.defaults);
  } else if (tab) {
    // Whatever the user chose in the window since, the caller asks for this page.
    environment_.contents.selectSettingsTab(*tab);
  }
  bringToFront(settings_);
  TovikLog::shared().info("Window shown: settings");
}

void WindowsController::showOnboarding() {
  if (!onboarding_) {
    const std::optional<int> stored = environment_.model->takeOnboardingResumeStep();
    // A step out of range starts from the beginning and is not clamped to the nearest: both 7 and
    // -1 give 0.
    const int step = stored && *stored >= 0 && *stored <= 6 ? *stored : 0;
    QWidget* root = environment_.contents.onboarding(step, [this] { finishOnboarding(); });
    // makeWindow() is not used because this window needs a fixed background and the dark
    // appearance, whatever the theme.
    auto* window = new ShellWindow(ui::Site::canvas);
    window->setWindowTitle(QString::fromStdString(tr("Добро пожаловать в Tovik")));
    window->setFixedSize(720, 600);
    ui::setAppearanceOverride(window, ui::Appearance::dark);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    onboarding_ = window;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      window->move(screen->availableGeometry().center() - window->rect().center());
    }
  }
  bringToFront(onboarding_);
  TovikLog::shared().info("Window shown: first run");
}

void WindowsController::finishOnboarding() {
  AppViewModel& model = *environment_.model;
  model.hasCompletedOnboarding.set(true);
  // The completed flag is set first, and the backend, which may be absent, is then handed the
  // current settings. The window is closed last and kept, so a later showOnboarding() shows the
  // same contents.
  if (TovikBackend* backend = model.backend()) backend->settingsDidChange(model.settings.get());
  if (onboarding_) onboarding_->close();
}

void WindowsController::showProblemReport(ProblemReportOrigin origin) {
  // Qt counts a minimised window as visible, so a minimised report is restored rather than
  // replaced.
  if (report_ && report_->isVisible()) {
    bringToFront(report_);
    return;
  }
  QWidget* root = environment_.contents.problemReport(origin);
  // Only a closed report, or none, gets this far; the old window and what was typed in it go
  // before the new one takes its place.
  delete report_.data();
  report_ = makeWindow(QSize(660, 720), QString::fromStdString(tr("Сообщить о проблеме")), root);
  bringToFront(report_);
}

bool WindowsController::hasVisibleWindows() const {
  for (const QWidget* window : {settings_.data(), onboarding_.data(), report_.data()}) {
    if (window && (window->isVisible() || window->isMinimized())) return true;
  }
  return false;
}

QWidget* WindowsController::makeWindow(QSize size, const QString& title, QWidget* root) {
  auto* window = new ShellWindow(std::nullopt);
  window->setWindowTitle(title);
  window->setFixedSize(size);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  // With no margins and a minimum equal to the window's fixed size, the contents fill the window
  // exactly. The layout makes root a child of the window, which then owns it.
  root->setMinimumSize(size);
  layout->addWidget(root);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // On an available area of 1920 × 1080 at the origin, a 780 × 640 window goes to (959 - 389,
    // 539 - 319) = (570, 220).
    window->move(screen->availableGeometry().center() - window->rect().center());
  }
  return window;
}

void WindowsController::bringToFront(QWidget* window) {
  // show() alone would leave a minimised window minimised. Only that one bit is cleared, so other
  // window states survive.
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  // Activation has no effect on a hidden window, so it must come after show().
  window->activateWindow();
}

}  // namespace tovik::app
