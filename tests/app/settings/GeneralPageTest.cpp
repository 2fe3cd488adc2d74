// The general page over the application state: what it offers, what it writes, what it shows.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/model/MicrophoneNames.h"
#include "app/settings/GeneralRows.h"
#include "app/settings/GeneralSettingsView.h"
#include "app/settings/HotkeyKeyCheckRow.h"
#include "app/ui/Button.h"
#include "app/ui/SettingRow.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Toggle.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/app/support/ImageChecks.h"

namespace tovik::settings {
namespace {

using app::MicrophoneOption;
using app::MicrophoneSetting;

// Works the general page from both sides: tests emit a control's signal or click it and read the
// stored settings, or change the application state and read the controls. The page follows the
// state after it is built, so one page serves a whole test through several changes. launch() has
// to run before page(), which builds the view on *bridge, and anything the start reads from the
// harness is set before launch(). Two tests at the top need no application and check the lists of
// entries alone.
class GeneralPageTest : public SettingsTest {
 protected:
  // The page comes back laid out for a width of 540 but not shown. The caller owns it, and it has
  // to go before the bridge it was built on.
  std::unique_ptr<GeneralSettingsView> page() {
    auto view = std::make_unique<GeneralSettingsView>(*bridge, environment());
    view->resize(540, view->heightForWidth(540));
    return view;
  }
  // Counts the writes since the backend's calls were last read, because reading them empties the
  // list: two single writes, each followed by a count, give 1 and 1, not 1 and 2. Call it right
  // after the step being checked.
  int settingsWrites() {
    const auto calls = backendCalls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), "settingsDidChange"));
  }
};

TEST(GeneralPageItemsTest, MicrophoneEntries) {
  const std::vector<MicrophoneOption> connected = {{"usb-1", "Blue Yeti"}, {"bt-2", "Наушники"}};
  struct Case {
    const char* name;
    MicrophoneSetting stored;
    bool builtIn;
    std::vector<QString> titles;
    MicrophoneSetting shown;
  };
  // Entries come in a fixed order: the built-in input if there is one, the system's, the connected
  // devices as listed, then the stored device if no connected one has its uid. The uid decides,
  // not the name. So "usb-1" under an old name adds nothing, while "usb" is a different device
  // from "usb-1" and is added, which lists "Blue Yeti" twice.
  const Case cases[] = {
      {"mac", MicrophoneSetting::mac(), true, {"Встроенный микрофон", "Как в системе", "Blue Yeti", "Наушники"},
       MicrophoneSetting::mac()},
      {"mac without a built-in input: the system's", MicrophoneSetting::mac(), false,
       {"Как в системе", "Blue Yeti", "Наушники"}, MicrophoneSetting::system()},
      {"system without a built-in input", MicrophoneSetting::system(), false, {"Как в системе", "Blue Yeti", "Наушники"},
       MicrophoneSetting::system()},
      {"connected device", MicrophoneSetting::device("usb-1", "Blue Yeti"), true,
       {"Встроенный микрофон", "Как в системе", "Blue Yeti", "Наушники"}, MicrophoneSetting::device("usb-1", "Blue Yeti")},
      {"unplugged device, listed last", MicrophoneSetting::device("gone-3", "Старый микрофон"), true,
       {"Встроенный микрофон", "Как в системе", "Blue Yeti", "Наушники", "Старый микрофон"},
       MicrophoneSetting::device("gone-3", "Старый микрофон")},
      {"same uid, new name: not appended, and the connected entry is the one shown",
       MicrophoneSetting::device("usb-1", "Yeti (old name)"), false, {"Как в системе", "Blue Yeti", "Наушники"},
       MicrophoneSetting::device("usb-1", "Blue Yeti")},
      {"a uid compared whole", MicrophoneSetting::device("usb", "Blue Yeti"), false,
       {"Как в системе", "Blue Yeti", "Наушники", "Blue Yeti"}, MicrophoneSetting::device("usb", "Blue Yeti")},
  };
  for (const Case& c : cases) {
    const auto items = GeneralSettingsView::microphoneItems(c.stored, connected, c.builtIn);
    std::vector<QString> titles;
    for (const auto& item : items) titles.push_back(item.second);
    EXPECT_EQ(titles, c.titles) << c.name;
    // The list and the marked entry come from two separate functions, so the test ties them
    // together. No match would leave the picker with nothing ticked, and two matches with two
    // ticks.
    const MicrophoneSetting shown = app::shownMicrophone(c.stored, c.builtIn, connected);
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [&](const auto& item) { return item.first == shown; }), 1)
        << c.name << ": exactly one entry is marked";
  }
  const auto unplugged =
      GeneralSettingsView::microphoneItems(MicrophoneSetting::device("gone-3", "Старый микрофон"), {}, true);
  // The three are the built-in input, the system's and the stored device.
  ASSERT_EQ(unplugged.size(), 3u) << "an empty list keeps the two fixed entries and the stored device";
  EXPECT_EQ(unplugged.back().first, MicrophoneSetting::device("gone-3", "Старый микрофон"));
}

