#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <string>

#include "app/model/ViewRows.h"
#include "app/onboarding/OnboardingPage.h"
#include "core/async/Task.h"
#include "core/async/TaskScope.h"

namespace tovik::ui {
class CrossFadeSlot;
}

namespace tovik::onboarding {

class PermissionsArt;
class StepLayout;

// The permissions page: the two permissions dictation needs (microphone, accessibility) as the
// scene's tiles, and under the title what to do now. "Разрешить" (Return) starts the guided
// flow, in which the application state asks for each permission in turn; on this desktop the
// microphone is granted when the sound server answers and accessibility when the AT-SPI switch
// is on, which the request turns on itself, so a working desktop goes straight to "Всё готово".
// Where the request cannot help (no sound server, the switch refused) the page says what to fix
// and waits: the backend's poll moves it on once it is fixed. There is no system pane to open.
//
// What it shows under the title cross-fades into what comes next over 0.25 s (ease-in-out), as
// the tiles change. Each time the page shows it refreshes the permissions; when it goes it ends
// the guided flow.
// Whenever "all granted and the dictation key active" turns true while the page lives (never for
// the state it found at show), a task of the page waits 0.9 s on the clock, checks again and
// moves the window on. When the key's monitor needs a restart to take the grants (its flag rising
// while all is granted) the page relaunches the program to resume at the key page; never in a
// shot.
class PermissionsStep final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kArtHeight = 292, kAdvanceDelay = 0.9, kAllowSpacing = 12, kChange = 0.25;

  // What the page shows under its subtitle, as a function of the state.
  struct Content {
    enum class Kind {
      restarting,    // all granted, the key not working yet: the restart note
      ready,         // all granted and the key working: "Всё готово"
      instructions,  // the guided flow waits for the user to fix `current` on the desktop
      allow,         // the "Разрешить" button and the current kind's detail (if any)
    };
    Kind kind = Kind::allow;
    std::optional<app::PermissionKind> current;
    std::string text;  // the note, or the detail under the button (empty: none)

    bool operator==(const Content&) const = default;
  };
  static Content content(const app::PermissionsState& permissions, bool guidedFlow, bool hotkeyActive,
                         bool hotkeyNeedsRestart);

  explicit PermissionsStep(const PageContext& context, QWidget* parent = nullptr);
  ~PermissionsStep() override;

  const Content& shownContent() const { return shown_; }
  PermissionsArt* art() const { return art_; }
  StepLayout* layout() const { return layout_; }
  ui::CrossFadeSlot* contentSlot() const { return action_; }
  // The "Разрешить" button while it is shown.
  QWidget* allowButton() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  bool ready() const;
  void follow();
  void followRestart();
  void rebuild();
  void allow();
  static Task<void> advanceAfterPause(PermissionsStep* page);

  app::ViewModelBridge& bridge_;
  OnboardingEnvironment environment_;
  std::function<void()> onDone_;
  PermissionsArt* art_;
  ui::CrossFadeSlot* action_;
  StepLayout* layout_;
  Content shown_;
  bool built_ = false;
  bool wasReady_ = false;
  bool neededRestart_ = false;
  TaskScope scope_;
};

}  // namespace tovik::onboarding
