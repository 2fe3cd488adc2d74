/*
 * Asks one question and runs the caller's action only when the confirming button is clicked. ask()
 * builds the dialog, opens it without blocking and returns it, so the answer arrives later through
 * the button connections made in the constructor. The dialog deletes itself on closing, so a
 * caller must not keep the returned pointer past that.
 */
#include "app/viewbase/ConfirmationDialog.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

#include "app/model/Localization.h"
#include "app/ui/Button.h"
#include "app/ui/TextLabel.h"

namespace tovik::settings {

ConfirmationDialog::ConfirmationDialog(const QString& title, const QString& message, const QString& confirmTitle,
                                       std::function<void()> confirm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      message_(new ui::TextLabel(message, ui::Font::tovikBody, ui::Color::tovikTextSecondary)),
      cancel_(new ui::Button(QString::fromStdString(app::tr("Отмена")), ui::ButtonStyle::ghost(ui::Color::tovikTextSecondary))),
      confirm_(new ui::Button(confirmTitle, ui::ButtonStyle::soft(ui::Color::tovikDanger))) {
  setWindowTitle(title);
  setWindowModality(Qt::WindowModal);
  setAttribute(Qt::WA_DeleteOnClose);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 22, 24, 20);
  column->setSpacing(6);
  column->addWidget(new ui::TextLabel(title, ui::Font::tovikHeadline, ui::Color::tovikText));
  column->addWidget(message_);
  column->addSpacing(14);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(confirm_);
  column->addLayout(buttons);
  connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
  connect(confirm_, &QAbstractButton::clicked, this, [this, confirm = std::move(confirm)] {
    // Closed first: what the action does may replace the widget that asked.
    accept();
    // An empty std::function would throw when called, so a dialog without an action just closes.
    if (confirm) confirm();
  });
  setFixedWidth(kWidth);
  // The height of wrapped text depends on the width, so the width is fixed first and the layout is
  // then asked for the height it needs at exactly that width.
  column->activate();
  setFixedHeight(column->totalHeightForWidth(kWidth));
}

ConfirmationDialog* ConfirmationDialog::ask(const QString& title, const QString& message, const QString& confirmTitle,
                                            std::function<void()> confirm, QWidget* parent) {
  auto* dialog = new ConfirmationDialog(title, message, confirmTitle, std::move(confirm), parent ? parent->window() : nullptr);
  dialog->open();
  // Focus starts on the cancelling button, so a key that presses the focused button does not
  // delete anything.
  dialog->cancel_->setFocus(Qt::OtherFocusReason);
  return dialog;
}

void ConfirmationDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ui::Color::tovikBackground.resolve(this));
}

}  // namespace tovik::settings
