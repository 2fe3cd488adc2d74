#pragma once

#include <QDialog>

#include <functional>

#include "app/model/ViewRows.h"

namespace tovik::ui {
class Button;
}

namespace tovik::settings {

class TovikTextField;

// The sheet in which one vocabulary term is edited: a window-modal dialog 400 wide over the
// settings window, working on its own copy of the row. Escape and "Отмена" close it without a
// change; "Сохранить" (or Return while it is enabled) hands the edited row to `onSave` and
// closes it. Save is enabled only while the written form holds more than blanks and line
// breaks, the rule the application state applies when it stores the row.
class VocabularyEditorSheet final : public QDialog {
  Q_OBJECT

 public:
  VocabularyEditorSheet(app::VocabularyRow row, std::function<void(const app::VocabularyRow&)> onSave,
                        QWidget* parent = nullptr);

  TovikTextField* writtenField() const { return written_; }
  TovikTextField* spokenField() const { return spoken_; }
  ui::Button* saveButton() const { return save_; }
  ui::Button* cancelButton() const { return cancel_; }

  static constexpr int kWidth = 400;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void save();
  void followWrittenForm();

  app::VocabularyRow row_;
  std::function<void(const app::VocabularyRow&)> onSave_;
  TovikTextField* written_;
  TovikTextField* spoken_;
  ui::Button* cancel_;
  ui::Button* save_;
};

}  // namespace tovik::settings
