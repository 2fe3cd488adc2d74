#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/hud/HUDMetrics.h"
#include "app/hud/HUDNode.h"
#include "app/model/TovikBackend.h"
#include "app/ui/Motion.h"
#include "core/contracts/Contracts.h"
#include "core/dictation/UndoCountdown.h"

namespace tovik::app {
class AppViewModel;
}

namespace tovik::hud {

// Everything the pill draws, taken together so that it can be kept and compared.
struct HUDShown {
  DictationState state;
  std::optional<app::HUDNoticeAction> action;
  std::optional<UndoCountdown> noticeCountdown;
  std::optional<UndoCountdown> undoCountdown;

  bool operator==(const HUDShown&) const = default;

  // The large set for a notice and a cancelled take, the small set otherwise.
  const HUDMetrics& metrics() const;
  bool hasNoticeAction() const { return state.kind() == DictationState::Kind::error && action.has_value(); }
  // Between the pill's ends and its content: controls sit 6 pt in, text textInset.
  double leadingInset() const;
  double trailingInset() const;
};

// The pill's text: one line at its ideal width, cut with "…" at `maxWidth`; or, with more than
// one line allowed, broken into even lines no wider than `maxWidth` where one does not hold it
// (MessageLines), cut only at the end of the last. Read by assistive tools as static text.
class HUDTextNode final : public HUDNode {
 public:
  HUDTextNode(QString text, double size, double opacity, double maxWidth, int maxLines = 1);
  ~HUDTextNode() override;
  const QString& text() const { return text_; }
  // The lines drawn, and whether some of the text is not shown.
  const std::vector<QString>& lines() const { return lines_; }
  bool isCut() const { return cut_; }
  double lineHeight() const;
  QSizeF sizeHint() const override;
  void paint(QPainter& painter) const override;
  QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
  QString accessibleName() const override { return text_; }

 private:
  QString text_;
  double size_, opacity_, maxWidth_;
  std::vector<QString> lines_;
  double width_ = 0;
  bool cut_ = false;
};

// What the pill shows for one kind of state, laid out in a row at its ideal width and centred
// vertically in the pill. It fades as a whole (`opacity`) when it enters or leaves the pill.
class PillContent {
 public:
  enum class Kind { idle, bars, shimmer, notice, message, cancelled };

  // How the pill draws its level bars where a content puts them (a child widget of the pill).
  using WaveformPainter = std::function<void(QPainter&, QPointF topLeft)>;
  struct Context {
    app::AppViewModel& model;
    QSizeF waveformSize;
    WaveformPainter paintWaveform;
    std::function<void()> repaint;  // a fade moved
  };

  static std::unique_ptr<PillContent> make(const HUDShown& shown, const Context& context, bool appeared);

  PillContent(Kind kind, const Context& context);
  virtual ~PillContent();
  PillContent(const PillContent&) = delete;
  PillContent& operator=(const PillContent&) = delete;

  Kind kind() const { return kind_; }
  // Whether this content draws `shown` by changing in place (the same kind and text).
  virtual bool takes(const HUDShown& shown) const;
  // Takes the new values of a shown state it takes; a change animates with `animation`.
  virtual void update(const HUDShown& shown, std::optional<ui::Animation> animation);
  // Whether the pill is open (false while it waits to re-open for a notice).
  virtual void setAppeared(bool /*appeared*/) {}

  virtual double idealWidth() const = 0;
  // What the content needs beyond the metrics' height (a notice of more than one line).
  virtual double extraHeight() const { return 0; }
  // Places the row with its left end at `left`, centred on `middle` (host coordinates).
  virtual void layout(double left, double middle) = 0;
  virtual void paint(QPainter& painter) const = 0;
  // The nodes the pill routes the pointer and assistive tools to.
  virtual std::vector<HUDNode*> nodes() const { return {}; }
  // Where the level bars stand, for a content that shows them.
  virtual std::optional<QRectF> waveformFrame() const { return std::nullopt; }

  ui::AnimatedValue& opacity() { return *opacity_; }
  double opacityNow() const;

 private:
  Kind kind_;
  std::unique_ptr<ui::AnimatedValue> opacity_;
};

}  // namespace tovik::hud
