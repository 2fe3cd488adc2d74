#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace tovik::ui {

class TextLabel;

// The heading above a card: the title upper-cased (full Unicode case mapping) in
// tovikSectionLabel, kerned 0.6, tovikTextSecondary; below it, when a detail is given (even an
// empty one), the detail in tovikCaption, tovikTextTertiary. 3 apart, 4 in from both sides.
class SectionLabel final : public QWidget {
  Q_OBJECT

 public:
  SectionLabel(const QString& title, std::optional<QString> detail = std::nullopt, QWidget* parent = nullptr);

  TextLabel* titleLabel() const { return title_; }
  TextLabel* detailLabel() const { return detail_; }

  static constexpr double kKerning = 0.6;

 private:
  TextLabel* title_;
  TextLabel* detail_ = nullptr;
};

}  // namespace tovik::ui
