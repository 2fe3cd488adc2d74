#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/periphery/AppUpdater.h"
#include "app/periphery/UpdateTexts.h"

namespace tovik::ui {
class Button;
class TextLabel;
}  // namespace tovik::ui

namespace tovik::app {

// The small window of the update checker: a headline, a sentence with the versions, and the
// buttons «Открыть страницу загрузки» (only for a found release; the default) and «Закрыть».
// It only shows what it is given and reports the user's actions.
class UpdateWindow final : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> download;
    std::function<void()> close;   // «Закрыть» or the window's own close
    std::function<void()> attend;  // the window became active: the user looks at it
  };

  static constexpr int fixedWidth = 400;

  UpdateWindow(std::string currentVersion, Actions actions, QWidget* parent = nullptr);
  ~UpdateWindow() override;

  void present(const UpdatePrompt& prompt);
  const UpdateWindowText& text() const { return text_; }
  ui::Button* downloadButton() const { return download_; }
  ui::Button* closeButton() const { return close_; }
  ui::TextLabel* headline() const { return headline_; }
  ui::TextLabel* body() const { return body_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  std::string currentVersion_;
  Actions actions_;
  UpdateWindowText text_;
  ui::TextLabel* headline_;
  ui::TextLabel* body_;
  ui::Button* download_;
  ui::Button* close_;
  bool closingByUs_ = false;
  friend class UpdatePresenter;
};

// Shows the updater's prompts in one window: a found release the user did not ask for appears
// without taking the focus, the answer to the user's own check comes to the front. Downloading
// opens the page (through `openLink`) and closes the window; closing it ends the prompt.
class UpdatePresenter {
 public:
  using OpenLink = std::function<void(const std::string& url)>;

  UpdatePresenter(AppUpdater& updater, OpenLink openLink, std::string currentVersion);
  ~UpdatePresenter();
  UpdatePresenter(const UpdatePresenter&) = delete;
  UpdatePresenter& operator=(const UpdatePresenter&) = delete;

  UpdateWindow& window() { return *window_; }

 private:
  void show(const std::optional<UpdatePrompt>& prompt);

  AppUpdater& updater_;
  OpenLink openLink_;
  std::unique_ptr<UpdateWindow> window_;
  Subscription subscription_;
};

}  // namespace tovik::app
