/*
 * Runs matchesReference on small generated images. Each test writes its own reference PNG into a
 * temporary folder and passes that folder in, so the committed references play no part. The
 * fixture takes the update variable out of the environment for the length of a test and then puts
 * it back. Mismatch images still land in the shared snapshotDir().
 */
#include "tests/app/support/ImageChecks.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/TempFolder.h"

namespace tovik::testing {
namespace {

// These tests check the comparison itself, so a reference update run must not turn it off.
class ImageChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because the pointer from getenv may not survive the unsetenv below. An
    // empty saved_ means the variable was not set, and TearDown then leaves it unset.
    if (const char* value = std::getenv("TOVIK_UPDATE_REFERENCES")) saved_ = value;
    ::unsetenv("TOVIK_UPDATE_REFERENCES");
  }
  void TearDown() override {
    if (saved_) ::setenv("TOVIK_UPDATE_REFERENCES", saved_->c_str(), 1);
  }

 private:
  std::optional<std::string> saved_;
};

QImage gradient() {
  QImage image(24, 16, QImage::Format_ARGB32);
  // The largest values are 230 in red and 225 in green, so a test can add 4 or 5 to a channel
  // without overflow.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgba(x * 10, y * 15, 128, 255));
  image.setDevicePixelRatio(2);
  return image;
}

TEST_F(ImageChecksTest, ADifferenceWithinTheToleranceMatchesOneBeyondFailsAndWritesADiff) {
  TempFolder references;
  const QString name = QStringLiteral("harness-probe");
  QImage reference = gradient();
  // The reference has ratio 1 and the compared images ratio 2: a match must not depend on it.
  reference.setDevicePixelRatio(1);
  ASSERT_TRUE(reference.save(QString::fromStdString((references / "harness-probe.png").string()), "PNG"));

  EXPECT_TRUE(matchesReference(gradient(), name, 4, references.path()));

  QImage within = gradient();
  QRgb p = within.pixel(5, 5);
  // Red goes from 50 to 54: a difference equal to the tolerance still matches.
  within.setPixel(5, 5, qRgba(qRed(p) + 4, qGreen(p), qBlue(p), 255));
  EXPECT_TRUE(matchesReference(within, name, 4, references.path()));

  const auto diff = snapshotDir() / "harness-probe.diff.png";
  // A diff left by an earlier run would satisfy the exists check below.
  std::filesystem::remove(diff);
  QImage beyond = gradient();
  // Green goes from 45 to 50, one step past the tolerance.
  beyond.setPixel(7, 3, qRgba(qRed(beyond.pixel(7, 3)), qGreen(beyond.pixel(7, 3)) + 5, 128, 255));
  ::testing::AssertionResult result = matchesReference(beyond, name, 4, references.path());
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("1 pixel(s)"), std::string::npos) << result.message();
  ASSERT_TRUE(std::filesystem::exists(diff));
  QImage written(QString::fromStdString(diff.string()));
  EXPECT_EQ(written.pixelColor(7, 3), QColor(255, 0, 0)) << "the differing pixel is marked";
  EXPECT_NE(written.pixelColor(6, 3), QColor(255, 0, 0));
  EXPECT_TRUE(std::filesystem::exists(snapshotDir() / "harness-probe.actual.png"));
}

TEST_F(ImageChecksTest, AMissingReferenceOrADifferentSizeFails) {
  TempFolder references;
  EXPECT_FALSE(matchesReference(gradient(), QStringLiteral("nothing-here"), 4, references.path()));
  QImage small(10, 10, QImage::Format_ARGB32);
  small.fill(Qt::red);
  ASSERT_TRUE(small.save(QString::fromStdString((references / "small.png").string()), "PNG"));
  EXPECT_FALSE(matchesReference(gradient(), QStringLiteral("small"), 4, references.path()));
}

}  // namespace
}  // namespace tovik::testing
