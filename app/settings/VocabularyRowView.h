#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "app/model/ViewRows.h"

class QGraphicsOpacityEffect;

namespace tovik::ui {
class AnimatedValue;
class Button;
}  // namespace tovik::ui

namespace tovik::settings {

// One term of the vocabulary list: the written form in DejaVu Sans Mono over its spoken forms
// (" · " between them, or a faint "none" line), and the edit and delete buttons, faint (0.35)
// until the pointer is over the row and usable either way. A double click on the row outside
// the buttons edits; a single click does nothing.
class VocabularyRowView final : public QWidget {
  Q_OBJECT

 public:
  VocabularyRowView(const app::VocabularyRow& row, std::function<void()> onEdit, std::function<void()> onDelete,
                    QWidget* parent = nullptr);
  ~VocabularyRowView() override;

  static QString spokenLine(const app::VocabularyRow& row);

  const app::VocabularyRow& row() const { return row_; }
  ui::Button* editButton() const { return edit_; }
  ui::Button* deleteButton() const { return delete_; }
  double buttonsOpacity() const;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void setHovering(bool hovering);

  app::VocabularyRow row_;
  std::function<void()> onEdit_;
  ui::Button* edit_;
  ui::Button* delete_;
  QGraphicsOpacityEffect* fade_;
  std::unique_ptr<ui::AnimatedValue> hover_;
};

}  // namespace tovik::settings
