#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <variant>

#include "app/ui/TovikIconCatalog.h"

namespace tovik::ui {
class TextLabel;
}

namespace tovik::onboarding {

// A status note of a first-run page: a leading mark, 8 pt, then the text (already localised),
// at most 520 wide, wrapping onto as many lines as it needs. The mark sits on the text's first
// baseline: the thinking dots with their bottom 1 pt below it, an icon (16 pt) 3 pt below it.
// Emphasized: 13-pt medium text in Site.fg; otherwise 12.5-pt regular in Site.muted. The text is
// read out; the mark is not.
class StepNote final : public QWidget {
  Q_OBJECT

 public:
  // Work in progress: the three pulsing dots in `color`.
  struct Thinking {
    QColor color;
  };
  // A line icon in `color`.
  struct Icon {
    ui::TovikIconName name;
    QColor color;
  };
  using Lead = std::variant<Thinking, Icon>;

  static constexpr double kMaxWidth = 520, kSpacing = 8, kIcon = 16;
  // How far below the text's first baseline the mark's bottom edge sits.
  static constexpr double kThinkingDrop = 1, kIconDrop = 3;

  StepNote(Lead lead, const QString& text, bool emphasized, QWidget* parent = nullptr);

  QWidget* leadView() const { return lead_; }
  ui::TextLabel* textLabel() const { return text_; }
  // The text's first baseline in the note's coordinates.
  double firstBaseline() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Placement {
    QRectF lead;
    QRectF text;
    double height;
  };
  Placement placement(double width) const;

  QWidget* lead_;
  double drop_;
  ui::TextLabel* text_;
};

}  // namespace tovik::onboarding
