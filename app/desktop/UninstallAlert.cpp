/*
 * Shows a modal alert whose buttons end the dialog with a Choice value, which ask turns into a
 * bool. The reveal button exists only when the content carries a title for it.
 */
#include "app/desktop/UninstallAlert.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/Button.h"
#include "app/ui/TextLabel.h"

namespace tovik::app {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

UninstallAlert::UninstallAlert(const UninstallAlertContent& content, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      message_(new ui::TextLabel(qt(content.message), ui::Font::tovikHeadline, ui::Color::tovikText, this)),
      informative_(new ui::TextLabel(qt(content.informativeText), ui::Font::tovikBody, ui::Color::tovikTextSecondary, this)),
      done_(new ui::Button(qt(content.doneTitle), ui::ButtonStyle::accent(), this)) {
  setObjectName(QStringLiteral("UninstallAlert"));
  setWindowTitle(qt(content.message));
  setModal(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 22, 24, 20);
  column->setSpacing(6);
  column->addWidget(message_);
  column->addWidget(informative_);
  column->addSpacing(14);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  if (content.revealTitle) {
    reveal_ = new ui::Button(qt(*content.revealTitle), ui::ButtonStyle::soft(ui::Color::tovikText), this);
    buttons->addWidget(reveal_);
    connect(reveal_, &QAbstractButton::clicked, this, [this] { done(revealChosen); });
  }
  buttons->addWidget(done_);
  column->addLayout(buttons);
  connect(done_, &QAbstractButton::clicked, this, [this] { done(doneChosen); });
  // «Готово» first for the keyboard, as it is the default.
  if (reveal_) setTabOrder(done_, reveal_);
  done_->setFocus(Qt::OtherFocusReason);
  setFixedWidth(fixedWidth);
  // The layout must be computed before its height is asked for. At a width of 420 the side margins
  // of 24 leave 372 for the texts, and the height follows from that.
  column->activate();
  setFixedHeight(column->totalHeightForWidth(fixedWidth));
}

bool UninstallAlert::ask(const UninstallAlertContent& content) {
  UninstallAlert alert(content);
  // Shown before exec so that raise and activateWindow act on a visible window.
  alert.show();
  alert.raise();
  alert.activateWindow();
  // Escape or the title bar's close button rejects the dialog with 0, the same value as
  // doneChosen, so only the reveal button gives true.
  return alert.exec() == revealChosen;
}

void UninstallAlert::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ui::Color::tovikBackground.resolve(this));
}

}  // namespace tovik::app
