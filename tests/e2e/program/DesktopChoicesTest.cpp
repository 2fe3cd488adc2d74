// What the program offers on this desktop, as a user finds it: the microphone menu follows what
// the sound server reports (a built-in input or none, a stored device that is present), and an
// autostart entry of an earlier version's name becomes the program's own at start. The release
// `tovik` on the private desktop, read over AT-SPI, from its files and from its window's pixels.
#include <gtest/gtest.h>

#include <atspi/atspi.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <QDir>
#include <QImage>

#include "program/ProgramRun.h"
#include "pulse/PulseTools.h"
#include "x11/XTestKeys.h"

// Last: Xlib's macros (Bool, Status, None) break Qt's headers.
#include "program/WindowImage.h"

namespace tovik::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string fileText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// A finished first run, so that nothing opens by itself, with `settings` (their JSON inside a
// JSON string, as the program stores them) when given.
void finishedFirstRun(const std::string& settings = {}) {
  const fs::path folder = fs::path(env("XDG_CONFIG_HOME")) / "Tovik";
  fs::create_directories(folder);
  std::ofstream(folder / "defaults.json")
      << (settings.empty() ? R"({"TovikHasCompletedOnboarding": true})"
                           : R"({"TovikHasCompletedOnboarding": true, "TovikSettings": )" + settings + "}");
}

// The description the sound server gives the source named `name`.
std::string sourceDescription(const std::string& name) {
  const std::string list = run("pactl list sources");
  const std::size_t source = list.find("Name: " + name + "\n");
  const std::size_t line = list.find("Description: ", source);
  if (source == std::string::npos || line == std::string::npos) return {};
  const std::size_t start = line + std::string("Description: ").size();
  return list.substr(start, list.find('\n', start) - start);
}

// The items of a popup menu, in order, each with its tick, read from the first of its items
// that takes the focus: a popup is no child of the application on the bus, so its items are
// found from the focus event the keyboard's first step into it sends.
class PopupMenuReader {
 public:
  PopupMenuReader() {
    listener_ = atspi_event_listener_new(&PopupMenuReader::heard, this, nullptr);
    atspi_event_listener_register(listener_, "object:state-changed:focused", nullptr);
  }
  ~PopupMenuReader() {
    atspi_event_listener_deregister(listener_, "object:state-changed:focused", nullptr);
    g_object_unref(listener_);
  }
  PopupMenuReader(const PopupMenuReader&) = delete;
  PopupMenuReader& operator=(const PopupMenuReader&) = delete;

  // Waits, running the bus's events, until a menu item has taken the focus.
  std::vector<std::pair<std::string, bool>> items(std::chrono::milliseconds limit) {
    waitUntil(
        [&] {
          while (g_main_context_iteration(g_main_context_default(), FALSE)) {
          }
          return !items_.empty();
        },
        limit);
    return items_;
  }

