// The vocabulary editor sheet: what it shows, what Save, Return, Cancel and Escape do.
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

#include "app/model/AppViewModel.h"
#include "app/settings/TovikTextField.h"
#include "app/settings/VocabularyEditorSheet.h"
#include "app/ui/Button.h"
#include "tests/app/support/ImageChecks.h"
#include "tests/app/ui/ControlsFixture.h"

namespace tovik::settings {
namespace {

using app::VocabularyRow;

// Opens the editor sheet over one vocabulary row and closes it through its buttons or keys, then
// looks at what was handed back. The save callback stores the edited row in `saved`, so an empty
// `saved` means that no save took place. The sheet is not run with exec(): clicks and keys act at
// once, and result() and isVisible() tell how it ended. Tests that send keys show and activate the
// sheet first.
class VocabularyEditorSheetTest : public ui::ControlsTest {
 protected:
  // Two spoken forms, so that joining and splitting them again has something to show.
  VocabularyRow row{Uuid::random(), "Kubernetes", {"a", "b"}};
  std::optional<VocabularyRow> saved;
  // Captures the fixture, which outlives the sheets because they are local to the tests.
  std::function<void(const VocabularyRow&)> onSave = [this](const VocabularyRow& edited) { saved = edited; };
};

TEST_F(VocabularyEditorSheetTest, AnUnchangedSaveKeepsTheFormsItShowsJoined) {
  VocabularyEditorSheet sheet(row, onSave);
  EXPECT_EQ(sheet.writtenField()->text(), QStringLiteral("Kubernetes"));
  EXPECT_EQ(sheet.spokenField()->text(), QStringLiteral("a, b"));
  EXPECT_EQ(sheet.width(), 400);
  sheet.saveButton()->click();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->id, row.id);
  EXPECT_EQ(saved->canonical, "Kubernetes");
  // The saved forms go through normalize() before the comparison, as the application state does
  // when it stores them. Splitting "a, b" at the comma can leave " b" with its blank, which is not
  // yet equal to "b".
  EXPECT_EQ(app::AppViewModel::normalize(saved->spokenForms), row.spokenForms);
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(VocabularyEditorSheetTest, AnEmptiedSpokenFieldSavesNoFormsAndReturnSaves) {
  VocabularyEditorSheet sheet(row, onSave);
  showActive(sheet);
  sheet.spokenField()->setText({});
  // Return is pressed in the spoken field, not the written one, and has to save from there too.
  QTest::keyClick(sheet.spokenField()->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->spokenForms.empty());
}

// Each sheet lives in its own block and is gone before the next one opens. Both would write to the
// same `saved`, so the single check at the end covers the two ways out.
TEST_F(VocabularyEditorSheetTest, CancelAndEscapeNeverSave) {
  {
    VocabularyEditorSheet sheet(row, onSave);
    showActive(sheet);
    sheet.writtenField()->setText(QStringLiteral("Changed"));
    sheet.cancelButton()->click();
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
  }
  {
    VocabularyEditorSheet sheet(row, onSave);
    showActive(sheet);
    sheet.writtenField()->setText(QStringLiteral("Changed"));
    // The key is sent to the line edit that is being typed in, and must get from there to the
    // dialog to close it.
    QTest::keyClick(sheet.writtenField()->lineEdit(), Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
  }
  EXPECT_FALSE(saved);
}

TEST_F(VocabularyEditorSheetTest, ABlankWrittenFormDisablesSaveAndReturn) {
  VocabularyEditorSheet sheet(row, onSave);
  showActive(sheet);
  for (const QString& blank : {QStringLiteral(""), QStringLiteral("  \t"), QStringLiteral("\u2028"), QStringLiteral(" \n ")}) {
    sheet.writtenField()->setText(blank);
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    QTest::keyClick(sheet.writtenField()->lineEdit(), Qt::Key_Return);
    // A disabled button is not enough: Return must neither save nor close the sheet by another
    // way.
    EXPECT_TRUE(sheet.isVisible());
  }
  EXPECT_FALSE(saved);
  // Blanks around real text do no harm, and the button comes back on as soon as the text changes.
  sheet.writtenField()->setText(QStringLiteral(" K8s "));
  EXPECT_TRUE(sheet.saveButton()->isEnabled());
}

TEST_F(VocabularyEditorSheetTest, ReviewShots) {
  VocabularyEditorSheet sheet(row, onSave);
  // The sheet is not shown here, so it has to be brought to its layout's size before it is
  // rendered.
  sheet.adjustSize();
  for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
    const QImage image = testing::renderForTest(
        sheet, in(appearance), appearance == ui::Appearance::light ? QStringLiteral("light") : QStringLiteral("dark"));
    // A point close to the corner holds only the background, so the colour can be compared
    // exactly.
    EXPECT_EQ(testing::pixelAt(image, {4, 4}), ui::Color::tovikBackground.resolve(appearance));
  }
}

}  // namespace
}  // namespace tovik::settings
