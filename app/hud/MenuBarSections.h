#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "app/ui/PushControl.h"
#include "app/ui/Theme.h"

namespace tovik::ui {
class AnimatedValue;
class Button;
class StatusDot;
class TextLabel;
}  // namespace tovik::ui

namespace tovik::settings {
class ErrorMessageLine;
class ProblemActions;
}  // namespace tovik::settings

// The pieces of the menu-bar panel's upper half: the status header and the middle's cards.
namespace tovik::hud {

// The status: the dot (8, pulsing while recording) beside the status line (headline) and the
// detail line (caption, wrapping), padded 16 at the sides, 14 above and 12 below. A new status
// line cross-fades with the one before over 0.2 s (ease in and out) while the header is shown.
// Needs an installed MotionDriver.
class MenuBarHeader final : public QWidget {
  Q_OBJECT

 public:
  explicit MenuBarHeader(QWidget* parent = nullptr);
  ~MenuBarHeader() override;

  void setStatus(ui::Color color, bool pulsing, const QString& status, const QString& detail);
  ui::StatusDot* dot() const { return dot_; }
  ui::TextLabel* status() const { return status_; }
  ui::TextLabel* detail() const { return detail_; }
  // The status line going out while a new one fades in; hidden otherwise.
  ui::TextLabel* previousStatus() const { return previous_; }

  static constexpr double kFadeSeconds = 0.2;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

  static constexpr double kLeft = 16, kRight = 16, kTop = 14, kBottom = 12, kDot = 8, kDotTop = 5, kSpacing = 10;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  double textWidth(int width) const { return width - kLeft - kDot - kSpacing - kRight; }
  void applyFade();

  ui::StatusDot* dot_;
  ui::TextLabel* status_;
  ui::TextLabel* previous_;
  ui::TextLabel* detail_;
  // 0 → 1 as the new status line replaces the one before.
  std::unique_ptr<ui::AnimatedValue> fade_;
};

// The rounded card (12, continuous corners) on tovikSurface with a 1-pt tovikSeparator border
// inside its edge that the last dictation and the call to action stand on.
class PanelCard : public QWidget {
  Q_OBJECT

 public:
  explicit PanelCard(QWidget* parent = nullptr);
  static constexpr double kRadius = 12, kPadding = 12;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The copy button: a plain button of a symbol and its title in 11-pt semibold, "Копировать" in
// tovikText, or, once pressed, "Скопировано" with a check mark in tovikSuccess.
class CopyButton final : public ui::PushControl {
  Q_OBJECT

 public:
  explicit CopyButton(QWidget* parent = nullptr);
  void setCopied(bool copied);
  bool copied() const { return copied_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool copied_ = false;
};

// Text that wraps onto at most `maxLines` lines, the last one ending in "…" when text is left.
class ClampedText final : public QWidget {
  Q_OBJECT

 public:
  ClampedText(const QString& text, int maxLines, QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  int maxLines_;
};

// The newest dictation: "Последняя диктовка" and the copy button over its text (3 lines at most).
class LastDictationCard final : public PanelCard {
  Q_OBJECT

 public:
  explicit LastDictationCard(const QString& text, QWidget* parent = nullptr);
  CopyButton* copyButton() const { return copy_; }
  ClampedText* textView() const { return text_; }

 private:
  CopyButton* copy_;
  ClampedText* text_;
};

// Without a model: the sentence and "Скачать модель", or the first row's failure with
// "Повторить" and "Сообщить…".
class CallToActionCard final : public PanelCard {
  Q_OBJECT

 public:
  // A sentence and the download button.
  CallToActionCard(const QString& sentence, std::function<void()> download, QWidget* parent = nullptr);
  // A failure and its two actions.
  CallToActionCard(const QString& failure, std::function<void()> retry, std::function<void()> report,
                   QWidget* parent = nullptr);

  ui::Button* downloadButton() const { return download_; }
  settings::ErrorMessageLine* errorLine() const { return error_; }
  settings::ProblemActions* actions() const { return actions_; }
  ui::TextLabel* sentence() const { return sentence_; }

 private:
  ui::Button* download_ = nullptr;
  ui::TextLabel* sentence_ = nullptr;
  settings::ErrorMessageLine* error_ = nullptr;
  settings::ProblemActions* actions_ = nullptr;
};

}  // namespace tovik::hud
