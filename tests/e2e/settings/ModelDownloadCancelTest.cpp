// The speech model row under a download that reports its progress ten times a second: a real
// press and release on «Отменить загрузку» (XTest, 150 ms apart, so reports land between them)
// cancels the download every time. The settings window runs as a child process on the about
// page, writing each backend call and each progress report; this test finds the buttons over
// AT-SPI and presses them where they are on the screen.
#include <gtest/gtest.h>

#include <atspi/atspi.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "support/AtspiTree.h"
#include "support/TextFieldsApp.h"
#include "x11/XTestKeys.h"

namespace tovik::e2e {
namespace {

using std::chrono::milliseconds;

struct Point {
  int x, y;
};

// The middle of the push button `name` of process `pid` on the screen, once it is there.
std::optional<Point> buttonCentre(pid_t pid, const std::string& name) {
  AtspiAccessible* button = findAccessible(pid, ATSPI_ROLE_PUSH_BUTTON, name);
  if (!button) return std::nullopt;
  std::optional<Point> centre;
  if (AtspiComponent* component = atspi_accessible_get_component_iface(button)) {
    if (AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
      if (r->width > 0 && r->height > 0) centre = Point{r->x + r->width / 2, r->y + r->height / 2};
      g_free(r);
    }
    g_object_unref(component);
  }
  g_object_unref(button);
  return centre;
}

long long monotonicMs() {
  return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The reports written in `output` whose time lies within [from, to].
int reportsBetween(const std::string& output, long long from, long long to) {
  int count = 0;
  const std::string marker = "PROGRESS ";
  for (std::size_t at = output.find(marker); at != std::string::npos; at = output.find(marker, at + 1)) {
    const long long t = std::atoll(output.c_str() + at + marker.size());
    if (t >= from && t <= to) ++count;
  }
  return count;
}

class ModelDownloadCancelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(atspi_init(), 0) << "the AT-SPI bus (run under tests/e2e/with-desktop)";
    ASSERT_TRUE(window_.waitReady());
    ASSERT_TRUE(keys_.usable());
  }

  std::optional<Point> waitForButton(const std::string& name) {
    std::optional<Point> centre;
    waitUntil([&] { return (centre = buttonCentre(window_.pid(), name)).has_value(); });
    return centre;
  }

  WindowProcess window_{{TOVIK_SETTINGS_WINDOW_APP, "about", "--downloads-at-10hz"}};
  XTestKeys keys_;
};

TEST_F(ModelDownloadCancelTest, APressAndReleaseOnCancelDuringReportsCancelsEveryTime) {
  int cancelled = 0, reportsDuringPresses = 0;
  for (int attempt = 1; attempt <= 20; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const std::optional<Point> download = waitForButton("Скачать");
    ASSERT_TRUE(download) << "«Скачать» on the screen";
    keys_.click(download->x, download->y);
    ASSERT_TRUE(window_.waitFor("CALL downloadModel", milliseconds(5000)));
    // A few reports in, the ring and its cancel button are up.
    ASSERT_TRUE(window_.waitFor("PROGRESS", milliseconds(2000)));
    const std::optional<Point> cancel = waitForButton("Отменить загрузку");
    ASSERT_TRUE(cancel) << "«Отменить загрузку» on the screen";
    ASSERT_TRUE(window_.waitFor("PROGRESS", milliseconds(2000)));

    keys_.movePointer(cancel->x, cancel->y);
    const long long pressed = monotonicMs();
    keys_.sendButton(1, true);
    std::this_thread::sleep_for(milliseconds(150));
    keys_.sendButton(1, false);
    const long long released = monotonicMs();
    const bool heard = window_.waitFor("CALL cancelDownload", milliseconds(3000));
    EXPECT_TRUE(heard) << "the press and release made a click";
    if (heard) ++cancelled;
    reportsDuringPresses += reportsBetween(window_.output(), pressed, released);
    // Not installed again, the download button comes back; after a lost press a quick click
    // cancels, so the next attempt starts from the same place.
    if (!heard) {
      keys_.click(cancel->x, cancel->y);
      window_.waitFor("CALL cancelDownload", milliseconds(3000));
    }
  }
  EXPECT_EQ(cancelled, 20);
  EXPECT_GE(reportsDuringPresses, 20) << "reports came between every press and its release";
}

}  // namespace
}  // namespace tovik::e2e