 private:
  static void heard(AtspiEvent* event, void* self) {
    auto* reader = static_cast<PopupMenuReader*>(self);
    const AtspiRole role = atspi_accessible_get_role(event->source, nullptr);
    if (event->detail1 == 1 && reader->items_.empty() &&
        (role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_CHECK_MENU_ITEM)) {
      AtspiAccessible* menu = atspi_accessible_get_parent(event->source, nullptr);
      if (menu) {
        const int count = atspi_accessible_get_child_count(menu, nullptr);
        for (int i = 0; i < count; ++i) {
          AtspiAccessible* item = atspi_accessible_get_child_at_index(menu, i, nullptr);
          if (!item) continue;
          const Node node = describe(item);
          reader->items_.emplace_back(node.name, node.checked);
          g_object_unref(item);
        }
        g_object_unref(menu);
      }
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
  }

  AtspiEventListener* listener_;
  std::vector<std::pair<std::string, bool>> items_;
};

// The process's objects as "<role> '<name>'" lines, for a failure's message.
std::string nodesOf(pid_t pid) {
  std::string out;
  for (const Node& node : treeOf(pid)) {
    gchar* role = atspi_role_get_name(node.role);
    out += text(role) + " '" + node.name + "'" + (node.checked ? " checked" : "") + "\n";
  }
  return out;
}

class DesktopChoicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(atspi_init(), 0) << "the AT-SPI bus (run under tests/e2e/with-desktop)";
    ASSERT_TRUE(keys_.usable());
  }

  // The program, with the microphones listed, and its settings window open and active;
  // `settings` as finishedFirstRun takes them.
  void openSettings(const std::string& settings = {}) {
    finishedFirstRun(settings);
    program_ = std::make_unique<Program>(std::vector<std::string>{});
    ASSERT_TRUE(logShows("Microphone: ")) << programLog();
    Program second({});  // opens the settings window of the running one
    ASSERT_EQ(second.waitExit(30s), 0);
    ASSERT_TRUE(activeWindow(program_->pid(), "Настройки Tovik")) << framesOf(program_->pid());
  }

  // The settings window's microphone dropdown: a button with a menu (null when there is none).
  AtspiAccessible* microphoneDropdown() {
    AtspiAccessible* dropdown = nullptr;
    EXPECT_TRUE(waitUntil(
        [&] {
          for (AtspiRole role : {ATSPI_ROLE_PUSH_BUTTON_MENU, ATSPI_ROLE_PUSH_BUTTON}) {
            if ((dropdown = findAccessible(program_->pid(), role, "Микрофон"))) return true;
          }
          return false;
        },
        30s))
        << framesOf(program_->pid());
    return dropdown;
  }

  // The microphone menu of the open settings window: its items with their ticks.
  std::vector<std::pair<std::string, bool>> microphoneMenu() {
    AtspiAccessible* dropdown = microphoneDropdown();
    if (!dropdown) return {};
    PopupMenuReader reader;
    AtspiAction* open = atspi_accessible_get_action_iface(dropdown);
    EXPECT_NE(open, nullptr);
    if (open) {
      EXPECT_TRUE(atspi_action_do_action(open, 0, nullptr));
      g_object_unref(open);
    }
    g_object_unref(dropdown);
    // The menu opens without a current item; Down makes its first one current.
    std::vector<std::pair<std::string, bool>> items;
    EXPECT_TRUE(waitUntil(
        [&] {
          keys_.send(xkey::down, true);
          keys_.send(xkey::down, false);
          return !(items = reader.items(2s)).empty();
        },
        30s))
        << "the menu opens: " << nodesOf(program_->pid());
    return items;
  }

  std::unique_ptr<Program> program_;
  XTestKeys keys_;
};

std::string printed(const std::vector<std::pair<std::string, bool>>& items) {
  std::string out;
  for (const auto& [name, ticked] : items) out += (ticked ? "[x] " : "[ ] ") + name + "\n";
  return out;
}

// The harness's microphones go; a null source is the only input, as on a desktop without a
// sound card's microphone: the machine's own entry is not offered, and the system's input is
// what shows ticked (the stored choice, the machine's own, follows the system).
TEST_F(DesktopChoicesTest, WithANullSourceOnlyTheMenuOffersNoBuiltInEntryAndTicksTheSystemsInput) {
  run("pactl unload-module module-remap-source");
  run("pactl unload-module module-pipe-source");
  PulseModule plain("module-null-source source_name=plainmic");
  run("pactl set-default-source plainmic");

  openSettings();
  const auto items = microphoneMenu();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front(), std::make_pair(std::string("Как в системе"), true)) << printed(items);
  for (const auto& [name, ticked] : items) EXPECT_NE(name, "Встроенный микрофон") << printed(items);
  EXPECT_NE(programLog().find("Microphone: systemDefault"), std::string::npos) << programLog();
  EXPECT_EQ(program_->terminate(), 0);
}

// A card reports its built-in microphone by the source's properties (form factor "internal",
// as the desktop's device database sets it for an on-board card) or by an "internal" port.
// Ports exist only on the sources of sound cards, which this machine has none of, so the
// harness's source carries the property (a remapped source takes properties, a null source
// none): the entry is offered and, the stored choice being the machine's own, ticked.
TEST_F(DesktopChoicesTest, WithABuiltInInputTheMenuOffersTheMachinesOwnMicrophone) {
  PulseModule sink("module-null-sink sink_name=laptop_out");
  PulseModule builtIn("module-remap-source master=laptop_out.monitor source_name=laptopmic "
                      "source_properties=device.form_factor=internal");
  run("pactl set-default-source laptopmic");

  openSettings();
  const auto items = microphoneMenu();
  ASSERT_GE(items.size(), 2u) << printed(items);
  EXPECT_EQ(items[0], std::make_pair(std::string("Встроенный микрофон"), true)) << printed(items);
  EXPECT_EQ(items[1], std::make_pair(std::string("Как в системе"), false)) << printed(items);
  EXPECT_NE(programLog().find("Microphone: builtIn"), std::string::npos) << programLog();
  EXPECT_EQ(program_->terminate(), 0);
}

