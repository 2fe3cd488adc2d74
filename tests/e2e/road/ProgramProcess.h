#pragma once

// This process as the program on the desktop harness: its QGuiApplication (the clipboard's
// owner side), the main executor the road lives on, the pasteboard, and private XDG folders.
// Waiting pumps both Qt's events and the main executor.
#include <QCoreApplication>
#include <QGuiApplication>

#include <chrono>
#include <functional>

#include "core/async/Executor.h"
#include "core/support/TovikPaths.h"
#include "platform/clipboard/QtPasteboard.h"
#include "support/TextFieldsApp.h"
#include "tests/support/TempFolder.h"

namespace tovik::e2e {

class ProgramProcess {
 public:
  ProgramProcess() : app_(argc_, argv_) {
    paths.home = (folder_ / "home").string();
    paths.xdgDataHome = (folder_ / "data").string();
    paths.xdgStateHome = (folder_ / "state").string();
  }

  // Runs what is ready: Qt's events, then the main executor.
  void pump() {
    QCoreApplication::processEvents();
    main.runUntilIdle();
  }
  // Pumps until `condition` holds or `limit` of real time has passed; true when it held.
  bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return waitUntil(
        [&] {
          pump();
          return condition();
        },
        limit);
  }

  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  inline static int argc_ = 1;
  inline static char name_[] = "tovik";
  inline static char* argv_[] = {name_, nullptr};
  QGuiApplication app_;
  testing::TempFolder folder_;

 public:
  TovikPaths::Environment paths;
  ManualExecutor main;
  QtPasteboard board{Clock::system()};
  QtPasteboard primary{Clock::system(), QtPasteboard::Selection::primary};
};

}  // namespace tovik::e2e
