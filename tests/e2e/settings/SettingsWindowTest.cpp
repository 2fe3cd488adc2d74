// The settings window as assistive technology and the keyboard reach it: the window runs as a
// child process over the demo backend (printing every backend call) and this test reads it over
// AT-SPI and types into it through XTest.
#include <gtest/gtest.h>

#include <atspi/atspi.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "support/AtspiTree.h"
#include "support/ClipboardElsewhere.h"
#include "support/TextFieldsApp.h"
#include "x11/XTestKeys.h"

namespace tovik::e2e {
namespace {

// Each test gets a window process of its own, opened on the tab that tab() names, so a change made
// in one test does not reach another through the window. The fatal assertions in SetUp keep a
// test's body from running until the bus, the window and the key injection have answered.
class SettingsWindowTest : public ::testing::Test {
 protected:
  // The tab the window opens on.
  virtual const char* tab() const { return "general"; }

  void SetUp() override {
    ASSERT_GE(atspi_init(), 0) << "the AT-SPI bus (run under tests/e2e/with-desktop)";
    // The process is started here and not in a member initialiser because tab() is virtual: during
    // the base class's construction the call would give "general" for a derived fixture too. Until
    // this line window_ is null.
    window_ = std::make_unique<WindowProcess>(std::vector<std::string>{TOVIK_SETTINGS_WINDOW_APP, tab()});
    ASSERT_TRUE(window_->waitReady());
    ASSERT_TRUE(keys_.usable());
    // The window being ready and its tree being readable over AT-SPI are waited for separately;
    // without this wait the first treeOf in a test could find no tabs yet.
    ASSERT_TRUE(waitUntil([&] { return hasNode(treeOf(window_->pid()), ATSPI_ROLE_PAGE_TAB, "Основное"); }))
        << "the window on the AT-SPI bus";
  }

  // Down and up are sent back to back and nothing waits for the window to react, so a caller has
  // to poll for the effect before it relies on it.
  void press(std::uint8_t key) {
    keys_.send(key, true);
    keys_.send(key, false);
  }
  // Waits until the selected page tab is `title`.
  bool selectedTabIs(const std::string& title) {
    // Each poll reads a fresh tree, and the pointer from find is used only while that poll's
    // vector lives. A moment in which both the old and the new tab report themselves selected does
    // not count; the poll goes on until `title` is the single selected one.
    return waitUntil([&] {
      const std::vector<Node> nodes = treeOf(window_->pid());
      const Node* tab = find(nodes, ATSPI_ROLE_PAGE_TAB, title);
      if (!tab || !tab->selected) return false;
      for (const Node& n : nodes) {
        if (n.role == ATSPI_ROLE_PAGE_TAB && n.name != title && n.selected) return false;
      }
      return true;
    });
  }
  // This is a single look without waiting, matching a label's whole name. Where a key press has
  // just changed the page, wrap it in waitUntil.
  bool hasText(const std::string& text) {
    const std::vector<Node> nodes = treeOf(window_->pid());
    return find(nodes, ATSPI_ROLE_LABEL, text) != nullptr;
  }