TEST(GeneralPageItemsTest, TheKeyPickerOffersEveryKeyButFn) {
  std::vector<QString> titles;
  for (const auto& item : GeneralSettingsView::keyItems()) titles.push_back(item.second);
  // The order matters as well: segmentChosen passes an index into this list, so 0 is the right
  // Ctrl and 1 the right Alt.
  EXPECT_EQ(titles, (std::vector<QString>{"Правый Ctrl", "Правый Alt", "Правый Super"}));
}

TEST_F(GeneralPageTest, AStoredDeviceStaysSelectedWhileUnplugged) {
  launch();
  vm->builtInMicrophone.set(true);
  vm->microphones.set({{"usb-1", "Blue Yeti"}});
  // Stored before the page is made, so the page has to find the missing device while it is being
  // built and not through a later change.
  editSettings([](app::AppSettings& s) { s.microphone = MicrophoneSetting::device("gone-3", "Старый микрофон"); });
  auto view = page();
  auto* dropdown = view->microphoneDropdown();
  EXPECT_EQ(dropdown->title(), "Старый микрофон");
  // In order: built-in, system, Blue Yeti and, added at the end, the stored device, which has the
  // tick.
  EXPECT_EQ(dropdown->entryTicks(), (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(view->microphoneRow()->subtitleLabel()->text(),
            "Пока это устройство подключено. Микрофон Bluetooth-наушников включается с задержкой и портит звук в них.");

  // The backend moves the setting back: the entry goes, the machine's own is selected.
  editSettings([](app::AppSettings& s) { s.microphone = MicrophoneSetting::mac(); });
  // An unplugged device is listed just while it is the stored one. With the setting moved away,
  // built-in, system and Blue Yeti remain.
  EXPECT_EQ(dropdown->entryTitles().size(), 3);
  EXPECT_EQ(dropdown->title(), "Встроенный микрофон");

  // The same device back under a new name: listed once, under the name it has now, and selected.
  editSettings([](app::AppSettings& s) { s.microphone = MicrophoneSetting::device("usb-1", "Yeti (old name)"); });
  EXPECT_EQ(dropdown->entryTitles().size(), 3);
  EXPECT_EQ(dropdown->title(), "Blue Yeti");
  EXPECT_EQ(dropdown->entryTicks(), (std::vector<bool>{false, false, true}));

  // The list grows while the page is open; the tick must stay on the stored device and not go to
  // the newcomer.
  vm->microphones.set({{"usb-1", "Blue Yeti"}, {"usb-9", "Rode"}});
  EXPECT_EQ(dropdown->entryTitles().size(), 4) << "a new device is listed in place";
  EXPECT_EQ(dropdown->title(), "Blue Yeti");
}

// The page may be made before the sound server's list arrives: the stored device shows under
// its stored name until then, and the connected one with its uid, under the name the server
// gives it, once the list is there, even when the server names it otherwise than when it was
// picked. Showing it writes nothing; picking the ticked entry writes nothing either.
TEST_F(GeneralPageTest, AStoredDeviceIsSelectedByItsUidWhenTheListArrives) {
  // A name far longer than the dropdown's limit, used below to check both the match by uid and the
  // cut title.
  const QString fifo = QStringLiteral("Unix FIFO source /tmp/tovik-desktop.pKcIUcDP/run/mic.fifo");
  launch();
  vm->builtInMicrophone.set(false);
  vm->microphones.set({});
  editSettings([](app::AppSettings& s) { s.microphone = MicrophoneSetting::device("pipemic", "Pipe microphone"); });
  // Reads and drops the calls made so far, so that settingsWrites() below counts just what the
  // page causes.
  backendCalls();
  auto view = page();
  auto* dropdown = view->microphoneDropdown();
  EXPECT_EQ(dropdown->title(), "Pipe microphone");
  EXPECT_EQ(dropdown->entryTicks(), (std::vector<bool>{false, true}));

  // VirtualMic is put before the stored device, which moves from entry 1 to entry 2. A selection
  // kept by index would now name the wrong microphone.
  vm->microphones.set({{"vmic", "VirtualMic"}, {"pipemic", fifo.toStdString()}});
  EXPECT_EQ(dropdown->entryTitles(), (QStringList{"Как в системе", "VirtualMic", fifo}));
  EXPECT_EQ(dropdown->title(), fifo);
  EXPECT_EQ(dropdown->entryTicks(), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(view->microphoneRow()->subtitleLabel()->text(),
            "Пока это устройство подключено. Микрофон Bluetooth-наушников включается с задержкой и портит звук в них.");
  // The width hint stops at the title's limit however long the name is. Without the limit this
  // name would take the room of the row's title, which the geometry checks below look at.
  EXPECT_EQ(dropdown->sizeHint().width(), GeneralSettingsView::kMicrophoneTitleWidth + 42)
      << "the long name shows cut to the limit, not as an empty field";
  // Rendered before any geometry is read, since a page that was neither shown nor drawn may not
  // have been laid out.
  const QImage shot = tovik::testing::renderForTest(*view, in(ui::Appearance::light));
  ASSERT_FALSE(shot.isNull());
  ui::TextLabel* rowTitle = view->microphoneRow()->titleLabel();
  EXPECT_GE(rowTitle->width(), rowTitle->sizeHint().width()) << "the row's title keeps its room";
  EXPECT_LE(rowTitle->geometry().right(), dropdown->geometry().left()) << "beside the control, not under it";

  // Emitting the signal stands in for a pick in the menu; the argument is the entry's index.
  emit dropdown->entryChosen(2);
  EXPECT_EQ(settingsWrites(), 0) << "the ticked entry: nothing changes";
  EXPECT_EQ(vm->settings.get().microphone, MicrophoneSetting::device("pipemic", "Pipe microphone"));
  // Picking the ticked entry does nothing, so the test goes to VirtualMic first and then back.
  // That second pick is a real change and stores the device under its present name.
  emit dropdown->entryChosen(1);
  emit dropdown->entryChosen(2);
  EXPECT_EQ(vm->settings.get().microphone, MicrophoneSetting::device("pipemic", fifo.toStdString()))
      << "picked again: stored as it is named now";
  EXPECT_EQ(dropdown->title(), fifo);
}

TEST_F(GeneralPageTest, LanguagesWriteTheLegacyValueInTheSameWrite) {
  // Has to be set before launch(), which takes the first dictation languages from it: "en-US"
  // gives English alone.
  harness.preferred = {"en-US"};
  launch();
  ASSERT_EQ(vm->settings.get().languages, std::vector<DictationLanguage>{DictationLanguage::en});
  auto view = page();
  auto* languages = view->languagesDropdown();
  emit languages->entryChosen(5);  // Русский on
  EXPECT_EQ(vm->settings.get().languages, (std::vector<DictationLanguage>{DictationLanguage::en, DictationLanguage::ru}));
  // The single value follows the list: with two languages it is automatic, and with one left it is
  // that language, as the next step shows. Both must change together, or a reader of one would
  // disagree with a reader of the other.
  EXPECT_EQ(vm->settings.get().language, DictationLanguage::automatic);
  EXPECT_EQ(settingsWrites(), 1) << "languages and language together: one write";
  emit languages->entryChosen(0);  // English off
  EXPECT_EQ(vm->settings.get().languages, std::vector<DictationLanguage>{DictationLanguage::ru});
  EXPECT_EQ(vm->settings.get().language, DictationLanguage::ru);
  EXPECT_EQ(settingsWrites(), 1);
  // Turning Russian off as well would leave no language at all, so the list stays as it was and no
  // write is made.
  emit languages->entryChosen(5);  // the last one: refused
  EXPECT_EQ(vm->settings.get().languages, std::vector<DictationLanguage>{DictationLanguage::ru});
  EXPECT_EQ(settingsWrites(), 0);
}

TEST_F(GeneralPageTest, OnePickIsOneWriteAndARepickNone) {
  launch();
  auto view = page();
  emit view->modePicker()->segmentChosen(1);
  EXPECT_EQ(vm->settings.get().mode, app::ActivationMode::toggle);
  EXPECT_EQ(settingsWrites(), 1);
  // The pick is compared with the stored mode, so choosing the same segment again does not reach
  // the backend.
  emit view->modePicker()->segmentChosen(1);
  EXPECT_EQ(settingsWrites(), 0);
  EXPECT_EQ(view->modeRow()->subtitleLabel()->text(), "Нажмите один раз, чтобы начать, и ещё раз, чтобы закончить.");
  // A no-break space keeps the two words of the key's name on one line. The expected text needs
  // the same character, as an ordinary space would not compare equal.
  EXPECT_EQ(view->keyRow()->subtitleLabel()->text(), "Нажмите правый\u00A0Ctrl, чтобы начать говорить")
      << "the key's hint follows the mode too";

  emit view->keyPicker()->segmentChosen(1);
  EXPECT_EQ(vm->settings.get().hotkey, app::HotkeyChoice::rightOption);
  EXPECT_EQ(view->keyRow()->subtitleLabel()->text(), "Нажмите правый\u00A0Alt, чтобы начать говорить");

  ui::Toggle* sounds = view->toggle("Звуки");
  ASSERT_NE(sounds, nullptr);
  sounds->click();
  EXPECT_FALSE(vm->settings.get().soundsEnabled);
  // The key pick and the click on the sounds toggle, both made since the last count.
  EXPECT_EQ(settingsWrites(), 2);

  ui::Toggle* pasteLast = view->toggle("Вставить последнюю диктовку");
  pasteLast->click();
  EXPECT_FALSE(vm->settings.get().pasteLastShortcutEnabled);
  // The badge dims while the shortcut is off and returns to full opacity once it is on again,
  // whichever side changed the setting.
  EXPECT_DOUBLE_EQ(view->shortcutBadge()->opacity(), 0.45);
  // This goes past the toggle and changes the setting itself, so the toggle can turn on just by
  // following the state.
  editSettings([](app::AppSettings& s) { s.pasteLastShortcutEnabled = true; });
  EXPECT_TRUE(pasteLast->isOn()) << "a change from elsewhere shows in place";
  EXPECT_DOUBLE_EQ(view->shortcutBadge()->opacity(), 1);
  EXPECT_EQ(view->shortcutBadge()->text(), "Ctrl+Alt+V");
}

// Without a built-in input the machine's own entry is not offered: a stored "mac" (kept as it
// is) shows as the system's input, which is what the backend records from.
TEST_F(GeneralPageTest, TheBuiltInEntryIsOfferedOnlyWhileTheSoundServerReportsOne) {
  launch();
  // The cases below rest on "mac" being stored from the start, without an edit; the test stops
  // here if that changes.
  ASSERT_EQ(vm->settings.get().microphone, MicrophoneSetting::mac());
  vm->builtInMicrophone.set(false);
  auto view = page();
  auto* dropdown = view->microphoneDropdown();
  EXPECT_EQ(dropdown->entryTitles(), (QStringList{"Как в системе"}));
  EXPECT_EQ(dropdown->title(), "Как в системе");
  // The one entry is ticked although the stored value is "mac": the tick follows the input in use,
  // not the stored word.
  EXPECT_EQ(dropdown->entryTicks(), std::vector<bool>{true});
  EXPECT_EQ(view->microphoneRow()->subtitleLabel()->text(),
            "Тот, что выбран в системе. Микрофон Bluetooth-наушников включается с задержкой и портит звук в них.");

  // The built-in input turns up while the page is open. Its entry goes in at the front and takes
  // the selection back from the system's, with no pick by the user.
  vm->builtInMicrophone.set(true);
  EXPECT_EQ(dropdown->entryTitles(), (QStringList{"Встроенный микрофон", "Как в системе"}));
  EXPECT_EQ(dropdown->title(), "Встроенный микрофон");
  EXPECT_EQ(view->microphoneRow()->subtitleLabel()->text(),
            "Tovik слушает встроенный микрофон компьютера, даже когда подключены наушники.");
  // Nothing has read the calls since launch(), so the zero covers the fallback to the system's
  // input and the way back. A write at either point would have lost the stored choice.
  EXPECT_EQ(settingsWrites(), 0) << "the stored value stays as it is";
}

// Fn never reaches X: a key fn (as a stored one loads, or set by anything) is the default key,
// which the picker selects and the subtitle names, and there is no Fn note to show.
TEST_F(GeneralPageTest, AKeyFnShowsTheKeyInUseAndNoFnNote) {
  harness.fnUsage = nlohmann::json(1);  // even with Fn reported as bound
  launch();
  editSettings([](app::AppSettings& s) { s.hotkey = app::HotkeyChoice::fn; });
  vm->fnKeyIsFree.set(false);
  auto view = page();
  EXPECT_EQ(view->keyPicker()->selection(), app::HotkeyChoice::rightControl);
  // Fn has no segment of its own. Without the change to the default key the picker would have no
  // index to select.
  EXPECT_EQ(view->keyPicker()->selectedIndex(), std::optional<int>(0));
  EXPECT_EQ(view->keyRow()->subtitleLabel()->text(), "Удерживайте правый\u00A0Ctrl и говорите");
  // findChildren also returns subclasses, so a restart hint turns up here as a NoteRow and the
  // cast tells it from other notes. A page with no notes passes too.
  for (NoteRow* note : view->findChildren<NoteRow*>()) {
    EXPECT_NE(qobject_cast<RestartHint*>(note), nullptr) << "the page's notes are its two restart hints";
  }
}

TEST_F(GeneralPageTest, OptionalRowsFollowTheirState) {
  launch();
  auto view = page();
  // Showing the page also shows the children that were not hidden on purpose. After this,
  // isHidden() is true just for the rows the page itself holds back.
  view->show();
  EXPECT_TRUE(view->hotkeyRestart()->isHidden());
  EXPECT_TRUE(view->keyCheck()->isHidden());
  EXPECT_TRUE(view->languageRestart()->isHidden());

  vm->hotkeyNeedsRestart.set(true);
  EXPECT_FALSE(view->hotkeyRestart()->isHidden());
  vm->hotkeyNeedsRestart.set(false);
  EXPECT_TRUE(view->hotkeyRestart()->isHidden());

  vm->hotkeyActive.set(true);
  // The key check's holder stays on the page, but the row inside exists just while the hotkey is
  // active. Ask for row() again after a change of state; do not keep the pointer.
  ASSERT_NE(view->keyCheck()->row(), nullptr);
  EXPECT_FALSE(view->keyCheck()->isHidden());
  vm->hotkeyActive.set(false);
  EXPECT_EQ(view->keyCheck()->row(), nullptr);

  vm->setInterfaceLanguage(app::InterfaceLanguage::en);
  EXPECT_FALSE(view->languageRestart()->isHidden());
  // The hint compares the choice with the language the application started in, so going back to
  // that one takes the hint away: there is nothing left to restart for.
  vm->setInterfaceLanguage(vm->launchInterfaceLanguage);
  EXPECT_TRUE(view->languageRestart()->isHidden());
}

TEST_F(GeneralPageTest, RowControlsAreNamedByTheirRowsTitles) {
  launch();
  auto view = page();
  EXPECT_EQ(view->keyPicker()->accessibleName(), "Клавиша");
  EXPECT_EQ(view->microphoneDropdown()->accessibleName(), "Микрофон");
  EXPECT_EQ(view->languagesDropdown()->accessibleName(), "Языки речи");
  EXPECT_EQ(view->interfaceDropdown()->accessibleName(), "Язык интерфейса");
  // The row already shows the title, so the toggle hides its own label to avoid showing it twice.
  // The text stays set behind the hidden label.
  for (const char* title : {"Приводить текст в порядок", "Восстанавливать буфер обмена", "Звуки",
                            "Запускать при входе в систему"}) {
    ui::Toggle* toggle = view->toggle(title);
    ASSERT_NE(toggle, nullptr) << title;
    EXPECT_TRUE(toggle->isLabelHidden());
    EXPECT_EQ(toggle->text(), title);
  }
}

TEST_F(GeneralPageTest, RestartHintsRelaunchWithoutAStep) {
  int starts = 0;
  // Replaced before launch() so that the click starts no real process. It counts the call and
  // answers false, meaning no new instance. The lambda refers to a local, so it must not be called
  // after the test body ends.
  harness.relaunch.startNewInstance = [&starts] {
    ++starts;
    return false;
  };
  launch();
  // The hint's row is read through its holder, so the state that asks for a restart is set before
  // the page is built and row() is called.
  vm->hotkeyNeedsRestart.set(true);
  auto view = page();
  auto* hint = qobject_cast<RestartHint*>(view->hotkeyRestart()->row());
  ASSERT_NE(hint, nullptr);
  hint->button()->click();
  EXPECT_EQ(starts, 1);
  // The stored values are looked at directly. A restart from the settings is not part of
  // onboarding and must leave no step to resume there.
  EXPECT_FALSE(harness.domain.inner.contains(app::AppViewModel::onboardingResumeStepKey));
}

}  // namespace
}  // namespace tovik::settings
