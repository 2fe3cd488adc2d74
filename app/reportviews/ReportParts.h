#pragma once

#include <QString>
#include <QWidget>

class QPlainTextEdit;

#include "app/ui/TovikIconCatalog.h"

namespace tovik::ui {
class TextLabel;
}

namespace tovik::reportviews {

// One line of what a report holds: an icon of 14 in a frame 16 wide, then 8 apart the text in
// tovikCaption, wrapping as it needs; the icon's bottom sits 2 below the text's first baseline.
// What goes in is drawn in tovikText; what stays out (the lock) in tovikTextSecondary.
class ReportLine final : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { included, excluded };

  ReportLine(ui::TovikIconName icon, const QString& text, Kind kind = Kind::included, QWidget* parent = nullptr);

  ui::TextLabel* label() const { return label_; }

  static constexpr double kIconSize = 14;
  static constexpr int kIconFrame = 16, kSpacing = 8;

 private:
  ui::TextLabel* label_;
};

class ShotText;

// The description: the placeholder (14 × 11 in) behind a transparent plain-text editor (9 × 7
// in) that takes the clicks, 76 high. Tab leaves the editor. In a shot there is no editor: a
// description already written shows as static text where the placeholder stands.
class DescriptionField final : public QWidget {
  Q_OBJECT

 public:
  explicit DescriptionField(const QString& placeholder, QWidget* parent = nullptr);

  ui::TextLabel* placeholder() const { return placeholder_; }
  QPlainTextEdit* editor() const { return editor_; }
  // The text a shot shows in place of the editor.
  void setShotText(const QString& text);
  const QString& shotText() const;

  static constexpr int kHeight = 76;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  ui::TextLabel* placeholder_;
  QPlainTextEdit* editor_;
  ShotText* shotText_;
};

// The preview's well: its content on a rounded rectangle (radius 8) of tovikSurfaceSecondary,
// 160 high.
class PreviewWell final : public QWidget {
  Q_OBJECT

 public:
  explicit PreviewWell(QWidget* content, QWidget* parent = nullptr);

  static constexpr int kHeight = 160;
  static constexpr double kRadius = 8;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tovik::reportviews
