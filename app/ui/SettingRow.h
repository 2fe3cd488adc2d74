#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace tovik::ui {

class TextLabel;

// The standard row of a settings list: a title (tovikBody, tovikText) over an optional subtitle
// (tovikCaption, tovikTextSecondary), then at least 12 of room, then the trailing control,
// 16 apart, padded 16 × 11. The control always gets its size hint; the text column takes the
// width that is left and wraps in it, so the row grows in height rather than cutting text.
// Everything is centred vertically (SettingRowLayout).
class SettingRow final : public QWidget {
  Q_OBJECT

 public:
  // The row takes ownership of `control` (may be null: a row of text alone).
  SettingRow(const QString& title, std::optional<QString> subtitle, QWidget* control, QWidget* parent = nullptr);

  TextLabel* titleLabel() const { return title_; }
  TextLabel* subtitleLabel() const { return subtitle_; }
  QWidget* control() const { return control_; }

 private:
  TextLabel* title_;
  TextLabel* subtitle_ = nullptr;
  QWidget* control_;
};

// The line between two rows: 1 high in tovikSeparator, from 16 in to the trailing edge.
class RowDivider final : public QWidget {
  Q_OBJECT

 public:
  explicit RowDivider(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {kInset + 1, 1}; }

  static constexpr int kInset = 16;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tovik::ui
