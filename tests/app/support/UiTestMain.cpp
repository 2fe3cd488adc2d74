// The main of every user-interface test program: a QApplication on the offscreen platform
// (unless QT_QPA_PLATFORM names another: the desktop harness sets xcb), a private
// XDG_RUNTIME_DIR, and a clear stop when an interface font (Inter, DejaVu Serif) is missing,
// since every text check would then fail for a reason the failures would not show.
#include <QApplication>
#include <QFontInfo>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/ui/Appearance.h"
#include "app/ui/Fonts.h"

namespace {

std::string makePrivateRuntimeDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tovik-ui-run-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) return {};
  return buffer.data();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::string runtimeDir = makePrivateRuntimeDir();
  if (!runtimeDir.empty()) ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);

  int status = 0;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    using tovik::ui::Font;
    using tovik::ui::FontFamily;
    if (QFontInfo(Font::tovikBody.qfont()).family() != Font::family()) {
      std::fprintf(stderr, "The font \"Inter\" does not resolve (fontconfig); install fonts-inter (scripts/setup).\n");
      status = 1;
    } else if (QFontInfo(Font::siteTitle.qfont()).family() != Font::family(FontFamily::serif)) {
      std::fprintf(stderr,
                   "The font \"DejaVu Serif\" does not resolve (fontconfig); install fonts-dejavu-core (scripts/setup).\n");
      status = 1;
    } else {
      tovik::ui::AppearanceState::shared().installPalette();
      status = RUN_ALL_TESTS();
    }
  }
  if (!runtimeDir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir, ignored);
  }
  return status;
}