  std::unique_ptr<WindowProcess> window_;
  XTestKeys keys_;
};

TEST_F(SettingsWindowTest, TheActiveWindowOnGeneralAndTheArrowsMoveTheTab) {
  const std::vector<Node> nodes = treeOf(window_->pid());
  // The application's first child is its top-level window.
  ASSERT_GE(nodes.size(), 2u);
  // The list starts with the application itself at index 0, so the window is at 1; the size check
  // above keeps this index in range.
  const Node* frame = &nodes[1];
  EXPECT_EQ(frame->name, "Настройки Tovik");
  EXPECT_TRUE(frame->active) << "the settings window is the active window";
  EXPECT_TRUE(selectedTabIs("Основное"));
  int tabs = 0;
  for (const Node& n : nodes) tabs += n.role == ATSPI_ROLE_PAGE_TAB;
  EXPECT_EQ(tabs, 5);
  const std::string subtitle = "Как вызывать диктовку и как Tovik себя ведёт.";
  EXPECT_TRUE(hasText(subtitle));

  press(xkey::down);
  EXPECT_TRUE(selectedTabIs("Статистика"));
  // The sidebar's selection and the page's content are separate parts of the tree, so the old
  // subtitle is polled for and not read once after the tab has changed.
  EXPECT_TRUE(waitUntil([&] { return !hasText(subtitle); })) << "the general page is gone";
  press(xkey::up);
  EXPECT_TRUE(selectedTabIs("Основное"));
  EXPECT_TRUE(waitUntil([&] { return hasText(subtitle); }));
}

TEST_F(SettingsWindowTest, TabReachesTheControlsByTheirRowsTitlesAndSpaceFlipsSounds) {
  // The focused control and its place in the tree (two controls may share a name).
  auto focusedNow = [&]() -> std::optional<std::pair<std::size_t, Node>> {
    const std::vector<Node> nodes = treeOf(window_->pid());
    const Node* f = focused(nodes);
    if (!f) return std::nullopt;
    // The index comes from the pointer's distance to the start of the vector, and the node is
    // copied, because the vector is gone once the lambda returns.
    return std::make_pair(static_cast<std::size_t>(f - nodes.data()), *f);
  };
  // Tab from the sidebar through the page, noting each focused control's role and name.
  std::vector<std::pair<AtspiRole, std::string>> reached;
  // The largest std::size_t is no index into the tree, so the first focused control counts as a
  // move wherever it stands.
  std::size_t last = static_cast<std::size_t>(-1);
  for (int i = 0; i < 30; ++i) {
    press(xkey::tab);
    std::optional<std::pair<std::size_t, Node>> now;
    // Waiting for another index keeps a slow focus change from being recorded as a second stop on
    // the same control. Comparing indexes and not names lets two neighbours with one name count as
    // two stops, but it works as an identity only while the nodes ahead of them stay the same.
    ASSERT_TRUE(waitUntil([&] {
      now = focusedNow();
      return now && now->first != last;
    })) << "the focus moves on (step " << i << ")";
    last = now->first;
    reached.emplace_back(now->second.role, now->second.name);
    // Stopping here leaves the focus on this control, which the space key below depends on. If 30
    // steps never reach it, the assertion on the same name further down ends the test.
    if (now->second.name == "Звуки") break;
  }
  auto reachedAs = [&](AtspiRole role, const std::string& name) {
    for (const auto& [r, n] : reached) {
      if (r == role && n == name) return true;
    }
    return false;
  };
  // Either role is accepted for the two pickers, but the name must be the row's title in both
  // cases.
  EXPECT_TRUE(reachedAs(ATSPI_ROLE_PANEL, "Клавиша") || reachedAs(ATSPI_ROLE_GROUPING, "Клавиша")) << "the key picker";
  EXPECT_TRUE(reachedAs(ATSPI_ROLE_PANEL, "Режим") || reachedAs(ATSPI_ROLE_GROUPING, "Режим")) << "the mode picker";
  EXPECT_TRUE(reachedAs(ATSPI_ROLE_CHECK_BOX, "Вставить последнюю диктовку"));
  for (const char* dropdown : {"Микрофон", "Языки речи", "Язык интерфейса"}) {
    bool found = false;
    // Only the name is compared for the dropdowns, so their role may differ without failing the
    // test.
    for (const auto& [r, n] : reached) found = found || n == dropdown;
    EXPECT_TRUE(found) << dropdown;
  }
  EXPECT_TRUE(reachedAs(ATSPI_ROLE_CHECK_BOX, "Приводить текст в порядок"));
  ASSERT_TRUE(reachedAs(ATSPI_ROLE_CHECK_BOX, "Звуки"));

  std::vector<Node> nodes = treeOf(window_->pid());
  // The box has to start checked: the space key inverts it, and the write expected below is the
  // one with false.
  ASSERT_TRUE(find(nodes, ATSPI_ROLE_CHECK_BOX, "Звуки")->checked);
  const std::string before = window_->output();
  press(xkey::space);
  EXPECT_TRUE(waitUntil([&] {
    nodes = treeOf(window_->pid());
    const Node* sounds = find(nodes, ATSPI_ROLE_CHECK_BOX, "Звуки");
    return sounds && !sounds->checked;
  }));
  ASSERT_TRUE(window_->waitFor("CALL settingsDidChange "));
  ASSERT_TRUE(window_->waitFor("\"soundsEnabled\":false"));
  // The same text was already matched above, so this check makes sense only with waitFor searching
  // on from its previous match. It watches for half a second; a second write later than that would
  // go unseen.
  EXPECT_FALSE(window_->waitFor("CALL settingsDidChange ", std::chrono::milliseconds(500))) << "one write, not more";
}


// Every object of the window's application with that role and name, in tree order (new references).
std::vector<AtspiAccessible*> findAll(pid_t pid, AtspiRole role, const std::string& name) {
  // The walk is depth first and takes a parent before its children, so back() is the match
  // furthest down the tree. The caller owns one reference per entry and gives them back with
  // release().
  std::vector<AtspiAccessible*> found;
  std::function<void(AtspiAccessible*, int)> walk = [&](AtspiAccessible* accessible, int depth) {
    // The limit bounds the recursion: with the application at depth 0, objects down to depth 40
    // are visited and deeper ones are left out.
    if (depth > 40) return;
    if (atspi_accessible_get_role(accessible, nullptr) == role && text(atspi_accessible_get_name(accessible, nullptr)) == name) {
      // The result needs a reference of its own, because the one the walk holds on a child is
      // dropped as soon as the call for that child returns.
      found.push_back(static_cast<AtspiAccessible*>(g_object_ref(accessible)));
    }
    const int count = atspi_accessible_get_child_count(accessible, nullptr);
    for (int i = 0; i < count; ++i) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, nullptr);
      // The tree belongs to another process and can change between the count and this call, so a
      // child may be gone by now; its siblings are still visited.
      if (!child) continue;
      walk(child, depth + 1);
      g_object_unref(child);
    }
  };
  forEachApplication([&](AtspiAccessible* app, pid_t process) {
    if (process == pid) walk(app, 0);
  });
  return found;
}

