/*
 * Wraps a QPlainTextEdit and switches between two ways of drawing its text. Normally the editor
 * paints itself, and the event filter sets its text colour just before the viewport paints. In
 * snapshot mode the filter swallows the paint events of the editor and its children, which leaves
 * visible what paintEvent() draws on the view beneath them. The editor holds the only copy of the
 * text, and both ways read it from there.
 */
#include "app/ui/ReadOnlyTextView.h"

#include <QEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>

#include "app/ui/SnapshotMode.h"
#include "app/ui/Theme.h"
#include "core/unicode/Unicode.h"

namespace tovik::ui {
namespace {

QFont monospaced() {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(11);
  font.setWeight(QFont::Normal);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

}  // namespace

ReadOnlyTextView::ReadOnlyTextView(QWidget* parent) : QWidget(parent), editor_(new QPlainTextEdit(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(editor_);

  editor_->setReadOnly(true);
  // Tab moves on: there is nothing to type into.
  editor_->setTabChangesFocus(true);
  editor_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Wrapping at the view's width goes with the horizontal bar being off: longer lines could not be
  // scrolled to.
  editor_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  editor_->setBackgroundVisible(false);
  editor_->setAutoFillBackground(false);
  editor_->viewport()->setAutoFillBackground(false);
  editor_->document()->setDocumentMargin(kInset);
  editor_->setFont(monospaced());

  // The editor and everything in it (viewport, scroll bars) paint nothing in snapshot mode,
  // and the viewport takes the text colour of the appearance it paints in.
  editor_->installEventFilter(this);
  for (QWidget* child : editor_->findChildren<QWidget*>()) child->installEventFilter(this);
}

void ReadOnlyTextView::setText(const QString& text) {
  // setPlainText() would reset cursor, selection and scroll position even for an equal text.
  if (editor_->toPlainText() == text) return;
  editor_->setPlainText(text);
  editor_->moveCursor(QTextCursor::Start);
  editor_->verticalScrollBar()->setValue(0);
  // Repaints the view itself too, because in snapshot mode the text is drawn there and not by the
  // editor.
  update();
}

QString ReadOnlyTextView::text() const { return editor_->toPlainText(); }

void ReadOnlyTextView::setSnapshotCut(int graphemeClusters) {
  // A negative cut counts as 0, which draws no text.
  snapshotCut_ = std::max(0, graphemeClusters);
  update();
}

QString ReadOnlyTextView::firstGraphemeClusters(const QString& text, int graphemeClusters) {
  if (graphemeClusters <= 0) return {};
  // Every cluster is at least one UTF-16 unit: a text no longer than the cut is whole.
  if (text.size() <= graphemeClusters) return text;
  const unicode::UnicodeString units(reinterpret_cast<const char16_t*>(text.utf16()),
                                     static_cast<std::int32_t>(text.size()));
  const std::vector<std::int32_t> boundaries = unicode::graphemeBoundaries(units);
  // The boundaries include both the start and the end of the text, so there is one more of them
  // than clusters. An e, a combining accent and an x give 0, 2, 3, thus two clusters; a cut of 1
  // keeps the first 2 units and does not part the accent from its letter.
  const std::size_t clusters = boundaries.size() - 1;
  if (static_cast<std::size_t>(graphemeClusters) >= clusters) return text;
  return text.left(boundaries[static_cast<std::size_t>(graphemeClusters)]);
}

void ReadOnlyTextView::followAppearance() {
  const QColor color = Color::tovikTextSecondary.resolve(this);
  // Setting a palette asks for another repaint, so doing it on every paint would keep the view
  // repainting without end.
  if (editor_->palette().color(QPalette::Text) == color) return;
  QPalette palette = editor_->palette();
  palette.setColor(QPalette::Text, color);
  editor_->setPalette(palette);
}

bool ReadOnlyTextView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint) {
    // Returning true stops the event here, so the watched widget never paints.
    if (snapshotMode(this)) return true;
    // The filter runs before the viewport handles the event, so the new colour already applies to
    // this paint.
    if (watched == editor_->viewport()) followAppearance();
  } else if (event->type() == QEvent::ChildAdded && watched == editor_) {
    // Widgets added to the editor after construction need the filter as well, or they would show
    // up in a snapshot.
    if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) child->installEventFilter(this);
  }
  return QWidget::eventFilter(watched, event);
}

void ReadOnlyTextView::paintEvent(QPaintEvent*) {
  if (!snapshotMode(this)) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(editor_->font());
  painter.setPen(Color::tovikTextSecondary.resolve(this));
  const QRect area = rect().adjusted(kSnapshotPadding, kSnapshotPadding, -kSnapshotPadding, -kSnapshotPadding);
  // Text beyond the padded area is clipped, so a long cut in a small view still leaves the margin
  // free.
  painter.setClipRect(area);
  painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere,
                   firstGraphemeClusters(editor_->toPlainText(), snapshotCut_));
}

}  // namespace tovik::ui
