/*
 * Exercises a read-only text widget built around a QPlainTextEdit: the editor's settings, what a
 * new text does to scroll and selection, how a text is cut by user-perceived characters, and how
 * it paints live and in snapshot mode. The tests feed it through setText and read the result back
 * from the inner editor or from rendered pixels. The snapshot test builds its comparison text with
 * firstGraphemeClusters, the function the table of cuts checks by itself, so a fault there can
 * show up in both tests.
 */
#include "app/ui/ReadOnlyTextView.h"

#include <QFontInfo>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/app/support/ImageChecks.h"
#include "tests/app/ui/ControlsFixture.h"

namespace tovik::ui {
namespace {

using tovik::testing::renderForTest;

class ReadOnlyTextViewTest : public ControlsTest {
 protected:
  static QString lines(int count) {
    QStringList list;
    // Lines are joined without a trailing newline, so lines(80) is an exact prefix of lines(81):
    // the two texts differ only in their tail.
    for (int i = 0; i < count; ++i) list << QStringLiteral("  \"line %1\": %1,").arg(i);
    return list.join('\n');
  }

  // True when some pixel of `image` differs from its top-left pixel (something was drawn).
  static bool hasInk(const QImage& image) {
    // The corner pixel stands for the background, so an image filled evenly with one colour,
    // whatever it is, counts as having no ink.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != first) return true;
    return false;
  }
};

TEST_F(ReadOnlyTextViewTest, IsAReadOnlySelectableMonospacedTextWithoutBackground) {
  ReadOnlyTextView view;
  QPlainTextEdit* editor = view.editor();
  EXPECT_TRUE(editor->isReadOnly());
  EXPECT_TRUE(editor->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(editor->textInteractionFlags() & Qt::TextSelectableByKeyboard);
  EXPECT_FALSE(editor->textInteractionFlags() & Qt::TextEditable);
  EXPECT_EQ(editor->frameShape(), QFrame::NoFrame);
  EXPECT_FALSE(editor->viewport()->autoFillBackground());
  EXPECT_FALSE(editor->backgroundVisible());
  EXPECT_DOUBLE_EQ(editor->document()->documentMargin(), 8);
  // QFontInfo describes the font that was really matched, not the one requested, so a silent
  // fallback to another family fails here.
  const QFontInfo font(editor->font());
  EXPECT_EQ(font.family(), QStringLiteral("DejaVu Sans Mono"));
  EXPECT_TRUE(font.fixedPitch());
  EXPECT_EQ(font.pixelSize(), 11);
  EXPECT_EQ(editor->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

  // Typing into it changes nothing.
  view.setText(QStringLiteral("{}"));
  view.resize(200, 100);
  showActive(view);
  editor->setFocus();
  QTest::keyClicks(editor, QStringLiteral("abc"));
  // Backspace takes a different path from typed letters, so deletion is tried as well as
  // insertion.
  QTest::keyClick(editor, Qt::Key_Backspace);
  EXPECT_EQ(view.text(), QStringLiteral("{}"));
}

TEST_F(ReadOnlyTextViewTest, TheSameTextKeepsScrollAndSelectionANewOneStartsAtTheTop) {
  ReadOnlyTextView view;
  view.resize(240, 120);
  view.setText(lines(80));
  showActive(view);
  QScrollBar* bar = view.editor()->verticalScrollBar();
  // Without a scroll range the bar would stay at 0, and the later check that a new text returns to
  // 0 would prove nothing.
  ASSERT_GT(bar->maximum(), 0) << "80 lines scroll in 120 pixels";

  bar->setValue(bar->maximum() / 2);
  view.editor()->selectAll();
  const int scrolled = bar->value();
  ASSERT_GT(scrolled, 0);

  // This builds a fresh string with the same content, so the view has to recognise equality by
  // value.
  view.setText(lines(80));
  EXPECT_EQ(bar->value(), scrolled) << "an equal text is left alone";
  EXPECT_TRUE(view.editor()->textCursor().hasSelection());

  view.setText(lines(81));
  EXPECT_EQ(bar->value(), 0) << "a new text starts at its top";
  EXPECT_FALSE(view.editor()->textCursor().hasSelection());
  EXPECT_EQ(view.text(), lines(81));
  // selectAll left the cursor at the end of the old text, so position 0 shows that the cursor was
  // moved too, not just its selection dropped.
  EXPECT_EQ(view.editor()->textCursor().position(), 0);
}

TEST_F(ReadOnlyTextViewTest, TheCutKeepsWholeUserPerceivedCharacters) {
  const QString family = QString::fromUtf8("👨‍👩‍👧");  // three people joined: one character
  const QString flag = QString::fromUtf8("🇷🇺");
  const QString accented = QString::fromUtf8("e\u0301\u0323");  // e with two combining marks
  struct Case {
    QString text;
    // Counts grapheme clusters, not QString's UTF-16 units. The joined family is one cluster of 8
    // units, so a cut of 2 keeps 16 units of family + family + "x"; "\r\n" is also one cluster, so
    // a cut of 2 keeps three units of "a\r\nb".
    int cut;
    QString expected;
  };
  const Case cases[] = {
      {QStringLiteral("abc"), 900, QStringLiteral("abc")},
      {QStringLiteral("abc"), 3, QStringLiteral("abc")},
      {QStringLiteral("abcd"), 3, QStringLiteral("abc")},
      {QStringLiteral("abc"), 0, QString()},
      {QString(), 5, QString()},
      {family + family + QStringLiteral("x"), 2, family + family},
      {family + QStringLiteral("x"), 1, family},
      {flag + flag + flag, 2, flag + flag},
      {accented + accented + QStringLiteral("y"), 1, accented},
      {QStringLiteral("ab") + accented, 3, QStringLiteral("ab") + accented},
      {QStringLiteral("a\r\nb"), 2, QStringLiteral("a\r\n")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadOnlyTextView::firstGraphemeClusters(c.text, c.cut), c.expected) << c.text.toStdString() << " cut " << c.cut;
  }
  // 900 emoji: all of them stay, the 901st goes.
  QString many;
  for (int i = 0; i < 901; ++i) many += family;
  // The expected text is measured in UTF-16 units: 901 families of 8 units make 7208, and dropping
  // the last one leaves 7200.
  EXPECT_EQ(ReadOnlyTextView::firstGraphemeClusters(many, 900), many.left(many.size() - family.size()));
}

TEST_F(ReadOnlyTextViewTest, InSnapshotModeDrawsOnlyTheCutTextAsAStillText) {
  // A view of the whole long text and one of just its first clusters render alike: what is past
  // the cut is not drawn, neither is the editor (its scroll bar, its caret) or a background.
  const QString text = lines(200);
  ReadOnlyTextView whole;
  whole.setFixedSize(260, 180);
  whole.setText(text);
  whole.setSnapshotCut(40);
  // Scrolled away from the top, so a shot that followed the editor's position would differ from
  // the other view's.
  whole.editor()->verticalScrollBar()->setValue(30);
  ReadOnlyTextView cut;
  cut.setFixedSize(260, 180);
  cut.setText(ReadOnlyTextView::firstGraphemeClusters(text, 40));
  // The text is already only 40 clusters long, so this cut removes nothing; it just puts the
  // second view into the same mode.
  cut.setSnapshotCut(100000);
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    const QString label = appearance == Appearance::light ? QStringLiteral("light") : QStringLiteral("dark");
    const QImage shot = renderForTest(whole, in(appearance), label);
    EXPECT_EQ(shot, renderForTest(cut, in(appearance), label + "-cut"));
    EXPECT_TRUE(hasInk(shot));
    // No fill of its own: the corner shows the window's background the shot stands on.
    EXPECT_TRUE(tovik::testing::colorNear(shot.pixelColor(0, 0), background(appearance), 0)) << "no background";
    // The text stays 10 in from the edges and is drawn in the secondary text colour.
    const QColor ink = Color::tovikTextSecondary.resolve(appearance);
    bool inkFound = false;
    // Both start past the last pixel and shrink to the first column and row holding anything but
    // background. With nothing drawn they would still pass the lower bounds below, which is why
    // inkFound is checked too.
    int left = shot.width(), top = shot.height();
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (tovik::testing::colorNear(c, background(appearance), 0)) continue;
        left = std::min(left, x);
        top = std::min(top, y);
        // Antialiased glyph edges blend with the background, so one pixel close to the full ink
        // colour is enough.
        if (tovik::testing::colorNear(c, ink, 2)) inkFound = true;
      }
    }
    EXPECT_GE(left, 2 * ReadOnlyTextView::kSnapshotPadding - 1) << "image pixels at scale 2";
    EXPECT_GE(top, 2 * ReadOnlyTextView::kSnapshotPadding - 1);
    EXPECT_TRUE(inkFound) << label.toStdString();
  }
  EXPECT_EQ(whole.editor()->verticalScrollBar()->value(), 30) << "the shot leaves the reader's scroll alone";
}

TEST_F(ReadOnlyTextViewTest, OnScreenTheTextTakesTheSecondaryColourOfItsAppearance) {
  ReadOnlyTextView view;
  view.resize(200, 60);
  view.setText(QStringLiteral("████"));
  showActive(view);
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    // The same view is repainted under each override, so a colour kept from the light pass would
    // fail the dark one.
    setAppearanceOverride(&view, appearance);
    const QImage image = paintNow(view, appearance == Appearance::light ? "light" : "dark");
    // The block glyphs are solid ink just past the inset.
    const QColor c = tovik::testing::pixelAt(image, QPointF(ReadOnlyTextView::kInset + 3, ReadOnlyTextView::kInset + 6));
    EXPECT_TRUE(tovik::testing::colorNear(c, Color::tovikTextSecondary.resolve(appearance), 3))
        << c.name().toStdString();
  }
}

}  // namespace
}  // namespace tovik::ui
