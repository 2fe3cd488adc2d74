#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/AppViewModel.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/async/Observable.h"
#include "core/async/TaskScope.h"

namespace tovik::app {
class AppUpdater;
class ViewModelBridge;
}  // namespace tovik::app

namespace tovik::hud {

class CallToActionCard;
class LastDictationCard;
class MenuBarHeader;
class MenuRow;

// The menu-bar panel's content, 300 wide on tovikBackground: the status header; the last
// dictation with its copy button (or the hint while there is none), or without a model the call
// to download one; and five command rows (paste the last dictation, check for updates, report a
// problem, settings, quit). Every row and the download button close the panel first
// (closeMenuBarPanel); copy and "Повторить" leave it open. Ctrl+, and Ctrl+Q act like a click on
// their rows. It reads the application state through the bridge and the updater's flags, and
// calls the engine only through the model's backend.
class MenuBarView final : public QWidget {
  Q_OBJECT

 public:
  struct Environment {
    Executor& executor;  // the main executor
    Clock& clock;        // the copy confirmation's 1.4 s
    std::string modelHub;  // named by the download failures
    app::AppUpdater* updater = nullptr;  // none: the update row stays disabled
    std::function<void(std::optional<std::string> tab)> showSettings;
    std::function<void()> quit;  // the program's ordinary quit
  };

  enum Row { pasteLast, checkUpdates, reportProblem, settings, quit };
  static constexpr double kWidth = 300;
  static constexpr double kCopiedSeconds = 1.4;

  MenuBarView(std::shared_ptr<app::AppViewModel> model, app::ViewModelBridge& bridge, Environment environment,
              QWidget* parent = nullptr);
  ~MenuBarView() override;

  MenuRow* row(Row which) const { return rows_[which]; }
  MenuBarHeader* header() const { return header_; }
  // The middle's content, whichever shows (others null).
  LastDictationCard* lastDictationCard() const { return card_; }
  CallToActionCard* callToAction() const { return callToAction_; }
  QWidget* emptyHint() const { return hint_; }
  bool copied() const { return copied_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refreshHeader();
  void refreshMiddle();
  void refreshRows();
  void copyLastDictation();
  void setCopied(bool copied);
  void downloadFromCallToAction();
  void retryDownload();
  void runRow(Row which);
  static Task<void> resetCopiedAfter(MenuBarView* self);

  std::shared_ptr<app::AppViewModel> model_;
  Environment environment_;
  MenuBarHeader* header_;
  QWidget* middle_;
  LastDictationCard* card_ = nullptr;
  CallToActionCard* callToAction_ = nullptr;
  QWidget* hint_ = nullptr;
  std::string middleKey_;
  std::array<MenuRow*, 5> rows_{};
  bool copied_ = false;
  std::vector<Subscription> subscriptions_;
  // Last: its tasks use everything above.
  TaskScope scope_;
};

}  // namespace tovik::hud
