#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/hud/HUDMetrics.h"
#include "app/hud/HUDNode.h"
#include "app/hud/UndoButton.h"
#include "app/model/TovikBackend.h"

namespace tovik::ui {
class AnimatedValue;
}

namespace tovik::hud {

// The notice of a learned correction: a book icon, the learned word (cut as
// LearnedWord::shownWord()), "добавлено в словарь", then an "Отменить" undo button that drains
// over the notice's countdown and runs `undo`. The word group never wraps or truncates. While
// `appeared` is false the icon keeps its slot but is drawn at 0.6; a change of `appeared`
// springs the icon's scale (response 0.35 s, damping 0.55) after 0.08 s, at once under reduce
// motion. Accessible as two elements: the word group as static text named
// LearnedWord::message(), and the button. Needs an installed MotionDriver.
class LearnedWordNotice final : public HUDNode {
 public:
  LearnedWordNotice(app::LearnedWord learned, std::optional<UndoCountdown> countdown, const HUDMetrics& metrics,
                    bool appeared, std::function<void()> undo);
  ~LearnedWordNotice() override;

  void setAppeared(bool appeared);
  void setCountdown(std::optional<UndoCountdown> countdown) { undo_.setCountdown(std::move(countdown)); }

  const app::LearnedWord& learned() const { return learned_; }
  // The icon's scale as drawn now.
  double iconScale() const;
  // Where the word group and the button stand (host coordinates).
  QRectF wordGroupFrame() const;
  const UndoButton& undoButton() const { return undo_; }

  QSizeF sizeHint() const override;
  void paint(QPainter& painter) const override;
  std::vector<HUDNode*> parts() const override;

  static constexpr double kIconWeight = 1.5, kClosedIconScale = 0.6, kIconDelay = 0.08;

 protected:
  void geometryChanged() override;

 private:
  // The icon and the two texts: one accessible element.
  class WordGroup final : public HUDNode {
   public:
    WordGroup(const LearnedWordNotice& notice, bool appeared);
    ~WordGroup() override;
    QSizeF sizeHint() const override;
    void paint(QPainter& painter) const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    QString accessibleName() const override;
    void setAppeared(bool appeared, bool animated);
    double iconScale() const;

   private:
    double wordWidth() const;
    double suffixWidth() const;

    const LearnedWordNotice& notice_;
    QString word_;
    QString suffix_;
    std::unique_ptr<ui::AnimatedValue> iconScale_;
  };

  app::LearnedWord learned_;
  HUDMetrics metrics_;
  bool appeared_;
  WordGroup words_;
  UndoButton undo_;
};

}  // namespace tovik::hud
