// The AT-SPI reader against the Qt text-fields window under the desktop harness: what it
// reads of a line edit round its caret, of a password field, of a process with nothing
// focused, and the window out of a long text edit.
#include <gtest/gtest.h>

#include <atspi/atspi.h>
#include <atspi/atspi-gmain.h>
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "platform/atspi/AtspiFocusedTextReader.h"
#include "platform/atspi/AtspiSession.h"
#include "support/TextFieldsApp.h"

namespace tovik::e2e {
namespace {

using atspi::AtspiFocusedTextReader;

AtspiFocusedTextReader reader(std::int64_t maxUnits = 20000) {
  return AtspiFocusedTextReader({.maxUnits = maxUnits, .messagingTimeout = 0.25, .maxWalkNodes = 400});
}

// The app's bridge registers a moment after its window shows: read until text comes back.
FocusedText readWhenReady(const AtspiFocusedTextReader& r, pid_t pid) {
  FocusedText read;
  waitUntil([&] {
    read = r.readBlocking(pid);
    return read.kind != FocusedText::Kind::unavailable;
  });
  return read;
}

std::string fileWith(const std::string& name, const std::string& content) {
  const std::filesystem::path path = std::filesystem::path(std::getenv("TOVIK_DESKTOP_ROOT")) / name;
  std::ofstream(path) << content;
  return path.string();
}

TEST(FocusedTextReaderTest, LineEditReadRoundItsCaret) {
  TextFieldsApp app("line", "Line", {"--line-text", "abcdefghijklmnopqrst", "--caret", "5"});
  ASSERT_TRUE(app.waitReady());
  EXPECT_EQ(readWhenReady(reader(), app.pid()), FocusedText::of("abcdefghijklmnopqrst"));
  EXPECT_EQ(reader(6).readBlocking(app.pid()), FocusedText::of("cdefgh")) << "three units either side of the caret";
  EXPECT_EQ(reader(6).readBlocking(app.pid() + 100000), FocusedText::inaccessible())
      << "no such application on the accessibility bus";
}

TEST(FocusedTextReaderTest, FocusFollowedFromEventsWithoutAWalk) {
  AtspiFocusedTextReader noWalk({.maxUnits = 20000, .messagingTimeout = 0.25, .maxWalkNodes = 0});
  ASSERT_EQ(noWalk.readBlocking(::getpid()), FocusedText::inaccessible());  // the session listens from here on
  TextFieldsApp app("line", "Followed", {"--line-text", "followed"});
  ASSERT_TRUE(app.waitReady());
  EXPECT_EQ(readWhenReady(noWalk, app.pid()), FocusedText::of("followed"))
      << "the focus event named the field; the walk was not allowed to look";
}

// Between reads nobody asks libatspi anything, yet the session keeps taking in the bus's
// messages: the focus event of a window that comes up is seen without a read.
TEST(FocusedTextReaderTest, BusTakenInWhileIdle) {
  ASSERT_EQ(reader().readBlocking(::getpid()), FocusedText::inaccessible());  // the session exists
  TextFieldsApp app("line", "Idle", {"--line-text", "idle"});
  ASSERT_TRUE(app.waitReady());
  const auto focusedPid = [] {
    std::promise<std::int64_t> pid;
    atspi::Session::queue().post([&pid] {
      AtspiAccessible* focused = atspi::Session::onQueue().lastFocused();
      pid.set_value(focused ? atspi_accessible_get_process_id(focused, nullptr) : -1);
    });
    return pid.get_future().get();
  };
  EXPECT_TRUE(waitUntil([&] { return focusedPid() == app.pid(); }));
}

// libatspi would put an application's direct connection on the default GLib context, which
// this (Qt) thread dispatches while the session's queue runs libatspi. The dynamic linker must
// give libatspi the program's own attachment, and the session must keep working through it.
TEST(FocusedTextReaderTest, LibatspiAttachesItsConnectionsThroughTheProgram) {
  using Setup = void (*)(DBusConnection*, GMainContext*);
  const char* name = "atspi_dbus_connection_setup_with_g_main";
  void* library = dlopen("libatspi.so.0", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  const auto libraries = reinterpret_cast<Setup>(dlsym(library, name));
  const auto bound = reinterpret_cast<Setup>(dlsym(RTLD_DEFAULT, name));
  dlclose(library);
  ASSERT_NE(libraries, nullptr);
  EXPECT_NE(bound, libraries) << "libatspi's calls reach its own definition, which attaches to the default context";
  TextFieldsApp app("line", "Context", {"--line-text", "context"});
  ASSERT_TRUE(app.waitReady());
  std::atomic<bool> reading{true};
  auto reads = std::async(std::launch::async, [&] {
    FocusedText last = readWhenReady(reader(), app.pid());
    for (int i = 0; i < 20; ++i) last = reader().readBlocking(app.pid());
    reading = false;
    return last;
  });
  while (reading) g_main_context_iteration(g_main_context_default(), FALSE);
  EXPECT_EQ(reads.get(), FocusedText::of("context"));
}

TEST(FocusedTextReaderTest, EmojiBeforeTheCaretCountAsTwoUnits) {
  // Five emoji (ten UTF-16 units, five code points), then ten letters; the caret after "ab".
  const std::string emoji = "😀😀😀😀😀";
  TextFieldsApp app("line", "Emoji", {"--line-text", emoji + "abcdefghij", "--caret", "12"});
  ASSERT_TRUE(app.waitReady());
  EXPECT_EQ(readWhenReady(reader(), app.pid()), FocusedText::of(emoji + "abcdefghij"));
  // Eight units round unit 12 are units 8 to 16: the last emoji and "abcdef".
  EXPECT_EQ(reader(8).readBlocking(app.pid()), FocusedText::of("😀abcdef"));
}

TEST(FocusedTextReaderTest, PasswordFieldIsSecure) {
  TextFieldsApp app("password", "Password");
  ASSERT_TRUE(app.waitReady());
  EXPECT_EQ(readWhenReady(reader(), app.pid()), FocusedText::secure());
}

TEST(FocusedTextReaderTest, EmptyFieldIsEmptyText) {
  TextFieldsApp app("line", "Empty");
  ASSERT_TRUE(app.waitReady());
  EXPECT_EQ(readWhenReady(reader(), app.pid()), FocusedText::of(""))
      << "an emptied field is a reading (the dictation is gone), not a failed one";
}

TEST(FocusedTextReaderTest, ApplicationThatDoesNotAnswerIsUnavailable) {
  TextFieldsApp app("line", "Stopped", {"--line-text", "stopped"});
  ASSERT_TRUE(app.waitReady());
  ASSERT_EQ(readWhenReady(reader(), app.pid()), FocusedText::of("stopped"));
  ::kill(app.pid(), SIGSTOP);
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{app.pid()};
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(reader().readBlocking(app.pid()), FocusedText::unavailable());
  // Not a speed figure: a stopped target must not hold the reader's queue for long.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(FocusedTextReaderTest, NoFocusedObjectIsUnavailable) {
  TextFieldsApp first("line", "First", {"--line-text", "first"});
  ASSERT_TRUE(first.waitReady());
  ASSERT_EQ(readWhenReady(reader(), first.pid()), FocusedText::of("first"));
  TextFieldsApp second("line", "Second", {"--line-text", "second"});
  ASSERT_TRUE(second.waitReady());
  EXPECT_EQ(readWhenReady(reader(), second.pid()), FocusedText::of("second"));
  // The first window is no longer active: nothing in it has the focus.
  EXPECT_TRUE(waitUntil([&] { return reader().readBlocking(first.pid()) == FocusedText::unavailable(); }));
  EXPECT_EQ(reader().readBlocking(::getpid()), FocusedText::inaccessible()) << "a process with no accessible tree";
}

TEST(FocusedTextReaderTest, WindowOutOfALongTextEdit) {
  // 25000 units of distinct words, so a window in the wrong place cannot match.
  std::string text;
  for (int i = 0; text.size() < 25000; ++i) text += "w" + std::to_string(i) + " ";
  text.resize(25000);
  const std::string file = fileWith("long.txt", text);
  {
    TextFieldsApp app("text", "Long, caret inside", {"--text-file", file, "--caret", "12500"});
    ASSERT_TRUE(app.waitReady());
    EXPECT_EQ(readWhenReady(reader(), app.pid()), FocusedText::of(text.substr(2500, 20000)));
  }
  {
    TextFieldsApp app("text", "Long, caret at the end", {"--text-file", file});
    ASSERT_TRUE(app.waitReady());
    EXPECT_EQ(readWhenReady(reader(), app.pid()), FocusedText::of(text.substr(5000)));
  }
}

// What Qt's bridge itself reports for the emoji field, read with libatspi on the session's
// queue: its offsets are UTF-16 units, not the code points AT-SPI documents.
TEST(FocusedTextReaderTest, QtBridgeCountsUtf16Units) {
  TextFieldsApp app("line", "Units", {"--line-text", "😀😀😀😀😀abcdefghij", "--caret", "12"});
  ASSERT_TRUE(app.waitReady());
  ASSERT_EQ(readWhenReady(reader(), app.pid()).kind, FocusedText::Kind::text);
  std::promise<std::pair<int, int>> done;
  atspi::Session::queue().post([&done, pid = app.pid()] {
    atspi::Session::onQueue();
    std::pair<int, int> countAndCaret{-1, -1};
    AtspiAccessible* desktop = atspi_get_desktop(0);
    for (int i = 0; i < atspi_accessible_get_child_count(desktop, nullptr); ++i) {
      AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
      if (!application) continue;
      if (static_cast<pid_t>(atspi_accessible_get_process_id(application, nullptr)) == pid) {
        // application → window → the line edit, the window's first text child.
        std::vector<AtspiAccessible*> stack{application};
        while (!stack.empty()) {
          AtspiAccessible* node = stack.back();
          stack.pop_back();
          if (atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_TEXT && countAndCaret.first < 0) {
            AtspiText* text = atspi_accessible_get_text_iface(node);
            gchar* name = atspi_accessible_get_name(node, nullptr);
            if (text && name && std::string(name) == "line") {
              countAndCaret = {atspi_text_get_character_count(text, nullptr), atspi_text_get_caret_offset(text, nullptr)};
            }
            g_free(name);
            if (text) g_object_unref(text);
          }
          for (int c = 0; c < atspi_accessible_get_child_count(node, nullptr); ++c) {
            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, c, nullptr)) stack.push_back(child);
          }
          if (node != application) g_object_unref(node);
        }
      }
      g_object_unref(application);
    }
    g_object_unref(desktop);
    done.set_value(countAndCaret);
  });
  const auto [count, caret] = done.get_future().get();
  EXPECT_EQ(count, 20) << "UTF-16 units; code points would be 15";
  EXPECT_EQ(caret, 12) << "UTF-16 units; code points would be 7";
}

}  // namespace
}  // namespace tovik::e2e
