// The "System" appearance as the desktop sets it: the program's settings window is drawn dark
// when the desktop's settings portal prefers dark at start, light again when the preference
// changes to none or to light, light on a desktop without a portal, and dark once a portal that
// prefers dark starts after the program. The release `tovik` on the private desktop, a stand-in
// portal on its session bus (set through the stand-in's own handle with gdbus), the window's
// pixels read back from the X server.
#include <gtest/gtest.h>

#include <atspi/atspi.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program/ProgramRun.h"
#include "support/ChildProcess.h"

// Last: Xlib's macros (Bool, Status, None) break Qt's headers.
#include "program/WindowImage.h"

namespace tovik::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kSettingsTitle = "Настройки Tovik";

// Where the stand-in portal records what it was asked.
fs::path portalRecord() { return fs::path(std::getenv("TOVIK_DESKTOP_ROOT")) / "portal.json"; }

// Mean relative luminance of an image, 0 (black) … 1 (white).
double luminance(const QImage& image) {
  double sum = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      sum += 0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p);
    }
  }
  const double count = static_cast<double>(image.width()) * image.height();
  return count > 0 ? sum / count / 255 : 0;
}

class SystemAppearanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(atspi_init(), 0) << "the AT-SPI bus (run under tests/e2e/with-desktop)";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    // A window not yet mapped answers a grab with an error, which must not end the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    program_.reset();
    if (display_) XCloseDisplay(display_);
  }

  // The stand-in portal, holding color-scheme `scheme` from the start (no change announced).
  void startPortal(unsigned scheme) {
    portal_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{TOVIK_DESKTOP_STANDIN, "settings", portalRecord().string(),
                                 "org.freedesktop.appearance/color-scheme=" + std::to_string(scheme)});
    ASSERT_TRUE(portal_->waitFor("READY\n")) << portal_->output();
  }
  // Sets the portal's color-scheme; the stand-in announces it with SettingChanged.
  static bool setScheme(unsigned scheme) {
    const std::string command =
        "gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /app/tovik/StandIn "
        "--method app.tovik.StandIn.Set \"'org.freedesktop.appearance'\" \"'color-scheme'\" \"<uint32 " +
        std::to_string(scheme) + ">\" >/dev/null";
    return std::system(command.c_str()) == 0;
  }
  // What the program asked the portal.
  static std::vector<std::string> portalReads() {
    std::vector<std::string> reads;
    const std::string text = fileText(portalRecord());
    for (const QJsonValue& call : QJsonDocument::fromJson(QByteArray::fromStdString(text)).array()) {
      reads.push_back((call["namespace"].toString() + " " + call["key"].toString()).toStdString());
    }
    return reads;
  }

  // The program with its settings window open and active.
  void openSettings() {
    finishFirstRun();
    program_ = std::make_unique<Program>(std::vector<std::string>{});
    ASSERT_TRUE(logShows("Hotkey monitor running")) << programLog();
    Program second({});  // opens the settings window of the running one
    ASSERT_EQ(second.waitExit(30s), 0);
    ASSERT_TRUE(activeWindow(program_->pid(), kSettingsTitle)) << framesOf(program_->pid());
    ASSERT_TRUE(waitUntil([&] { return (window_ = windowOf(program_->pid(), kSettingsTitle)) != None; }, 10s));
  }

  Window windowOf(pid_t pid, const std::string& title) { return WindowImage(display_).windowOf(pid, title); }
  QImage grab() { return WindowImage(display_).grab(window_); }

  // Waits until the window is drawn dark (`dark`) or light, and keeps its picture for review.
  bool drawn(bool dark, const std::string& name) {
    QImage last;
    const bool reached = waitUntil(
        [&] {
          last = grab();
          if (last.isNull()) return false;
          const double l = luminance(last);
          return dark ? l < 0.3 : l > 0.7;
        },
        20s);
    QDir().mkpath(TOVIK_APPEARANCE_REVIEW_DIR);
    last.save(QString::fromStdString(std::string(TOVIK_APPEARANCE_REVIEW_DIR) + "/" + name + ".png"));
    if (!reached) ADD_FAILURE() << name << ": mean luminance " << (last.isNull() ? -1 : luminance(last));
    return reached;
  }

  Display* display_ = nullptr;
  Window window_ = None;
  std::unique_ptr<ChildProcess> portal_;
  std::unique_ptr<Program> program_;
};

TEST_F(SystemAppearanceTest, ADarkDesktopGivesDarkWindowsAndItsChangesRepaintThemLive) {
  startPortal(1);
  openSettings();
  ASSERT_NE(window_, None);
  EXPECT_TRUE(drawn(true, "portal-1-at-start"));
  const std::vector<std::string> reads = portalReads();
  EXPECT_NE(std::find(reads.begin(), reads.end(), "org.freedesktop.appearance color-scheme"), reads.end());

  // No preference (0) and "prefer light" (2) are light; dark again in between.
  ASSERT_TRUE(setScheme(0));
  EXPECT_TRUE(drawn(false, "portal-0-live"));
  ASSERT_TRUE(setScheme(1));
  EXPECT_TRUE(drawn(true, "portal-1-live"));
  ASSERT_TRUE(setScheme(2));
  EXPECT_TRUE(drawn(false, "portal-2-live"));
  EXPECT_EQ(program_->terminate(), 0);
}

TEST_F(SystemAppearanceTest, WithoutAPortalTheWindowsAreLight) {
  openSettings();
  ASSERT_NE(window_, None);
  EXPECT_TRUE(drawn(false, "no-portal"));
  EXPECT_EQ(program_->terminate(), 0);
}

// A portal that starts after the program (a session whose portal comes up late) announces no
// change for what it already holds: the program reads it when its name appears on the bus.
TEST_F(SystemAppearanceTest, APortalThatStartsAfterTheProgramIsRead) {
  openSettings();
  ASSERT_NE(window_, None);
  EXPECT_TRUE(drawn(false, "late-portal-before"));
  startPortal(1);
  EXPECT_TRUE(drawn(true, "late-portal-read"));
  const std::vector<std::string> reads = portalReads();
  EXPECT_NE(std::find(reads.begin(), reads.end(), "org.freedesktop.appearance color-scheme"), reads.end());
  EXPECT_EQ(program_->terminate(), 0);
}

}  // namespace
}  // namespace tovik::e2e