// Clearing the vector leaves no dangling pointers behind and makes a second call do nothing.
void release(std::vector<AtspiAccessible*>& objects) {
  for (AtspiAccessible* object : objects) g_object_unref(object);
  objects.clear();
}

// Runs the object's first action over AT-SPI, so neither the pointer nor the keyboard focus
// matters. False means that the object offers no actions or that the call failed; true does not
// show what the button did, so tests go on to check the effect.
bool pressButton(AtspiAccessible* button) {
  AtspiAction* action = atspi_accessible_get_action_iface(button);
  if (!action) return false;
  const bool done = atspi_action_do_action(action, 0, nullptr);
  g_object_unref(action);
  return done;
}

// The window on the data pages: typed into through XTest, read and pressed over AT-SPI.
class SettingsDataPageTest : public SettingsWindowTest {
 protected:
  // Latin letters on the evdev keymap (US layout, Xvfb's default).
  void type(const std::string& letters) {
    static const std::string rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    // Each number is the keycode of its row's leftmost key, and the codes run on from there: 'k'
    // is at index 7 of the second row, giving 38 + 7 = 45. A character in none of the rows, such
    // as a capital, a digit or a space, is skipped without an error.
    static const int firsts[] = {24, 38, 52};
    for (char c : letters) {
      for (int r = 0; r < 3; ++r) {
        const std::size_t at = rows[r].find(c);
        if (at != std::string::npos) press(static_cast<std::uint8_t>(firsts[r] + static_cast<int>(at)));
      }
    }
  }
  // Presses Tab until the focused object is named `name`.
  // Presses Tab until the focused object is named `name`; `reached` lists the stops on the way.
  bool tabTo(const std::string& name) {
    reached.clear();
    // At least one Tab is sent, so a call made while `name` already has the focus moves away from
    // it first. Each of the 12 presses gets up to 700 ms to arrive before the next one.
    for (int i = 0; i < 12; ++i) {
      press(xkey::tab);
      if (waitUntil([&] {
            const std::vector<Node> nodes = treeOf(window_->pid());
            const Node* f = innermostFocused(nodes);
            // The poll sees the same control many times, so a name equal to the last entry is not
            // added again. A first poll that runs before the focus has moved can list the starting
            // control as well.
            if (f && (reached.empty() || reached.back() != f->name)) reached.push_back(f->name);
            return f && f->name == name;
          }, std::chrono::milliseconds(700))) {
        return true;
      }
    }
    return false;
  }
  std::string reachedText() const {
    std::string all;
    for (const std::string& name : reached) all += "[" + name + "] ";
    return all;
  }
  std::vector<std::string> reached;
  // The focused object itself: a field's frame, whose focus proxy it is, reports the focus too and
  // comes first in the tree.
  static const Node* innermostFocused(const std::vector<Node>& nodes) {
    const Node* found = nullptr;
    for (const Node& n : nodes) {
      // Each later match replaces the earlier one, so the last focused node in tree order wins;
      // windows and the application are left out. The result points into `nodes` and must not
      // outlive it.
      if (n.focused && n.role != ATSPI_ROLE_FRAME && n.role != ATSPI_ROLE_DIALOG && n.role != ATSPI_ROLE_APPLICATION) found = &n;
    }
    return found;
  }
  bool focusIs(const std::string& name) {
    return waitUntil([&] {
      const std::vector<Node> nodes = treeOf(window_->pid());
      const Node* f = innermostFocused(nodes);
      return f && f->name == name;
    });
  }
  std::size_t count(AtspiRole role, const std::string& name) {
    std::vector<AtspiAccessible*> all = findAll(window_->pid(), role, name);
    // The size has to be read before release(), which empties the vector.
    const std::size_t n = all.size();
    release(all);
    return n;
  }
};

