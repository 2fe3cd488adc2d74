#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <string>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/TaskScope.h"
#include "core/async/VirtualClock.h"
#include "platform/clipboard/QtPasteboard.h"
#include "platform/x11/X11TextInsertion.h"
#include "support/ChildProcess.h"
#include "support/ClipboardElsewhere.h"
#include "support/TextFieldsApp.h"
#include "system/insertion/TextInserter.h"

#include <X11/Xlib.h>

namespace tovik::e2e {

// True when `window` has the focus; else asks for it (a window of the test's own, which the
// window manager may map a moment later: call until true).
inline bool focusAsked(Display* display, Window window) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == window) return true;
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  return false;
}

// The inserter of the program on the real desktop: QtPasteboard on this process's
// QGuiApplication, XTest posters, the keyboard's modifiers. Engine time is `clock` (virtual
// unless a test passes another); Qt's event loop and the executor run while tests wait.
class InsertionTest : public ::testing::Test {
 protected:
  InsertionTest() : app_(argc_, argv_) {}

  std::unique_ptr<TextInserter> makeInserter(TextInserter::Options options, Clock& engineClock) {
    return makeInserter(options, engineClock, board);
  }
  std::unique_ptr<TextInserter> makeInserter(TextInserter::Options options, Clock& engineClock, Pasteboard& pasteboard) {
    return std::make_unique<TextInserter>(
        options, x11::textInserterCollaborators(engineClock, executor, pasteboard, &primary, [this](std::string line) {
          logs.push_back(std::move(line));
        }));
  }

  void pump() {
    QCoreApplication::processEvents();
    executor.runUntilIdle();
  }

  // Starts an insertion in the scope and runs what is ready now.
  TaskHandle insert(TextInserter& inserter, std::string text) {
    fetchesBefore_ = board.dataRequests() + primary.dataRequests();
    auto handle = scope.spawn(run(&inserter, std::move(text), &error));
    pump();
    return handle;
  }

  // Waits until the inserter has written its text to a clipboard (the shortcut goes with it),
  // moving engine time on meanwhile so that its waits (held modifiers) can end.
  bool waitForPasteWrite(double step = 0.05) {
    return waitFor([&] {
      QClipboard* clipboard = QGuiApplication::clipboard();
      if (clipboard->ownsClipboard() || clipboard->ownsSelection()) return true;
      clock.advance(step);
      return false;
    });
  }

  // Waits for a paste with engine time on the virtual clock to return: once the target has
  // fetched the text (in real time), engine time moves on to the inserter's next look.
  bool finishPaste(const TaskHandle& handle) {
    return waitFor([&] {
      if (board.dataRequests() + primary.dataRequests() > fetchesBefore_) clock.advance(TextInserter::kFetchPollInterval);
      return handle.isDone();
    });
  }

  bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return waitUntil([&] {
      pump();
      return condition();
    }, limit);
  }

  // What another process reads from the clipboard now: {"formats": [...], "data": {type: text}}.
  QJsonObject readClipboardElsewhere(const std::vector<std::string>& types) {
    return e2e::readClipboardElsewhere(types, [this] { pump(); });
  }

  // The case of the inserter's error of the last insertion; empty without one.
  std::string insertErrorCase() const {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const Error& e) {
      return e.caseName().value_or(e.typeName());
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  static Task<void> run(TextInserter* inserter, std::string text, std::exception_ptr* error) {
    try {
      co_await inserter->insert(std::move(text));
    } catch (...) {
      *error = std::current_exception();
    }
  }

  static std::vector<KeySym> keymap() {
    Display* display = XOpenDisplay(nullptr);
    int minKey = 0, maxKey = 0, width = 0;
    XDisplayKeycodes(display, &minKey, &maxKey);
    KeySym* syms = XGetKeyboardMapping(display, static_cast<::KeyCode>(minKey), maxKey - minKey + 1, &width);
    std::vector<KeySym> out(syms, syms + (maxKey - minKey + 1) * width);
    XFree(syms);
    XCloseDisplay(display);
    return out;
  }

  inline static int argc_ = 1;
  inline static char name_[] = "tovik_e2e_insertion_tests";
  inline static char* argv_[] = {name_, nullptr};
  QGuiApplication app_;
  ManualExecutor executor;
  VirtualClock clock{executor};
  QtPasteboard board{clock};
  QtPasteboard primary{clock, QtPasteboard::Selection::primary};
  std::vector<std::string> logs;
  std::exception_ptr error;
  std::uint64_t fetchesBefore_ = 0;
  TaskScope scope{executor};
};

}  // namespace tovik::e2e
