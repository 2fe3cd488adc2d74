/*
 * Builds the vocabulary page: a form that adds terms, a switch for learning from corrections, and
 * the list of terms, which trades places with an empty-state card. User actions go to the view
 * model, and the bridge's change signals then run the follow methods, which bring the widgets in
 * line with the model. rows_ mirrors the views held by the row list and is refilled after each
 * update that has terms to show. Editing runs through one sheet at a time, whose save callback
 * leads back into this page.
 */
#include "app/settings/VocabularySettingsView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "app/model/AppViewModel.h"
#include "app/settings/EmptyStateContent.h"
#include "app/settings/PageHeader.h"
#include "app/settings/PageUpdates.h"
#include "app/settings/RowList.h"
#include "app/settings/SettingsText.h"
#include "app/settings/TovikTextField.h"
#include "app/settings/VocabularyEditorSheet.h"
#include "app/settings/VocabularyInput.h"
#include "app/settings/VocabularyRowView.h"
#include "app/ui/Button.h"
#include "app/ui/Card.h"
#include "app/ui/RevealBox.h"
#include "app/ui/SectionLabel.h"
#include "app/ui/SettingRow.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Toggle.h"
#include "app/ui/TovikIcon.h"
#include "app/ui/Transitions.h"
#include "app/viewbase/ViewModelBridge.h"

namespace tovik::settings {
namespace {

constexpr int kSectionSpacing = 10, kFieldLabelSpacing = 6;

// Cards one under another, `spacing` apart as drawn: each card's shadow room overlaps the
// neighbour's (a layout cannot space widgets closer than their frames).
class CardColumn final : public QWidget {
 public:
  // Takes the cards over as children and places them by hand in resizeEvent, since no layout
  // manages them.
  CardColumn(std::initializer_list<QWidget*> cards, int spacing) : cards_(cards), spacing_(spacing) {
    for (QWidget* card : cards_) card->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  // Adds up the heights and takes off one overlap per gap: cards 100 and 80 high with an overlap
  // of 14 need 166.
  int heightForWidth(int width) const override {
    int height = 0;
    for (QWidget* card : cards_) height += heightOf(card, width);
    return height - overlap() * static_cast<int>(cards_.size() - 1);
  }
  QSize sizeHint() const override {
    int width = 0;
    for (QWidget* card : cards_) width = std::max(width, card->sizeHint().width());
    return {width, heightForWidth(width)};
  }
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  // Steps by the same heights and overlap as heightForWidth, so the last card ends exactly at the
  // height announced there. The two must change together.
  void resizeEvent(QResizeEvent*) override {
    int y = 0;
    for (QWidget* card : cards_) {
      const int height = heightOf(card, width());
      card->setGeometry(0, y, width(), height);
      y += height - overlap();
    }
  }

 private:
  static int heightOf(QWidget* card, int width) {
    return card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
  }
  // The shadow room that meets between two cards, less the gap wanted. With 14 below, 10 above and
  // a spacing of 10, the frames overlap by 14 and the drawn edges stand 10 apart.
  int overlap() const { return ui::Card::shadowRoom().bottom() + ui::Card::shadowRoom().top() - spacing_; }
  std::vector<QWidget*> cards_;
  int spacing_;
};

// A widget that is not a card, inset so that it lines up with the cards' edges.
QWidget* inset(QWidget* widget) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(PageMetrics::sideBleed(), 0, ui::Card::shadowRoom().right(), 0);
  layout->addWidget(widget);
  return box;
}

// A caption over a field, 6 apart.
QWidget* labelledField(const QString& label, QWidget* field) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kFieldLabelSpacing);
  layout->addWidget(new ui::TextLabel(label, ui::Font::tovikCaption, ui::Color::tovikTextSecondary));
  layout->addWidget(field);
  return box;
}

QWidget* section(ui::SectionLabel* label, QWidget* cards) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(inset(label));
  // A card's frame begins above its drawn edge by the top shadow room, so that much is taken off
  // to keep the visible distance at kLabelToCard.
  layout->addSpacing(PageMetrics::kLabelToCard - ui::Card::shadowRoom().top());
  layout->addWidget(cards);
  return box;
}

}  // namespace

