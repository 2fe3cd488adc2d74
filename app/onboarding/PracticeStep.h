#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QWidget>

#include <memory>
#include <string>

#include "core/contracts/Contracts.h"

namespace tovik::app {
class ViewModelBridge;
}
namespace tovik::ui {
class AnimatedValue;
class StatusDot;
class TextLabel;
}  // namespace tovik::ui

namespace tovik::onboarding {

class PracticeArt;
class StepLayout;

// How the practice field and its status dot look in a dictation state: recording (held or
// hands-free) lights the field's border and pulses the dot; every other state, errors
// included, keeps the still success dot.
struct PracticeLook {
  bool recording = false;
  QColor border;
  double borderWidth = 1;
  QColor dot;
  bool pulsing = false;

  static PracticeLook of(const DictationState& state);
  bool operator==(const PracticeLook&) const = default;
};

// The practice editor: a plain multi-line editor on no background of its own, whose Return
// is always a line break (never a window's default button). It draws nothing in a shot.
class PracticeEditor final : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit PracticeEditor(QWidget* parent = nullptr);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

// The practice area: a rounded field (radius 12, Site.surface) at most 560 wide and 84 high,
// its border following the dictation (PracticeLook, eased out over 0.2 s), the placeholder
// showing through the editor while the editor is empty.
class PracticeField final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kMaxWidth = 560, kHeight = 84, kRadius = 12;
  static constexpr double kPlaceholderInsetX = 14, kPlaceholderInsetY = 12, kEditorInsetX = 9, kEditorInsetY = 8;

  explicit PracticeField(QWidget* parent = nullptr);
  ~PracticeField() override;

  PracticeEditor* editor() const { return editor_; }
  ui::TextLabel* placeholder() const { return placeholder_; }
  void setRecording(bool recording);
  // The border as drawn now: its colour and width.
  QColor borderColor() const;
  double borderWidth() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  double recordingAmount() const;

  ui::TextLabel* placeholder_;
  PracticeEditor* editor_;
  bool recording_ = false;
  std::unique_ptr<ui::AnimatedValue> lit_;  // 0 idle look, 1 recording look
};

// A one-line text whose changes cross-fade over 0.2 s: the old text fades out while the new
// one fades in. Only the current text is read out.
class CrossFadeText final : public QWidget {
  Q_OBJECT

 public:
  CrossFadeText(const QString& text, QWidget* parent = nullptr);
  ~CrossFadeText() override;

  QString text() const;
  void setText(const QString& text);
  ui::TextLabel* label() const { return current_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fade();

  ui::TextLabel* current_;
  ui::TextLabel* previous_;
  std::unique_ptr<ui::AnimatedValue> progress_;  // 0 → 1 from the previous text
};

// The first-run page where the user tries a first dictation: the key to press in the
// subtitle, the practice field (the text lives only in the editor: never stored, logged or
// sent) and a status row under it, the dot and the state's status line. On show it gives the
// editor the focus, so a dictation lands there; never in a shot.
class PracticeStep final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kArtHeight = 292, kSpacing = 10, kDotSize = 8, kRowSpacing = 8;

  explicit PracticeStep(app::ViewModelBridge& bridge, QWidget* parent = nullptr);
  ~PracticeStep() override;

  StepLayout* stepLayout() const { return layout_; }
  PracticeField* field() const { return field_; }
  ui::StatusDot* dot() const { return dot_; }
  CrossFadeText* status() const { return status_; }
  const PracticeLook& look() const { return look_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void dictationChanged();
  void settingsChanged();

  app::ViewModelBridge& bridge_;
  StepLayout* layout_;
  PracticeField* field_;
  ui::StatusDot* dot_;
  CrossFadeText* status_;
  PracticeLook look_;
};

}  // namespace tovik::onboarding