class VocabularyWindowTest : public SettingsDataPageTest {
 protected:
  const char* tab() const override { return "vocabulary"; }
};

TEST_F(VocabularyWindowTest, ATermTypedAndAddedWithReturnThenItsSheetOpensFocusedAndEscapeClosesIt) {
  ASSERT_TRUE(selectedTabIs("Словарь"));
  // Each term's row is counted by its edit button, so this number stands for the terms and lets
  // the test work with any demo list that is not empty.
  const std::size_t rowsBefore = count(ATSPI_ROLE_PUSH_BUTTON, "Изменить");
  ASSERT_GT(rowsBefore, 0u) << "the demo's terms";
  ASSERT_TRUE(tabTo("Как пишется")) << reachedText();
  type("kube");
  press(xkey::tab);
  // Keys sent through XTest go to whatever has the focus, so typing before the focus arrives would
  // put the letters into the previous field.
  ASSERT_TRUE(focusIs("Как произносят"));
  type("kub");
  press(xkey::returnKey);
  // The call prints the new number of terms: with four at the start, the text waited for ends in
  // 5.
  ASSERT_TRUE(window_->waitFor("CALL vocabularyDidChange " + std::to_string(rowsBefore + 1)));
  EXPECT_TRUE(focusIs("Как пишется")) << "the written-form field takes the focus for the next term";
  ASSERT_TRUE(waitUntil([&] { return count(ATSPI_ROLE_PUSH_BUTTON, "Изменить") == rowsBefore + 1; }));
  // hasText compares whole names, so the written form "kube" cannot pass for the spoken form
  // "kub".
  EXPECT_TRUE(waitUntil([&] { return hasText("kub"); })) << "the new row's spoken form";

  std::vector<AtspiAccessible*> edits = findAll(window_->pid(), ATSPI_ROLE_PUSH_BUTTON, "Изменить");
  // This has to be fatal: edits.back() below needs a filled list, and the new row is last only
  // once it has appeared.
  ASSERT_EQ(edits.size(), rowsBefore + 1);
  EXPECT_TRUE(pressButton(edits.back())) << "the new row, last in the list";
  release(edits);
  auto sheetShown = [&] {
    const std::vector<Node> nodes = treeOf(window_->pid());
    for (const Node& n : nodes) {
      if (n.role == ATSPI_ROLE_DIALOG && n.name == "Изменить термин") return n.active;
    }
    return false;
  };
  ASSERT_TRUE(waitUntil(sheetShown)) << "the sheet, the active window";
  EXPECT_TRUE(focusIs("Как писать")) << "its first field has the focus";

  press(xkey::escape);
  EXPECT_TRUE(waitUntil([&] {
    const std::vector<Node> nodes = treeOf(window_->pid());
    for (const Node& n : nodes) {
      // A dialog that stays in the tree but no longer shows counts as closed, just as one that has
      // left the tree does.
      if (n.role == ATSPI_ROLE_DIALOG && n.showing) return false;
    }
    return true;
  })) << "Escape closes the sheet";
  EXPECT_FALSE(window_->waitFor("CALL vocabularyDidChange", std::chrono::milliseconds(500))) << "nothing saved";
}

