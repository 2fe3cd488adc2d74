#pragma once

#include <QPointer>

#include <vector>

#include "app/model/ViewRows.h"
#include "app/settings/SettingsSection.h"
#include "app/settings/SettingsView.h"
#include "app/settings/VocabularyEditorSheet.h"

class QVBoxLayout;

namespace tovik::app {
class AppViewModel;
class ViewModelBridge;
}  // namespace tovik::app
namespace tovik::ui {
class Button;
class Card;
class RevealBox;
class SectionLabel;
class Toggle;
}  // namespace tovik::ui

namespace tovik::settings {

class RowList;
class TovikTextField;
class VocabularyRowView;

// The vocabulary page: the add form (written form, spoken forms, "Добавить"), the switch that
// lets corrections teach terms, and the user's terms, each to edit in a sheet or delete. A view
// over AppViewModel::vocabulary and the suggestCorrections setting; its own state is the typed
// text and the open editor. An add that adds nothing keeps the typed text and the focus. A
// change of the terms (added, learned, deleted) animates with Theme::quickSpring: rows come and
// go (RowList), and the list card and the empty card fade into each other.
class VocabularySettingsView final : public SettingsPage {
  Q_OBJECT

 public:
  VocabularySettingsView(app::ViewModelBridge& bridge, const SettingsEnvironment& environment,
                         QWidget* parent = nullptr);
  ~VocabularySettingsView() override;

  // The parts, for tests.
  TovikTextField* writtenField() const { return written_; }
  TovikTextField* spokenField() const { return spoken_; }
  ui::Button* addButton() const { return add_; }
  ui::Toggle* learningSwitch() const { return learning_; }
  ui::SectionLabel* termsLabel() const { return termsLabel_; }
  ui::Card* emptyCard() const { return empty_; }
  ui::Card* listCard() const { return list_; }
  ui::RevealBox* listBox() const { return listBox_; }
  ui::RevealBox* emptyBox() const { return emptyBox_; }
  RowList* rowList() const { return rowList_; }
  const std::vector<VocabularyRowView*>& rows() const { return rows_; }
  // The editor sheet while it is open.
  VocabularyEditorSheet* editor() const { return editor_; }

  static constexpr int kWrittenColumnWidth = 190;

 private:
  QWidget* makeAddSection();
  QWidget* makeTermsSection();
  void add();
  void edit(const app::VocabularyRow& row);
  void followForm();
  void followSettings();
  void followVocabulary();

  app::ViewModelBridge& bridge_;
  app::AppViewModel& model_;
  TovikTextField* written_ = nullptr;
  TovikTextField* spoken_ = nullptr;
  ui::Button* add_ = nullptr;
  ui::Toggle* learning_ = nullptr;
  ui::SectionLabel* termsLabel_ = nullptr;
  ui::Card* empty_ = nullptr;
  ui::Card* list_ = nullptr;
  ui::RevealBox* emptyBox_ = nullptr;
  ui::RevealBox* listBox_ = nullptr;
  RowList* rowList_ = nullptr;
  std::vector<VocabularyRowView*> rows_;
  QPointer<VocabularyEditorSheet> editor_;
};

}  // namespace tovik::settings
