#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/model/ViewRows.h"
#include "app/settings/HistoryCopyMark.h"
#include "app/settings/SettingsView.h"

class QGraphicsOpacityEffect;

namespace tovik::ui {
class AnimatedValue;
class Button;
class TextLabel;
}  // namespace tovik::ui

namespace tovik::settings {

// One kept dictation of the history list: its text cut after three lines, a line of when, in
// which application and how long, and the copy and delete buttons, faint (0.35) unless the
// pointer is over the row or the copy mark shows, usable either way. A copy press shows a
// check mark for 1.2 s on the environment's clock (HistoryCopyMark); the row's own task scope
// ends that wait with the row.
class HistoryRowView final : public QWidget {
  Q_OBJECT

 public:
  HistoryRowView(const app::HistoryRow& row, const SettingsEnvironment& environment, std::function<void()> onCopy,
                 std::function<void()> onDelete, QWidget* parent = nullptr);
  ~HistoryRowView() override;

  const app::HistoryRow& row() const { return row_; }
  ui::Button* copyButton() const { return copy_; }
  ui::Button* deleteButton() const { return delete_; }
  bool isCopied() const { return mark_.isOn(); }
  double buttonsOpacity() const;
  // The metadata line's pieces as shown.
  QStringList metadata() const;
  // The text's lines as drawn at the row's width (at most three).
  int textLineCount() const;

  static constexpr int kMaxLines = 3;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refreshMetadata();
  void followEmphasis(bool animated);

  app::HistoryRow row_;
  SettingsEnvironment environment_;
  std::function<void()> onCopy_;
  QWidget* text_ = nullptr;
  QWidget* metadata_ = nullptr;
  ui::Button* copy_ = nullptr;
  ui::Button* delete_ = nullptr;
  QGraphicsOpacityEffect* fade_ = nullptr;
  bool hovering_ = false;
  std::unique_ptr<ui::AnimatedValue> emphasis_;  // 0 faint … 1 full
  HistoryCopyMark mark_;                         // last: its waits end before the rest of the row
};

}  // namespace tovik::settings
