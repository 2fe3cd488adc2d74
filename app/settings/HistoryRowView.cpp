/*
 * Draws one history entry: clipped text over a metadata line, with copy and delete buttons that
 * stay faint until needed. Hovering and the copy mark both feed followEmphasis(), which moves one
 * animated value between 0 and 1; that value sets the opacity of the button group. Pressing copy
 * runs the callback and starts the mark, whose changes repaint the icon and update the emphasis
 * again.
 */
#include "app/settings/HistoryRowView.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

#include "app/model/Localization.h"
#include "app/settings/HistoryRowText.h"
#include "app/settings/PageUpdates.h"
#include "app/settings/SettingsText.h"
#include "app/ui/Button.h"
#include "app/ui/IconShape.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/Text.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/async/Clock.h"

namespace tovik::settings {
namespace {

constexpr double kFaint = 0.35, kHoverDuration = 0.12;

// The dictation's text in the body font, cut at the end after three lines; as tall as the lines
// it draws.
class ClippedText final : public QWidget {
 public:
  explicit ClippedText(QString text) : text_(std::move(text)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text_);
  }
  bool hasHeightForWidth() const override { return true; }
  // Rounded up, so a fractional height does not cut the last line. The style caps the height at
  // kMaxLines lines.
  int heightForWidth(int width) const override {
    return static_cast<int>(std::ceil(ui::paragraphSize(ui::Font::tovikBody, text_, width, style()).height()));
  }
  QSize sizeHint() const override {
    const QSizeF size = ui::paragraphSize(ui::Font::tovikBody, text_, 0, style());
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
  }
  // A widget with no width yet is measured at width 1, so the paragraph is never asked for a zero
  // width here.
  QSize minimumSizeHint() const override { return {0, heightForWidth(std::max(width(), 1))}; }
  int lineCount() const {
    // Rounding to the nearest whole number absorbs the pixel fraction added by heightForWidth().
    // With a line height of 16.5, three lines take 49.5, which becomes 50, and 50 / 16.5 = 3.03
    // gives 3.
    const double line = ui::TextMetrics(ui::Font::tovikBody).lineHeight();
    return static_cast<int>(std::lround(heightForWidth(width()) / line));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(ui::Color::tovikText.resolve(this));
    ui::drawParagraph(painter, ui::Font::tovikBody, rect(), text_, style());
  }

 private:
  // Measuring and painting share this style, so the height reported matches the lines drawn.
  static ui::ParagraphStyle style() { return {.maxLines = HistoryRowView::kMaxLines}; }
  QString text_;
};

ui::Button* iconButton(const QString& label) {
  auto* button = new ui::Button(QString(), ui::ButtonStyle::icon(ui::Color::tovikTextSecondary));
  button->setToolTip(label);
  button->setAccessibleName(label);
  return button;
}

}  // namespace

