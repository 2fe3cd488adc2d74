/*
 * Lets the user change one vocabulary term in a modal dialog that works on its own copy of the
 * row. The constructor fills two fields from that copy and wires the controls. Each change of the
 * written form decides anew whether Save is enabled, and that state is the gate which both the
 * Save click and Return pass. Saving writes the fields back into the copy, hands it to the
 * callback and then closes the dialog.
 */
#include "app/settings/VocabularyEditorSheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

#include "app/settings/SettingsText.h"
#include "app/settings/TovikTextField.h"
#include "app/settings/VocabularyInput.h"
#include "app/ui/Button.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

namespace tovik::settings {
namespace {

// A caption over a field, 6 apart.
QWidget* group(const QString& label, QWidget* field) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addWidget(new ui::TextLabel(label, ui::Font::tovikCaption, ui::Color::tovikTextSecondary));
  layout->addWidget(field);
  return box;
}

}  // namespace

VocabularyEditorSheet::VocabularyEditorSheet(app::VocabularyRow row,
                                             std::function<void(const app::VocabularyRow&)> onSave, QWidget* parent)
    : QDialog(parent), row_(std::move(row)), onSave_(std::move(onSave)) {
  setObjectName(QStringLiteral("vocabularyEditor"));
  setWindowModality(Qt::WindowModal);
  setWindowTitle(qtr("Изменить термин"));
  setFixedWidth(kWidth);

  written_ = new TovikTextField(QStringLiteral("Kubernetes"), QString::fromStdString(row_.canonical));
  written_->lineEdit()->setAccessibleName(qtr("Как писать"));
  spoken_ = new TovikTextField(qtr("кубернетис, кубер"), VocabularyInput::joinedSpokenForms(row_.spokenForms));
  spoken_->lineEdit()->setAccessibleName(qtr("Как звучит (через запятую)"));
  cancel_ = new ui::Button(qtr("Отмена"), ui::ButtonStyle::ghost(ui::Color::tovikTextSecondary));
  save_ = new ui::Button(qtr("Сохранить"), ui::ButtonStyle::accent(false));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(18);
  // Ties the dialog's size to its content, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(new ui::TextLabel(qtr("Изменить термин"), ui::Font::tovikHeadline, ui::Color::tovikText));
  layout->addWidget(group(qtr("Как писать"), written_));
  layout->addWidget(group(qtr("Как звучит (через запятую)"), spoken_));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  layout->addLayout(buttons);
  for (QWidget* field : {static_cast<QWidget*>(written_), static_cast<QWidget*>(spoken_)}) {
    // 400 - 48 = 352, as the layout's left and right margins take 24 each. The content sets the
    // dialog's size, so this width is what brings it to kWidth.
    field->setFixedWidth(kWidth - 48);
  }

  connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
  connect(save_, &QAbstractButton::clicked, this, &VocabularyEditorSheet::save);
  connect(written_->lineEdit(), &QLineEdit::textChanged, this, &VocabularyEditorSheet::followWrittenForm);
  // textChanged reports later edits only, so the first state of Save is set by hand.
  followWrittenForm();
}

void VocabularyEditorSheet::followWrittenForm() {
  save_->setEnabled(VocabularyInput::acceptsWrittenForm(written_->text()));
}

void VocabularyEditorSheet::save() {
  // Return calls this directly and not through the button, so the disabled state has to be tested
  // here.
  if (!save_->isEnabled()) return;
  // Only the two edited members are replaced; the id stays, so the receiver can tell which term is
  // meant.
  row_.canonical = written_->text().toStdString();
  row_.spokenForms = VocabularyInput::spokenForms(spoken_->text());
  if (onSave_) onSave_(row_);
  accept();
}

void VocabularyEditorSheet::keyPressEvent(QKeyEvent* event) {
  // Enter on the numeric keypad carries KeypadModifier, which is masked out so that it saves like
  // Return. With Shift or Ctrl held the key goes on to QDialog.
  if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    save();  // the default action; does nothing while Save is disabled
    return;
  }
  QDialog::keyPressEvent(event);  // Escape rejects
}

void VocabularyEditorSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ui::Color::tovikBackground.resolve(this));
}

}  // namespace tovik::settings
