#pragma once

#include <QString>
#include <QWidget>

class QPlainTextEdit;

namespace tovik::ui {

// A scrolling, selectable, read-only text without background: a QPlainTextEdit in DejaVu Sans
// Mono 11 pt with an inset of 8, in tovikTextSecondary, with a vertical scroll bar when the text
// is taller than the view. Setting the same text again keeps the reader's scroll position and
// selection; a new text starts at its top.
//
// In snapshot mode the editor draws nothing: the view draws the first grapheme clusters of the
// text (setSnapshotCut, 900 by default) as a still text, 10 in from every edge, so that a shot
// never depends on a scroll position or on how long the text is.
class ReadOnlyTextView : public QWidget {
  Q_OBJECT

 public:
  explicit ReadOnlyTextView(QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const;
  // For focus, selection and scroll in tests.
  QPlainTextEdit* editor() const { return editor_; }
  void setSnapshotCut(int graphemeClusters);
  int snapshotCut() const { return snapshotCut_; }

  // `text` cut after its first `graphemeClusters` user-perceived characters (whole emoji
  // sequences and letters with their combining marks), unchanged when it is shorter.
  static QString firstGraphemeClusters(const QString& text, int graphemeClusters);

  static constexpr int kInset = 8;
  static constexpr int kSnapshotPadding = 10;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void followAppearance();

  QPlainTextEdit* editor_;
  int snapshotCut_ = 900;
};

}  // namespace tovik::ui
