/*
 * Draws one vocabulary term as a list row, with the term and its spoken forms on the left and the
 * edit and delete buttons on the right. Pointer enter and leave animate one value between 0 and 1,
 * which is turned into the opacity of an effect that both buttons share. Clicks and double clicks
 * leave through the callbacks given at construction. The row keeps a copy of its data, so a list
 * can compare it with newer data.
 */
#include "app/settings/VocabularyRowView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/settings/PageUpdates.h"
#include "app/settings/SettingsText.h"
#include "app/ui/Button.h"
#include "app/ui/IconShape.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

namespace tovik::settings {
namespace {

constexpr double kFaint = 0.35, kHoverDuration = 0.12;

// The written form: DejaVu Sans Mono at 13, wrapping, in the text colour of the appearance;
// named by its text, so a screen reader says the term.
class MonoLabel final : public QWidget {
 public:
  explicit MonoLabel(QString text) : text_(std::move(text)) {
    setAccessibleName(text_);
    font_ = QFont(QStringLiteral("DejaVu Sans Mono"));
    font_.setPixelSize(13);
    font_.setWeight(QFont::Medium);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  // Measures with the same font and flags as paintEvent, so the height fits what is drawn. The
  // width is kept at 1 or more, and 100000 is merely room enough for the wrapped lines.
  int heightForWidth(int width) const override {
    return QFontMetrics(font_).boundingRect(QRect(0, 0, std::max(width, 1), 100000), flags, text_).height();
  }
  QSize sizeHint() const override { return QFontMetrics(font_).size(0, text_); }
  // A minimum width of 0 lets a layout squeeze the label below its unwrapped width; the text then
  // wraps and grows in height.
  QSize minimumSizeHint() const override { return {0, QFontMetrics(font_).height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setFont(font_);
    painter.setPen(ui::Color::tovikText.resolve(this));
    painter.drawText(rect(), flags, text_);
  }

 private:
  // Breaks inside words as well, since a long term without spaces could not wrap otherwise.
  static constexpr int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;
  QString text_;
  QFont font_;
};

ui::Button* iconButton(ui::TovikIconName icon, const QString& label) {
  auto* button = new ui::Button(QString(), ui::ButtonStyle::icon(ui::Color::tovikTextSecondary));
  // The icon name is captured by value because the painting function runs after this call has
  // returned.
  button->setIcon([icon](QPainter& painter, const QRectF& box, const QColor& color) { ui::paintIcon(painter, icon, box, color); },
                  {15, 15});
  button->setToolTip(label);
  button->setAccessibleName(label);
  return button;
}

}  // namespace

QString VocabularyRowView::spokenLine(const app::VocabularyRow& row) {
  if (row.spokenForms.empty()) return qtr("Без вариантов произношения");
  QStringList forms;
  for (const std::string& form : row.spokenForms) forms << QString::fromStdString(form);
  return forms.join(QStringLiteral(" · "));
}

VocabularyRowView::VocabularyRowView(const app::VocabularyRow& row, std::function<void()> onEdit,
                                     std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), row_(row), onEdit_(std::move(onEdit)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 11, 16, 11);
  layout->setSpacing(14);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(new MonoLabel(QString::fromStdString(row.canonical)));
  auto* spoken = new ui::TextLabel(spokenLine(row), ui::Font::tovikCaption,
                                   row.spokenForms.empty() ? ui::Color::tovikTextTertiary : ui::Color::tovikTextSecondary);
  spoken->setObjectName(QStringLiteral("spokenForms"));
  texts->addWidget(spoken);
  layout->addLayout(texts, 1);

  auto* buttons = new QWidget;
  auto* buttonsLayout = new QHBoxLayout(buttons);
  buttonsLayout->setContentsMargins(0, 0, 0, 0);
  buttonsLayout->setSpacing(2);
  edit_ = iconButton(ui::TovikIconName::pencil, qtr("Изменить"));
  delete_ = iconButton(ui::TovikIconName::trash, qtr("Удалить"));
  buttonsLayout->addWidget(edit_);
  buttonsLayout->addWidget(delete_);
  // One effect on the container fades both buttons together. It alters only how they are drawn, so
  // they take clicks even when faint.
  fade_ = new QGraphicsOpacityEffect(buttons);
  setFade(fade_, kFaint);
  buttons->setGraphicsEffect(fade_);
  layout->addWidget(buttons, 0, Qt::AlignVCenter);

  // Starts at 0, which matches the kFaint set above. The callback reads hover_ through
  // buttonsOpacity(), so it must not run before hover_ is assigned.
  hover_ = std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 0, [this] {
    setFade(fade_, buttonsOpacity());
  });
  connect(edit_, &QAbstractButton::clicked, this, [this] {
    if (onEdit_) onEdit_();
  });
  // Only this click needs onDelete, so the lambda owns it; onEdit_ is a member because the double
  // click uses it too.
  connect(delete_, &QAbstractButton::clicked, this, [onDelete = std::move(onDelete)] {
    if (onDelete) onDelete();
  });
}

// Defined here because the unique_ptr needs the complete AnimatedValue type to delete it; the
// header only declares it.
VocabularyRowView::~VocabularyRowView() = default;

// Maps 0..1 to 0.35..1: halfway through the fade it gives 0.35 + 0.65 * 0.5 = 0.675.
double VocabularyRowView::buttonsOpacity() const { return kFaint + (1 - kFaint) * hover_->value(); }

void VocabularyRowView::setHovering(bool hovering) {
  hover_->animate(hovering ? 1 : 0, ui::Animation::easeOut(kHoverDuration));
}

void VocabularyRowView::enterEvent(QEnterEvent* event) {
  setHovering(true);
  QWidget::enterEvent(event);
}

void VocabularyRowView::leaveEvent(QEvent* event) {
  setHovering(false);
  QWidget::leaveEvent(event);
}

void VocabularyRowView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && onEdit_) onEdit_();
  // Accepted for every mouse button, so the double click does not travel on to the parent widget.
  event->accept();
}

}  // namespace tovik::settings
