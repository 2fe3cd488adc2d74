/*
 * Shows the updater's prompt in a window and carries the user's answer back. UpdatePresenter owns
 * one window and reuses it: a prompt is laid out by present and shown, an empty prompt hides it.
 * The window knows nothing of the updater and reports through its Actions, which the presenter
 * binds to dismiss, attend and the opening of the download page.
 */
#include "app/desktop/UpdateWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/model/AppLog.h"
#include "app/ui/Button.h"
#include "app/ui/TextLabel.h"
#include "core/error/ErrorCode.h"

namespace tovik::app {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

UpdateWindow::UpdateWindow(std::string currentVersion, Actions actions, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      currentVersion_(std::move(currentVersion)),
      actions_(std::move(actions)),
      headline_(new ui::TextLabel(QString(), ui::Font::tovikHeadline, ui::Color::tovikText, this)),
      body_(new ui::TextLabel(QString(), ui::Font::tovikBody, ui::Color::tovikTextSecondary, this)),
      download_(new ui::Button(QString(), ui::ButtonStyle::accent(), this)),
      close_(new ui::Button(QString(), ui::ButtonStyle::soft(ui::Color::tovikText), this)) {
  setObjectName(QStringLiteral("UpdateWindow"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 22, 24, 20);
  column->setSpacing(6);
  column->addWidget(headline_);
  column->addWidget(body_);
  column->addSpacing(14);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  buttons->addWidget(close_);
  buttons->addWidget(download_);
  column->addLayout(buttons);
  // The main action comes first for the keyboard, as it is the default.
  setTabOrder(download_, close_);
  connect(download_, &QAbstractButton::clicked, this, [this] {
    if (actions_.download) actions_.download();
  });
  connect(close_, &QAbstractButton::clicked, this, [this] {
    if (actions_.close) actions_.close();
  });
  setFixedWidth(fixedWidth);
  // An empty prompt gives the window its texts and height before the first real one arrives.
  present(UpdatePrompt{});
}

UpdateWindow::~UpdateWindow() = default;

void UpdateWindow::present(const UpdatePrompt& prompt) {
  text_ = updateWindowText(prompt, currentVersion_);
  setWindowTitle(qt(text_.title));
  headline_->setText(qt(text_.headline));
  body_->setText(qt(text_.body));
  // Without a download title the button is hidden and its text emptied, and the focus goes to the
  // close button instead.
  download_->setVisible(text_.downloadTitle.has_value());
  download_->setText(qt(text_.downloadTitle.value_or(std::string())));
  close_->setText(qt(text_.closeTitle));
  // Tab reaches every shown button; the first one holds the focus.
  (text_.downloadTitle ? download_ : close_)->setFocus(Qt::OtherFocusReason);
  // The new texts may need another height, so the layout is brought up to date before it is
  // measured at the fixed width.
  layout()->activate();
  setFixedHeight(layout()->totalHeightForWidth(fixedWidth));
}

void UpdateWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ui::Color::tovikBackground.resolve(this));
}

void UpdateWindow::closeEvent(QCloseEvent* event) {
  // Accepting only hides the window, as it is not set to delete itself on close, so the presenter
  // can show it again.
  event->accept();
  if (!closingByUs_ && actions_.close) actions_.close();
}

void UpdateWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Qt sends ActivationChange on losing activation as well as on gaining it; isActiveWindow lets
  // only the gain through.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && actions_.attend) actions_.attend();
}

UpdatePresenter::UpdatePresenter(AppUpdater& updater, OpenLink openLink, std::string currentVersion)
    : updater_(updater), openLink_(std::move(openLink)) {
  UpdateWindow::Actions actions;
  actions.download = [this] {
    const std::optional<UpdatePrompt>& prompt = updater_.prompt();
    if (prompt && prompt->kind == UpdatePrompt::Kind::updateFound && openLink_) {
      // A failure to open the page is logged and goes no further, so the prompt is dismissed
      // either way. The page is read from the updater's prompt, hence before dismiss.
      try {
        openLink_(prompt->update.downloadPage);
      } catch (const std::exception& error) {
        writeLog(nullptr, TovikLog::Level::error, "Update page not opened: " + ErrorCode::code(error));
      }
    }
    updater_.dismiss();
  };
  actions.close = [this] { updater_.dismiss(); };
  actions.attend = [this] { updater_.attend(); };
  window_ = std::make_unique<UpdateWindow>(std::move(currentVersion), std::move(actions));
  // The window must exist by now, since show dereferences it. The call after this one picks up a
  // prompt that was already standing.
  subscription_ = updater_.observePrompt([this](const std::optional<UpdatePrompt>& prompt) { show(prompt); });
  show(updater_.prompt());
}

UpdatePresenter::~UpdatePresenter() {
  // Cancelled first, so no prompt reaches show during teardown; the flag then keeps a late close
  // event from calling dismiss.
  subscription_.cancel();
  window_->closingByUs_ = true;
}

void UpdatePresenter::show(const std::optional<UpdatePrompt>& prompt) {
  UpdateWindow& window = *window_;
  if (!prompt) {
    // Raised only around hide, so that a close event in between is not taken for the user's
    // answer, while later ones are.
    window.closingByUs_ = true;
    window.hide();
    window.closingByUs_ = false;
    return;
  }
  window.present(*prompt);
  // A release nobody asked for waits beside the user's work; an answer to a check comes forward.
  window.setAttribute(Qt::WA_ShowWithoutActivating, !prompt->userInitiated);
  window.show();
  window.raise();
  if (prompt->userInitiated) window.activateWindow();
}

}  // namespace tovik::app
