#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace tovik::ui {
class TextLabel;
}

namespace tovik::settings {

// The title block at the top of every settings page (and of the problem-report window): the
// title in tovikTitle, tovikText; below it, 6 apart, the optional subtitle in tovikBody,
// tovikTextSecondary, wrapped at full height; 8 of room below. Texts arrive localised.
class PageHeader final : public QWidget {
  Q_OBJECT

 public:
  PageHeader(const QString& title, std::optional<QString> subtitle, QWidget* parent = nullptr);

  ui::TextLabel* titleLabel() const { return title_; }
  ui::TextLabel* subtitleLabel() const { return subtitle_; }

  static constexpr int kSpacing = 6, kBottomPadding = 8;

 private:
  ui::TextLabel* title_;
  ui::TextLabel* subtitle_ = nullptr;
};

}  // namespace tovik::settings