// A screen reader hears each term's written form, not only its pronunciations and buttons.
TEST_F(VocabularyWindowTest, EachTermsWrittenFormIsNamedForAssistiveTechnology) {
  ASSERT_TRUE(selectedTabIs("Словарь"));
  // The tree is read only once below, so all the rows must be there first.
  ASSERT_TRUE(waitUntil([&] { return count(ATSPI_ROLE_PUSH_BUTTON, "Изменить") == 4; })) << "the demo's four terms";
  const std::vector<Node> nodes = treeOf(window_->pid());
  for (const char* term : {"Kubernetes", "useEffect", "Claude Code", "PostgreSQL"}) {
    const auto named = std::find_if(nodes.begin(), nodes.end(), [&](const Node& n) { return n.name == term; });
    ASSERT_NE(named, nodes.end()) << term;
    EXPECT_TRUE(named->showing) << term;
    EXPECT_NE(named->role, ATSPI_ROLE_ENTRY) << term << ": the row's text, not a field";
  }
}

class HistoryWindowTest : public SettingsDataPageTest {
 protected:
  const char* tab() const override { return "history"; }
};

TEST_F(HistoryWindowTest, TypingFiltersTheListAndCopyPutsExactlyTheRowsTextOnTheClipboard) {
  ASSERT_TRUE(selectedTabIs("История"));
  const std::size_t all = count(ATSPI_ROLE_PUSH_BUTTON, "Копировать");
  // With a single dictation the count of 1 awaited below would hold before the filter had done
  // anything.
  ASSERT_GT(all, 1u) << "the demo's dictations";
  ASSERT_TRUE(tabTo("Поиск по тексту")) << reachedText();
  type("users");
  ASSERT_TRUE(waitUntil([&] { return count(ATSPI_ROLE_PUSH_BUTTON, "Копировать") == 1; })) << "one row matches";

  std::vector<AtspiAccessible*> copies = findAll(window_->pid(), ATSPI_ROLE_PUSH_BUTTON, "Копировать");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(pressButton(copies.front()));
  release(copies);
  const std::string expected = "Добавь миграцию для таблицы users: поле last_seen_at с индексом.";
  QJsonObject read;
  EXPECT_TRUE(waitUntil([&] {
    // The last reading is kept outside the lambda, so that the failure message and the formats
    // check use the same clipboard content that was compared. The comparison is exact: a trailing
    // line break would fail it.
    read = readClipboardElsewhere({"text/plain"}, [] {});
    return read["data"].toObject()["text/plain"].toString().toStdString() == expected;
  })) << QJsonDocument(read).toJson().toStdString();
  QStringList formats;
  for (const QJsonValue& format : read["formats"].toArray()) formats << format.toString();
  EXPECT_FALSE(formats.contains("text/html")) << "plain text only";
}

}  // namespace
}  // namespace tovik::e2e
