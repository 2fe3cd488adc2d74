#pragma once

// The road into a real desktop application (DesktopApplication) in place of the test's own
// window: the application's focused field as the program reads it, and the wait for the
// application to come up in front with that field.
#include "road/BackendRoadFixture.h"

#include "platform/atspi/AtspiFocusedTextReader.h"
#include "platform/x11/X11FrontmostApp.h"
#include "support/DesktopApplication.h"

namespace tovik::e2e {

class InApplicationRoadTest : public BackendRoadTest {
 protected:
  // The application's focused field as the program reads it (the window round the caret).
  FocusedText field() const { return reader.readBlocking(target); }
  bool fieldHolds(const std::string& part) const {
    const FocusedText read = field();
    return read.kind == FocusedText::Kind::text && read.text.find(part) != std::string::npos;
  }

  // The application is in front with its field focused and read as text (or, for one that
  // offers none, merely in front); `target` is the process of its window.
  bool ready(const DesktopApplication& app) {
    x11::X11FrontmostApp::install();
    if (!waitFor(
            [&] {
              const auto front = FrontmostApp::current();
              target = front && app.owns(front->processID) ? front->processID : 0;
              return target != 0;
            },
            std::chrono::seconds(60)))
      return false;
    if (!DesktopApplication::offersText(app.kind())) return true;
    return waitFor([&] { return field().kind == FocusedText::Kind::text; }, std::chrono::seconds(60));
  }

  pid_t target = 0;

  atspi::AtspiFocusedTextReader reader{{.maxUnits = 20000, .messagingTimeout = 0.25, .maxWalkNodes = 400}};
};

}  // namespace tovik::e2e
