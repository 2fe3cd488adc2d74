#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace tovik::ui {
class Button;
class TextLabel;
}  // namespace tovik::ui

namespace tovik::settings {

// A failure's sentence, verbatim, in 12-pt medium tovikDanger after the alertCircle icon (14,
// tovikDanger), 6 apart, the icon beside the first line. It wraps and grows in height; it is
// never cut.
class ErrorMessageLine final : public QWidget {
  Q_OBJECT

 public:
  explicit ErrorMessageLine(const QString& text, QWidget* parent = nullptr);
  ui::TextLabel* label() const { return label_; }
  void setText(const QString& text);

  static constexpr double kIconSize = 14, kSpacing = 6, kFontSize = 12;

 private:
  ui::TextLabel* label_;
};

// What the user can do about a failure: the retry (accent) and the problem report (soft,
// tovikText), 8 apart, both compact or both regular. The report reads "Сообщить о проблеме…", or
// "Сообщить…" with the short title. Each button runs only its own action, on every click.
// The buttons keep their own size: where the two do not fit side by side, the report goes to a
// second line, 8 under the retry (height for width).
class ProblemActions final : public QWidget {
  Q_OBJECT

 public:
  ProblemActions(const QString& retryTitle, std::function<void()> retry, std::function<void()> report, bool compact,
                 bool shortReportTitle, QWidget* parent = nullptr);

  ui::Button* retryButton() const { return retry_; }
  ui::Button* reportButton() const { return report_; }

  static QString reportTitle(bool shortTitle);
  static constexpr int kSpacing = 8;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool fitsOnOneLine(int width) const;

  ui::Button* retry_;
  ui::Button* report_;
};

}  // namespace tovik::settings
