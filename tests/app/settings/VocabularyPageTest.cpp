// The vocabulary page over the application state: the add form and its one written-form rule,
// the learning switch, the terms list with its count, deleting, and the editor sheet. Review
// shots light and dark.
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "app/settings/SettingsView.h"
#include "app/settings/TovikTextField.h"
#include "app/settings/VocabularyEditorSheet.h"
#include "app/settings/VocabularyRowView.h"
#include "app/settings/VocabularySettingsView.h"
#include "app/ui/Button.h"
#include "app/ui/Card.h"
#include "app/ui/SectionLabel.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Toggle.h"
#include "tests/app/settings/SettingsFixture.h"

namespace tovik::settings {
namespace {

using app::VocabularyRow;
using testing::renderForTest;

// Every test calls launch() before page(), which dereferences `bridge`.
class VocabularyPageTest : public SettingsTest {
 protected:
  // The height is asked of the view for the same 540 width it is given, so the page is laid out at
  // the height it wants itself.
  std::unique_ptr<VocabularySettingsView> page() {
    auto view = std::make_unique<VocabularySettingsView>(*bridge, environment());
    view->resize(540, view->heightForWidth(540));
    return view;
  }
  // Both fields are always set, so text that a refused case left behind cannot leak into the next
  // one.
  static void fill(VocabularySettingsView& view, const QString& written, const QString& spoken) {
    view.writtenField()->setText(written);
    view.spokenField()->setText(spoken);
  }
  static void pressReturn(QLineEdit* edit) { QTest::keyClick(edit, Qt::Key_Return); }
};

// The cases share one page and one state and run in order, so the rows pile up: four cases store a
// row and two store none, which gives the four rows counted after the loop.
TEST_F(VocabularyPageTest, AddsWhatTheFormHoldsAndEmptiesItOnlyAfterARowWasAdded) {
  launch();
  auto view = page();
  showActive(*view);
  struct Case {
    const char* name;
    QString written, spoken;
    // True presses Return in the spoken field, false clicks the add button; the two ways have to
    // agree.
    bool viaReturn;
    std::optional<VocabularyRow> stored;  // id unused; none: nothing added
  };
  // In the second case the commas cut the spoken text into four pieces. "Кубер" repeats "кубер"
  // but for its case and the third piece is blank, so "кубер" and "k8s" remain, in the order
  // typed.
  const Case cases[] = {
      {"trimmed written form", "  Kubernetes ", "", false, VocabularyRow{{}, "Kubernetes", {}}},
      {"forms split, blanks and case repeats dropped", "Kubernetes", "кубер, Кубер, , k8s", true,
       VocabularyRow{{}, "Kubernetes", {"кубер", "k8s"}}},
      {"only commas: no forms", "useEffect", ", , ", false, VocabularyRow{{}, "useEffect", {}}},
      {"a repeated written form is a second row", "Kubernetes", "", true, VocabularyRow{{}, "Kubernetes", {}}},
      {"spaces only", "   \t", "кубер", true, std::nullopt},
      {"line breaks only", "\u2028\n", "кубер", true, std::nullopt},
  };
  for (const Case& c : cases) {
    fill(*view, c.written, c.spoken);
    // Read back from the fields and not taken from the case, so the later comparison is with what
    // the fields really held, even if one alters a tab or line break it is given.
    const QString typedWritten = view->writtenField()->text(), typedSpoken = view->spokenField()->text();
    const std::size_t before = vm->vocabulary.get().size();
    // Starting in the spoken field tells the outcomes apart: an added row moves the focus to the
    // written form, a refused one leaves it here.
    view->spokenField()->lineEdit()->setFocus();
    if (c.stored) {
      EXPECT_TRUE(view->addButton()->isEnabled()) << c.name;
      EXPECT_DOUBLE_EQ(view->addButton()->strength(), 1) << c.name;
    } else {
      // Blanks, tabs and line breaks, U+2028 among them, count as no written form. The filled
      // spoken field "кубер" does not make up for that.
      EXPECT_FALSE(view->addButton()->isEnabled()) << c.name;
      EXPECT_DOUBLE_EQ(view->addButton()->strength(), 0.5) << c.name;
    }
    // Both refused cases go through Return, so submitting has to refuse an empty written form by
    // itself and cannot lean on the button being disabled.
    if (c.viaReturn) {
      pressReturn(view->spokenField()->lineEdit());
    } else {
      view->addButton()->click();
    }
    if (!c.stored) {
      EXPECT_EQ(vm->vocabulary.get().size(), before) << c.name;
      EXPECT_EQ(view->writtenField()->text(), typedWritten) << c.name << ": the typed text stays";
      EXPECT_EQ(view->spokenField()->text(), typedSpoken) << c.name;
      EXPECT_TRUE(view->spokenField()->lineEdit()->hasFocus()) << c.name << ": the focus stays";
      continue;
    }
    // Fatal on failure, since back() on an empty vector is undefined. A new row goes to the end of
    // the list.
    ASSERT_EQ(vm->vocabulary.get().size(), before + 1) << c.name;
    const VocabularyRow& added = vm->vocabulary.get().back();
    EXPECT_EQ(added.canonical, c.stored->canonical) << c.name;
    EXPECT_EQ(added.spokenForms, c.stored->spokenForms) << c.name;
    EXPECT_TRUE(view->writtenField()->text().isEmpty()) << c.name;
    EXPECT_TRUE(view->spokenField()->text().isEmpty()) << c.name;
    EXPECT_TRUE(view->writtenField()->lineEdit()->hasFocus()) << c.name << ": ready for the next term";
  }
  EXPECT_EQ(view->rows().size(), 4u);
  // Rows 0 and 3 both hold "Kubernetes" without spoken forms, so their ids are all that tells them
  // apart.
  EXPECT_NE(vm->vocabulary.get()[0].id, vm->vocabulary.get()[3].id);

  // Return in the written-form field does nothing.
  fill(*view, "Qt", "");
  // "Qt" is a written form that could be added, so the unchanged count is due to the field Return
  // was pressed in and not to the text.
  pressReturn(view->writtenField()->lineEdit());
  EXPECT_EQ(vm->vocabulary.get().size(), 4u);
  EXPECT_EQ(view->writtenField()->text(), "Qt");
}

TEST_F(VocabularyPageTest, TheCountShowsOnlyWithRowsAndDeletingTheLastBringsTheEmptyCard) {
  launch();
  auto view = page();
  EXPECT_TRUE(view->termsLabel()->detailLabel()->isHidden());
  EXPECT_FALSE(view->emptyCard()->isHidden());
  EXPECT_TRUE(view->listCard()->isHidden());
  // The rows are put into the state behind the page's back, so the count and the cards have to
  // follow the state.
  vm->vocabulary.set({VocabularyRow{Uuid::random(), "Kubernetes", {"кубер"}}, VocabularyRow{Uuid::random(), "Qt", {}}});
  EXPECT_FALSE(view->termsLabel()->detailLabel()->isHidden());
  // The noun follows the number: 2 takes "термина", while 1 below takes "термин".
  EXPECT_EQ(view->termsLabel()->detailLabel()->text(), "2 термина");
  EXPECT_TRUE(view->emptyCard()->isHidden());
  ASSERT_EQ(view->rows().size(), 2u);

  // Empties the record, so that the comparison below sees the calls of the delete alone.
  harness.take();
  view->rows()[0]->deleteButton()->click();
  // Carries out any pending deleteLater() here, because the test does not return to an event loop
  // between the clicks.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(backendCalls(), std::vector<std::string>{"vocabularyDidChange 1"}) << "at once, no question";
  EXPECT_EQ(view->termsLabel()->detailLabel()->text(), "1 термин");
  // rows() is read afresh: the row that was second is now at index 0.
  view->rows()[0]->deleteButton()->click();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(vm->vocabulary.get().empty());
  EXPECT_TRUE(view->termsLabel()->detailLabel()->isHidden());
  EXPECT_FALSE(view->emptyCard()->isHidden());
}

TEST_F(VocabularyPageTest, TheLearningSwitchStoresTheSettingAtOnce) {
  launch();
  auto view = page();
  EXPECT_TRUE(view->learningSwitch()->isOn());
  view->learningSwitch()->click();
  EXPECT_FALSE(vm->settings.get().suggestCorrections);
  EXPECT_EQ(backendCalls(), std::vector<std::string>{"settingsDidChange"});
  view->learningSwitch()->click();
  EXPECT_TRUE(vm->settings.get().suggestCorrections);
  // This change comes from the state and not from a click, so the switch must be listening to the
  // settings as well as writing them.
  editSettings([](app::AppSettings& s) { s.suggestCorrections = false; });
  EXPECT_FALSE(view->learningSwitch()->isOn()) << "it follows the state";
}

TEST_F(VocabularyPageTest, TheEditorOpensFromARowSavesThroughTheStateAndEscapeLeavesTheRow) {
  launch();
  const VocabularyRow original{Uuid::random(), "Kubernetes", {"кубер", "k8s"}};
  vm->vocabulary.set({original});
  auto view = page();
  showActive(*view);

  // Escape after editing both fields: nothing changes.
  view->rows()[0]->editButton()->click();
  ASSERT_NE(view->editor(), nullptr);
  EXPECT_EQ(view->editor()->windowModality(), Qt::WindowModal);
  // The forms are joined with the comma that the add form splits on, so the text shown can be read
  // back as the same list.
  EXPECT_EQ(view->editor()->spokenField()->text(), "кубер, k8s");
  view->editor()->writtenField()->setText("Kube");
  view->editor()->spokenField()->setText("");
  // Drops what opening the sheet may have recorded, so the empty list below speaks for Escape
  // alone.
  harness.take();
  QTest::keyClick(view->editor(), Qt::Key_Escape);
  // The sheet may live on until its deferred delete is handled, so editor() is checked only after
  // this.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(view->editor(), nullptr);
  EXPECT_EQ(vm->vocabulary.get(), std::vector<VocabularyRow>{original});
  EXPECT_TRUE(backendCalls().empty());

  // A second open starts from the row; an emptied spoken field saves no forms.
  view->rows()[0]->editButton()->click();
  ASSERT_NE(view->editor(), nullptr);
  // "Kubernetes" and not "Kube": the draft given up with Escape was not kept for the next opening.
  EXPECT_EQ(view->editor()->writtenField()->text(), "Kubernetes");
  view->editor()->spokenField()->setText("");
  view->editor()->saveButton()->click();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(view->editor(), nullptr);
  ASSERT_EQ(vm->vocabulary.get().size(), 1u);
  // Saving changes the row in place. A fresh id here would mean that the row had been replaced.
  EXPECT_EQ(vm->vocabulary.get()[0].id, original.id);
  EXPECT_TRUE(vm->vocabulary.get()[0].spokenForms.empty());
  EXPECT_EQ(backendCalls(), std::vector<std::string>{"vocabularyDidChange 1"});
}

class VocabularyReviewTest : public VocabularyPageTest {
 protected:
  // Renders the whole settings view on the vocabulary tab, once in each appearance, from whatever
  // rows the test has put into the state beforehand.
  void shoot() {
    SettingsView view(*bridge, environment(), SettingsTab::vocabulary, selection);
    for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
      const QImage shot = renderForTest(view, in(appearance), appearance == ui::Appearance::light ? "light" : "dark");
      // Dividing by the pixel ratio gives the logical width: an image 1560 pixels wide at ratio 2
      // passes as 780, so the check holds at any screen scale.
      EXPECT_EQ(shot.width() / shot.devicePixelRatio(), 780);
    }
  }
};

TEST_F(VocabularyReviewTest, Empty) {
  launch();
  shoot();
}

TEST_F(VocabularyReviewTest, ThreeTerms) {
  launch();
  // One row each with two spoken forms, one form and none, so the shot shows every kind of spoken
  // line.
  vm->vocabulary.set({VocabularyRow{Uuid::random(), "Kubernetes", {"кубернетис", "кубер"}},
                      VocabularyRow{Uuid::random(), "useEffect", {"юз эффект"}},
                      VocabularyRow{Uuid::random(), "Tovik", {}}});
  shoot();
}

}  // namespace
}  // namespace tovik::settings