// A device picked earlier and present now, stored under a name other than the one the sound
// server gives it now (descriptions change: the harness's FIFO source is named after its path):
// the control shows the device under its present name, and its menu entry is the one ticked.
TEST_F(DesktopChoicesTest, AStoredDeviceThatIsPresentShowsInTheControlUnderItsPresentName) {
  const std::string present = sourceDescription(env("TOVIK_DESKTOP_FIFO_MIC"));
  ASSERT_FALSE(present.empty());
  openSettings(R"("{\"microphone\": {\"mode\": \"device\", \"uid\": \"pipemic\", \"name\": \"Pipe microphone\"}}")");
  ASSERT_TRUE(logShows("Microphone: chosen")) << "the stored device is the one recorded from: " << programLog();

  AtspiAccessible* dropdown = microphoneDropdown();
  ASSERT_NE(dropdown, nullptr);
  AtspiComponent* component = atspi_accessible_get_component_iface(dropdown);
  ASSERT_NE(component, nullptr);
  // On the screen: Qt answers a window-relative size wrongly.
  AtspiRect* extents = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
  ASSERT_NE(extents, nullptr);
  EXPECT_GT(extents->width, 150) << "the control holds the device's name, not an empty field";
  g_free(extents);
  g_object_unref(component);
  g_object_unref(dropdown);

  // For review: the page as the user sees it.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const WindowImage windows(display);
  Window window = None;
  QImage page;
  EXPECT_TRUE(waitUntil(
      [&] {
        window = windows.windowOf(program_->pid(), "Настройки Tovik");
        return window != None && !(page = windows.grab(window)).isNull();
      },
      10s));
  QDir().mkpath(TOVIK_PROGRAM_REVIEW_DIR);
  page.save(QStringLiteral(TOVIK_PROGRAM_REVIEW_DIR "/microphone-stored-device.png"));
  XCloseDisplay(display);

  const auto items = microphoneMenu();
  std::vector<std::string> ticked;
  for (const auto& [name, on] : items) {
    if (on) ticked.push_back(name);
  }
  EXPECT_EQ(ticked, std::vector<std::string>{present}) << printed(items);
  EXPECT_EQ(std::count_if(items.begin(), items.end(), [&](const auto& item) { return item.first == present; }), 1)
      << "listed once: " << printed(items);
  EXPECT_EQ(program_->terminate(), 0);
}

// An earlier version's autostart entry is renamed to the program's desktop id at start, as it
// was; the login item stays on and no second entry is written.
TEST_F(DesktopChoicesTest, AnAutostartEntryOfTheOldNameIsMovedAndTheLoginItemStaysOn) {
  finishedFirstRun();
  const fs::path autostart = fs::path(env("XDG_CONFIG_HOME")) / "autostart";
  fs::create_directories(autostart);
  const std::string old = "[Desktop Entry]\nType=Application\nName=Tovik\nExec=/opt/earlier/tovik\n"
                          "# written by an earlier version\n";
  std::ofstream(autostart / "app.tovik.mac.desktop") << old;

  Program program({});
  ASSERT_TRUE(logShows("Hotkey monitor running")) << "the settings applied: " << programLog();
  EXPECT_EQ(program.terminate(), 0);  // whatever the start wrote is written
  EXPECT_NE(programLog().find("Login item: moved app.tovik.mac.desktop to tovik.desktop"), std::string::npos)
      << programLog();
  EXPECT_FALSE(fs::exists(autostart / "app.tovik.mac.desktop"));
  EXPECT_EQ(fileText(autostart / "tovik.desktop"), old) << "moved as it was (on: not hidden), not written anew";
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(autostart)) entries.push_back(entry.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{"tovik.desktop"});
}

}  // namespace
}  // namespace tovik::e2e
