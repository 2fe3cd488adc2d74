#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace tovik::ui {
class TextLabel;
}

namespace tovik::onboarding {

// The layout every first-run page fills, top to bottom: 28 pt of space, the illustration
// stretched to the full width and exactly `artHeight` high, then, 56 pt in from both sides and
// 6 pt lower, the title (30-pt serif, Site.fg, centred, wrapping), the subtitle when there is
// one (14 pt, Site.muted, line spacing 2, centred, at most 580 wide, wrapping onto as many lines
// as it needs) and the page's own content, centred; the rest stays empty below. Under the
// title: 10 pt before a subtitle, 18 pt before the content when there is none; under the
// subtitle 22 pt.
//
// It takes ownership of `art` and `content` (either may be null). Content narrower than the
// column sits at its size hint, centred; content that asks to expand takes the whole column.
class StepLayout final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kArtTop = 28, kTextTop = 6, kSideInset = 56, kSubtitleMaxWidth = 580;
  static constexpr double kGapBeforeSubtitle = 10, kGapWithoutSubtitle = 18, kGapAfterSubtitle = 22;
  static constexpr double kSubtitleLineSpacing = 2;
  // The first-run window's content width, the width the layout prefers.
  static constexpr int kPreferredWidth = 720;

  StepLayout(const QString& title, const std::optional<QString>& subtitle, double artHeight, QWidget* art,
             QWidget* content, QWidget* parent = nullptr);

  QWidget* art() const { return art_; }
  QWidget* content() const { return content_; }
  ui::TextLabel* titleLabel() const { return title_; }
  ui::TextLabel* subtitleLabel() const { return subtitle_; }  // null without a subtitle
  // A title drawn otherwise (with an image in the text): it takes the title label's place and
  // the label is hidden. The layout owns it; it must have a height for width.
  void setTitleView(QWidget* view);
  QWidget* titleView() const { return titleView_; }
  // Places everything again: for a page whose content changed its size.
  void relayout();

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Placement {
    QRect art, title, subtitle, content;
    int bottom;
  };
  Placement placement(int width) const;

  double artHeight_;
  QWidget* art_;
  ui::TextLabel* title_;
  QWidget* titleView_;
  ui::TextLabel* subtitle_ = nullptr;
  QWidget* content_;
};

}  // namespace tovik::onboarding
