// A vocabulary list row: its spoken-forms line, its buttons, double click to edit.
#include <QTest>

#include <gtest/gtest.h>

#include "app/model/Localization.h"
#include "app/settings/VocabularyRowView.h"
#include "app/ui/Button.h"
#include "tests/app/support/ImageChecks.h"
#include "tests/app/ui/ControlsFixture.h"

namespace tovik::settings {
namespace {

using app::VocabularyRow;

class VocabularyRowViewTest : public ui::ControlsTest {
 protected:
  // Raised by the callbacks the row is given, so the tests count requests; nothing is really
  // edited or deleted.
  int edits = 0, deletes = 0;
};

TEST_F(VocabularyRowViewTest, SpokenFormsAreJoinedByADotOrSaidToBeNone) {
  // The line for a row without forms is translated text, so the language is fixed before it is
  // compared.
  app::Localization::setLanguage(app::UiLanguage::ru);
  EXPECT_EQ(VocabularyRowView::spokenLine(VocabularyRow{Uuid::random(), "Kubernetes", {"кубер", "k8s"}}),
            QStringLiteral("кубер · k8s"));
  EXPECT_EQ(VocabularyRowView::spokenLine(VocabularyRow{Uuid::random(), "Kubernetes", {}}),
            QStringLiteral("Без вариантов произношения"));
}

TEST_F(VocabularyRowViewTest, DoubleClickEditsSingleClickDoesNotAndTheButtonsWorkWhileFaint) {
  VocabularyRowView row(VocabularyRow{Uuid::random(), "Kubernetes", {"кубер"}}, [this] { ++edits; },
                        [this] { ++deletes; });
  row.resize(480, row.sizeHint().height());
  showActive(row);
  // The middle of the row, meant to hit neither button, so that the clicks reach the row itself.
  const QPoint blank(row.width() / 2, row.height() / 2);
  QTest::mouseClick(&row, Qt::LeftButton, {}, blank);
  EXPECT_EQ(edits, 0);
  // QTest sends a full single click ahead of the double-click event. The count must still go from
  // 0 to 1 and not to 2.
  QTest::mouseDClick(&row, Qt::LeftButton, {}, blank);
  EXPECT_EQ(edits, 1);

  // Away from the pointer the buttons are only drawn faint. They stay enabled, so the clicks below
  // must land.
  EXPECT_DOUBLE_EQ(row.buttonsOpacity(), 0.35);
  row.editButton()->click();
  row.deleteButton()->click();
  // One edit from the double click and one from the button.
  EXPECT_EQ(edits, 2);
  EXPECT_EQ(deletes, 1);

  hover(&row, true);
  // Time is virtual: the fade moves only when the clock does, and 0.12 seconds must bring it
  // exactly to its end value in either direction.
  clock.advance(0.12);
  EXPECT_DOUBLE_EQ(row.buttonsOpacity(), 1);
  hover(&row, false);
  clock.advance(0.12);
  EXPECT_DOUBLE_EQ(row.buttonsOpacity(), 0.35);
}

TEST_F(VocabularyRowViewTest, ReviewShots) {
  // The callbacks are left empty because nothing is clicked here.
  VocabularyRowView with(VocabularyRow{Uuid::random(), "useEffect", {"юз эффект", "юзэффект"}}, {}, {});
  VocabularyRowView without(VocabularyRow{Uuid::random(), "Kubernetes", {}}, {}, {});
  for (VocabularyRowView* row : {&with, &without}) row->resize(480, row->sizeHint().height());
  testing::renderForTest(with, in(ui::Appearance::light), QStringLiteral("forms"));
  const QImage image = testing::renderForTest(without, in(ui::Appearance::dark), QStringLiteral("none-dark"));
  EXPECT_FALSE(image.isNull());
}

}  // namespace
}  // namespace tovik::settings
