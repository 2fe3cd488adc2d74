#include "app/reportviews/ReportParts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/ui/Shapes.h"
#include "app/ui/SnapshotMode.h"
#include "app/ui/Text.h"
#include "app/ui/TextLabel.h"
#include "app/ui/TovikIcon.h"

namespace tovik::reportviews {
namespace {

// What it watches draws nothing in a shot.
class ShotHider final : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    return event->type() == QEvent::Paint && ui::snapshotMode(static_cast<QWidget*>(watched));
  }
};

}  // namespace

// The description drawn as text, only in a shot (the editor draws nothing there). A plain
// widget, not a label: outside a shot it is neither seen nor read out.
class ShotText final : public QWidget {
 public:
  explicit ShotText(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  const QString& text() const { return text_; }
  void setText(const QString& text) {
    text_ = text;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!ui::snapshotMode(this) || text_.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(ui::Color::tovikText.resolve(this));
    ui::drawText(painter, ui::Font::tovikBody, QRectF(rect()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
  }

 private:
  QString text_;
};

ReportLine::ReportLine(ui::TovikIconName icon, const QString& text, Kind kind, QWidget* parent)
    : QWidget(parent) {
  const ui::Color color = kind == Kind::included ? ui::Color::tovikText : ui::Color::tovikTextSecondary;
  label_ = new ui::TextLabel(text, ui::Font::tovikCaption, color);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kSpacing);

  // The icon's bottom edge 2 below the first baseline of the text.
  const double baseline = ui::TextMetrics(ui::Font::tovikCaption).ascent();
  const int top = std::max(0, static_cast<int>(std::lround(baseline + 2 - kIconSize)));
  auto* frame = new QWidget;
  frame->setFixedWidth(kIconFrame);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(0, top, 0, 0);
  column->setSpacing(0);
  auto* glyph = new ui::TovikIcon(icon, kIconSize);
  glyph->setColor(color);
  column->addWidget(glyph, 0, Qt::AlignHCenter | Qt::AlignTop);
  column->addStretch(1);
  row->addWidget(frame);
  row->addWidget(label_, 1);
}

DescriptionField::DescriptionField(const QString& placeholder, QWidget* parent)
    : QWidget(parent),
      placeholder_(new ui::TextLabel(placeholder, ui::Font::tovikBody, ui::Color::tovikTextTertiary, this)),
      editor_(new QPlainTextEdit(this)),
      shotText_(new ShotText(this)) {
  placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->setTabChangesFocus(true);
  editor_->setFont(ui::Font::tovikBody.qfont());
  editor_->viewport()->setAutoFillBackground(false);
  editor_->setStyleSheet("QPlainTextEdit { background: transparent; }");
  editor_->document()->setDocumentMargin(0);
  editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // No editor in a shot: neither its text nor its scroll bar.
  auto* hider = new ShotHider(editor_);
  editor_->installEventFilter(hider);
  for (QWidget* part : editor_->findChildren<QWidget*>()) part->installEventFilter(hider);
  setFixedHeight(kHeight);
}

void DescriptionField::setShotText(const QString& text) { shotText_->setText(text); }

const QString& DescriptionField::shotText() const { return shotText_->text(); }

void DescriptionField::resizeEvent(QResizeEvent*) {
  placeholder_->setGeometry(rect().adjusted(14, 11, -14, -11));
  shotText_->setGeometry(rect().adjusted(14, 11, -14, -11));
  editor_->setGeometry(rect().adjusted(9, 7, -9, -7));
}

PreviewWell::PreviewWell(QWidget* content, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  setFixedHeight(kHeight);
}

void PreviewWell::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(ui::Shape::roundedRect(kRadius).path(QRectF(rect())), ui::Color::tovikSurfaceSecondary.resolve(this));
}

}  // namespace tovik::reportviews