VocabularySettingsView::VocabularySettingsView(app::ViewModelBridge& bridge, const SettingsEnvironment&,
                                               QWidget* parent)
    : SettingsPage(parent), bridge_(bridge), model_(bridge.viewModel()) {
  setObjectName(QStringLiteral("vocabulary"));
  addPart(new PageHeader(qtr("Словарь"),
                         qtr("Термины, которые Tovik должен писать правильно: Kubernetes, useEffect, названия проектов.")));
  addSection(makeAddSection());
  addSection(makeTermsSection());

  // These use widgets that both sections have made, so they come after them. They are called once
  // by hand because the signals report later changes only.
  followForm();
  followSettings();
  followVocabulary();
  connect(&bridge_, &app::ViewModelBridge::settingsChanged, this, &VocabularySettingsView::followSettings);
  connect(&bridge_, &app::ViewModelBridge::vocabularyChanged, this, &VocabularySettingsView::followVocabulary);
}

VocabularySettingsView::~VocabularySettingsView() {
  // The sheet is a child of the window and not of this page, so it would outlive the page if it
  // were not deleted here.
  if (editor_) delete editor_.data();  // its save would reach this page
}

QWidget* VocabularySettingsView::makeAddSection() {
  written_ = new TovikTextField(QStringLiteral("Kubernetes"));  // a sample: the same in every language
  written_->lineEdit()->setAccessibleName(qtr("Как пишется"));
  spoken_ = new TovikTextField(qtr("кубернетис, кубер"));
  spoken_->lineEdit()->setAccessibleName(qtr("Как произносят"));
  add_ = new ui::Button(qtr("Добавить"), ui::ButtonStyle::accent(true));

  auto* fields = new QHBoxLayout;
  fields->setSpacing(10);
  QWidget* writtenColumn = labelledField(qtr("Как пишется"), written_);
  // The first column keeps its width; the stretch of 1 on the second gives it the room that is
  // left.
  writtenColumn->setFixedWidth(kWrittenColumnWidth);
  fields->addWidget(writtenColumn, 0, Qt::AlignBottom);
  fields->addWidget(labelledField(qtr("Как произносят"), spoken_), 1, Qt::AlignBottom);
  fields->addWidget(add_, 0, Qt::AlignBottom);

  auto* form = new QWidget;
  auto* formLayout = new QVBoxLayout(form);
  formLayout->setContentsMargins(0, 0, 0, 0);
  formLayout->setSpacing(10);
  formLayout->addLayout(fields);
  formLayout->addWidget(new ui::TextLabel(qtr("Произношение можно не указывать. Несколько вариантов — через запятую."),
                                          ui::Font::tovikCaption, ui::Color::tovikTextTertiary));
  auto* formCard = new ui::Card(16);
  formCard->setContent(form);

  const QString learningTitle = qtr("Запоминать исправленные слова");
  // Takes its first state from the model, so the first followSettings() finds nothing to change.
  learning_ = new ui::Toggle(learningTitle, model_.settings.get().suggestCorrections);
  learning_->setLabelHidden(true);
  auto* learningCard = new ui::Card(0);
  learningCard->setContent(new ui::SettingRow(
      learningTitle, qtr("Поправьте слово после диктовки и нажмите Enter — Tovik добавит его в словарь."), learning_));

  connect(written_->lineEdit(), &QLineEdit::textChanged, this, &VocabularySettingsView::followForm);
  connect(spoken_->lineEdit(), &QLineEdit::returnPressed, this, &VocabularySettingsView::add);
  connect(add_, &QAbstractButton::clicked, this, &VocabularySettingsView::add);
  connect(learning_, &QAbstractButton::clicked, this, [this](bool on) {
    // Changes one member in a copy of the current settings and stores the whole, so the other
    // settings keep their values.
    app::AppSettings next = model_.settings.get();
    next.suggestCorrections = on;
    model_.settings.set(std::move(next));
  });
  return section(new ui::SectionLabel(qtr("Добавить термин")), new CardColumn({formCard, learningCard}, kSectionSpacing));
}

QWidget* VocabularySettingsView::makeTermsSection() {
  termsLabel_ = new ui::SectionLabel(qtr("Термины"), QString());

  auto* emptyContent = new EmptyStateContent(ui::TovikIconName::book, qtr("Словарь пуст"),
                                             qtr("Добавьте термины, которые Tovik пишет неправильно."));
  empty_ = new ui::Card(24);
  empty_->setContent(emptyContent);
  emptyBox_ = new ui::RevealBox(empty_, true);

  rowList_ = new RowList;
  list_ = new ui::Card(0);
  list_->setContent(rowList_);
  listBox_ = new ui::RevealBox(list_, false);
  // Gone from sight, the list lets its rows go too.
  listBox_->setOnHidden([this] { rowList_->setRows({}, {}, {}, std::nullopt); });

  auto* cards = new QWidget;
  auto* cardsLayout = new QVBoxLayout(cards);
  cardsLayout->setContentsMargins(0, 0, 0, 0);
  cardsLayout->setSpacing(0);
  cardsLayout->addWidget(emptyBox_);
  cardsLayout->addWidget(listBox_);
  return section(termsLabel_, cards);
}