HistoryRowView::HistoryRowView(const app::HistoryRow& row, const SettingsEnvironment& environment,
                               std::function<void()> onCopy, std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent),
      row_(row),
      environment_(environment),
      onCopy_(std::move(onCopy)),
      emphasis_(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 0,
                                                    [this] {
                                                      // The value is created before the constructor body
                                                      // makes the opacity effect, so the callback tests
                                                      // the pointer first.
                                                      if (fade_) setFade(fade_, buttonsOpacity());
                                                    })),
      mark_(environment.executor, environment.clock, [this](bool) {
        copy_->update();
        followEmphasis(true);
      }) {
  setObjectName(QStringLiteral("historyRow"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->setSpacing(14);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(5);
  text_ = new ClippedText(QString::fromStdString(row_.text));
  texts->addWidget(text_);
  metadata_ = new QWidget;
  auto* metadataLayout = new QHBoxLayout(metadata_);
  metadataLayout->setContentsMargins(0, 0, 0, 0);
  metadataLayout->setSpacing(6);
  // Time, separator and duration make 3 labels; an application name and its separator make 5. The
  // count has to match HistoryRowText::metadata(), because refreshMetadata() fills the labels by
  // index.
  const int pieces = row_.appName ? 5 : 3;
  for (int i = 0; i < pieces; ++i) {
    metadataLayout->addWidget(new ui::TextLabel(QString(), ui::Font::tovikCaption, ui::Color::tovikTextTertiary));
  }
  metadataLayout->addStretch(1);
  texts->addWidget(metadata_);
  layout->addLayout(texts, 1);

  auto* buttons = new QWidget;
  auto* buttonsLayout = new QHBoxLayout(buttons);
  buttonsLayout->setContentsMargins(0, 0, 0, 0);
  buttonsLayout->setSpacing(2);
  copy_ = iconButton(qtr("Копировать"));
  copy_->setIcon(
      [this](QPainter& painter, const QRectF& box, const QColor& color) {
        // The mark is read at each paint, so the update() in the mark's callback is enough to swap
        // the icon.
        const bool copied = mark_.isOn();
        ui::paintIcon(painter, copied ? ui::TovikIconName::check : ui::TovikIconName::copy, box,
                      copied ? ui::Color::tovikText.resolve(this) : color);
      },
      {15, 15});
  delete_ = iconButton(qtr("Удалить запись"));
  delete_->setIcon([](QPainter& painter, const QRectF& box,
                      const QColor& color) { ui::paintIcon(painter, ui::TovikIconName::trash, box, color); },
                   {15, 15});
  buttonsLayout->addWidget(copy_);
  buttonsLayout->addWidget(delete_);
  fade_ = new QGraphicsOpacityEffect(buttons);
  // The same opacity that buttonsOpacity() gives for an emphasis of 0.
  setFade(fade_, kFaint);
  buttons->setGraphicsEffect(fade_);
  layout->addWidget(buttons, 0, Qt::AlignVCenter);

  connect(copy_, &QAbstractButton::clicked, this, [this] {
    // The copy callback runs before the mark is turned on.
    if (onCopy_) onCopy_();
    mark_.press();
  });
  connect(delete_, &QAbstractButton::clicked, this, [onDelete = std::move(onDelete)] {
    if (onDelete) onDelete();
  });
  refreshMetadata();
}

HistoryRowView::~HistoryRowView() = default;

// Maps the emphasis to an opacity: 0 gives 0.35, 0.5 gives 0.675 and 1 gives 1.
double HistoryRowView::buttonsOpacity() const { return kFaint + (1 - kFaint) * emphasis_->value(); }

QStringList HistoryRowView::metadata() const {
  QStringList texts;
  for (auto* label : metadata_->findChildren<ui::TextLabel*>(Qt::FindDirectChildrenOnly)) texts << label->text();
  return texts;
}

// The cast holds because the constructor puts a ClippedText into text_.
int HistoryRowView::textLineCount() const { return static_cast<ClippedText*>(text_)->lineCount(); }

void HistoryRowView::refreshMetadata() {
  // Worked out when the row is made or shown again; no timer refreshes it.
  const QStringList pieces = HistoryRowText::metadata(row_, environment_.clock.wallNow(), app::Localization::localeTag());
  const auto labels = metadata_->findChildren<ui::TextLabel*>(Qt::FindDirectChildrenOnly);
  for (int i = 0; i < labels.size() && i < pieces.size(); ++i) labels[i]->setText(pieces[i]);
}

void HistoryRowView::followEmphasis(bool animated) {
  // Either reason alone keeps the buttons bright, so a pointer that leaves during the copy mark
  // does not fade them; they fade when the mark ends.
  const double target = hovering_ || mark_.isOn() ? 1 : 0;
  if (animated) {
    // The spring is used only while the mark is on and the pointer is away. Hovering, leaving
    // without a mark and the end of the mark use the 0.12 ease-out.
    emphasis_->animate(target, mark_.isOn() && !hovering_ ? ui::Theme::quickSpring : ui::Animation::easeOut(kHoverDuration));
  } else {
    emphasis_->set(target);
  }
}

void HistoryRowView::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  followEmphasis(true);
  QWidget::enterEvent(event);
}

void HistoryRowView::leaveEvent(QEvent* event) {
  hovering_ = false;
  followEmphasis(true);
  QWidget::leaveEvent(event);
}

void HistoryRowView::showEvent(QShowEvent* event) {
  // Relative times grow stale while the row is hidden, so they are worked out again at each show.
  refreshMetadata();
  QWidget::showEvent(event);
}

}  // namespace tovik::settings