void VocabularySettingsView::followForm() {
  const bool accepted = VocabularyInput::acceptsWrittenForm(written_->text());
  add_->setEnabled(accepted);  // a disabled button draws itself at half opacity
}

void VocabularySettingsView::followSettings() {
  const bool on = model_.settings.get().suggestCorrections;
  // A switch that already agrees is left alone, so changes to other settings do not touch it.
  if (learning_->isOn() != on) learning_->setOn(on, true);
}

// Brings the counter, the empty-state card and the list in line with the model. It runs after any
// change to the vocabulary, so it works from the whole list and not from a single added or deleted
// term.
void VocabularySettingsView::followVocabulary() {
  const std::vector<app::VocabularyRow>& vocabulary = model_.vocabulary.get();
  const std::optional<ui::Animation> animation = ui::animationFor(this, ui::Theme::quickSpring);
  termsLabel_->detailLabel()->setText(qtr("%lld терминов", static_cast<long long>(vocabulary.size())));
  termsLabel_->detailLabel()->setVisible(!vocabulary.empty());
  emptyBox_->setShown(vocabulary.empty(), animation);

  // A row's own delete click is still running: its view goes afterwards. A list going out of
  // sight keeps its rows while it fades.
  rows_.clear();
  // When the last term goes, rows_ is empty at once, but rowList_ keeps its views until listBox_
  // is hidden and its callback clears them.
  if (!vocabulary.empty()) {
    std::vector<Uuid> keys;
    for (const app::VocabularyRow& row : vocabulary) keys.push_back(row.id);
    // The second function tells whether a view still shows current data, by comparing its copied
    // row with the new one. The row changes are animated only when the list is already in sight;
    // otherwise the box's own reveal is the only motion.
    rowList_->setRows(
        keys,
        [this, &vocabulary](std::size_t i) -> QWidget* {
          // The click callbacks live on after this update, when the model's vector may have
          // changed, so they hold copies: the full row for editing, the id alone for deleting.
          const app::VocabularyRow row = vocabulary[i];
          return new VocabularyRowView(row, [this, row] { edit(row); }, [this, id = row.id] { model_.deleteVocabulary(id); });
        },
        [&vocabulary](QWidget* view, std::size_t i) { return static_cast<VocabularyRowView*>(view)->row() == vocabulary[i]; },
        listBox_->isShown() ? animation : std::nullopt);
    // Read back from the list after the update, because it may hold both kept and newly made
    // views. The cast relies on the function above, which makes nothing but VocabularyRowView.
    for (QWidget* view : rowList_->rows()) rows_.push_back(static_cast<VocabularyRowView*>(view));
  }
  // Comes after setRows, so the box opens with its rows already in place.
  listBox_->setShown(!vocabulary.empty(), animation);
  settleLayouts(rowList_, this);
}

void VocabularySettingsView::add() {
  // Return in the spoken field arrives here even while the button is disabled, so the written form
  // is tested again.
  if (!VocabularyInput::acceptsWrittenForm(written_->text())) return;
  // The size before and after is how a refused term is noticed. This needs addVocabulary to have
  // updated the vocabulary by the time it returns.
  const std::size_t before = model_.vocabulary.get().size();
  model_.addVocabulary(written_->text().toStdString(), VocabularyInput::spokenForms(spoken_->text()));
  if (model_.vocabulary.get().size() == before) return;  // nothing added: the typed text and the focus stay
  written_->setText(QString());
  spoken_->setText(QString());
  // Back to the first field, so the next term can be typed straight away.
  written_->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void VocabularySettingsView::edit(const app::VocabularyRow& row) {
  // One sheet at a time: a further request to edit is dropped while one exists, and the text being
  // typed in it is kept.
  if (editor_) return;
  // The sheet gets its own copy of the row, and the model changes only through this callback when
  // the user saves. The window as parent is what the sheet's window modality blocks.
  editor_ = new VocabularyEditorSheet(row, [this](const app::VocabularyRow& edited) { model_.updateVocabulary(edited); },
                                      window());
  // Saving and cancelling both end in finished, so the sheet goes either way. deleteLater waits
  // for the event loop, as the sheet's own handler is still running at that point.
  connect(editor_, &QDialog::finished, editor_, &QObject::deleteLater);
  // Returns at once, unlike exec(), so nothing after this call could read a result; the edited row
  // arrives through the callback.
  editor_->open();
}

}  // namespace tovik::settings
