/*
 * Checks pictures of widgets in tests: it renders a widget and keeps the picture on disk, measures
 * colour, opacity and the extent of drawing, and compares a picture with a stored PNG. Points and
 * areas are given in logical coordinates and multiplied by the image's device pixel ratio before
 * pixels are read. The two checks that give a verdict return a GoogleTest assertion result that
 * carries the measured values. A comparison writes its pictures to the snapshot folder only when
 * it fails, and an environment variable turns comparing into rewriting the reference.
 */
#include "tests/app/support/ImageChecks.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace tovik::testing {
namespace {

QString pathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

bool updatingReferences() {
  // Only the exact value 1 counts; with the variable unset, empty or "true" the comparison stays
  // in force.
  const char* value = std::getenv("TOVIK_UPDATE_REFERENCES");
  return value && std::strcmp(value, "1") == 0;
}

}  // namespace

std::filesystem::path snapshotDir() {
  std::filesystem::path dir = TOVIK_SNAPSHOT_DIR;
  // The error_code overload reports failure without throwing, so a folder that cannot be made
  // shows up later, when an image fails to save.
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  return dir;
}

QString currentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!info) return QStringLiteral("outside-test");
  // A parameterised test's name holds a slash, which would act as a folder separator in a file
  // name: Draws/0 becomes Draws_0.
  return QString::fromUtf8(info->test_suite_name()) + '.' + QString::fromUtf8(info->name()).replace('/', '_');
}

void saveForReview(const QImage& image, const QString& name) {
  image.save(pathText(snapshotDir() / (name.toStdString() + ".png")), "PNG");
}

QImage renderForTest(QWidget& widget, const snapshots::RenderOptions& options, const QString& label) {
  QImage image = snapshots::renderWidget(widget, options);
  // Saved before the caller asserts anything, so the picture is there even when the test then
  // fails. Two renders in one test need different labels, or the second overwrites the first.
  saveForReview(image, label.isEmpty() ? currentTestName() : currentTestName() + '-' + label);
  return image;
}

QColor pixelAt(const QImage& image, QPointF point) {
  const double scale = image.devicePixelRatio();
  // The cast truncates to the pixel that contains the point: at ratio 2, x = 10.75 gives 21.5 and
  // so column 21.
  return image.pixelColor(static_cast<int>(point.x() * scale), static_cast<int>(point.y() * scale));
}

// Estimates how strongly a control was drawn, from 0 for not at all to 1 for fully, by comparing
// each pixel with what the control at full strength would give over a plain background. `alone`
// must have the same pixel scale as `drawn`, since their pixels are paired one to one from the
// area's corner.
double drawnOpacity(const QImage& drawn, const QRectF& area, const QImage& alone, const QColor& behind) {
  const double scale = drawn.devicePixelRatio();
  const QImage own = alone.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int left = static_cast<int>(std::lround(area.x() * scale)), top = static_cast<int>(std::lround(area.y() * scale));
  const int background[3] = {behind.red(), behind.green(), behind.blue()};
  std::vector<double> shares;
  for (int y = 0; y < own.height() && top + y < drawn.height(); ++y) {
    for (int x = 0; x < own.width() && left + x < drawn.width(); ++x) {
      // The control's own pixel laid over what is behind it.
      const QRgb pixel = own.pixel(x, y);
      const int channels[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
      const QColor seen = drawn.pixelColor(left + x, top + y);
      const int drawnChannels[3] = {seen.red(), seen.green(), seen.blue()};
      int strongest = 0;
      double full[3];
      for (int c = 0; c < 3; ++c) {
        // The channels are already multiplied by alpha, so only the background needs weighting. A
        // half-transparent black pixel (alpha 128) over white gives 0 + 127 / 255 * 255 = 127.
        full[c] = channels[c] + (255 - qAlpha(pixel)) / 255.0 * background[c];
        if (std::abs(full[c] - background[c]) > std::abs(full[strongest] - background[strongest])) strongest = c;
      }
      // The strongest channel is the divisor because rounding errors weigh least there. Black over
      // white has a reach of -255, so a drawn value of 128 gives -127 / -255, about 0.5; the signs
      // cancel for dark and light controls alike.
      const double reach = full[strongest] - background[strongest];
      if (std::abs(reach) < 48) continue;  // too close to the background to tell
      shares.push_back((drawnChannels[strongest] - background[strongest]) / reach);
    }
  }
  if (shares.empty()) return 0;
  // The median keeps a few odd pixels, such as edges, from shifting the result. With an even count
  // it is the upper of the two middle values.
  std::nth_element(shares.begin(), shares.begin() + static_cast<std::ptrdiff_t>(shares.size() / 2), shares.end());
  return shares[shares.size() / 2];
}

QRectF inkBounds(const QImage& image, const QRectF& area, const QColor& ground, int tolerance) {
  const double scale = image.devicePixelRatio();
  const auto down = [scale](double v) { return static_cast<int>(std::floor(v * scale)); };
  // QRect's second corner is inclusive, hence the -1. At ratio 2, an area from 1.25 to 3.25 covers
  // columns 2 to 6, partly covered ones included.
  const auto up = [scale](double v) { return static_cast<int>(std::ceil(v * scale)) - 1; };
  const QRect pixels = QRect(QPoint(down(area.left()), down(area.top())), QPoint(up(area.right()), up(area.bottom())))
                           .intersected(image.rect());
  // The bounds start inside out, so the first differing pixel sets all four; if none is found,
  // right stays below left and the result is an empty rectangle.
  int left = pixels.right() + 1, top = pixels.bottom() + 1, right = pixels.left() - 1, bottom = pixels.top() - 1;
  for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
    for (int x = pixels.left(); x <= pixels.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      const int distance = std::max({std::abs(c.red() - ground.red()), std::abs(c.green() - ground.green()),
                                     std::abs(c.blue() - ground.blue())});
      if (distance <= tolerance) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < left) return {};
  return QRectF(left / scale, top / scale, (right - left + 1) / scale, (bottom - top + 1) / scale);
}

::testing::AssertionResult colorNear(const QColor& actual, const QColor& expected, int tolerance) {
  // Alpha counts like a colour channel, and a difference equal to the tolerance still passes.
  const int worst = std::max({std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
                              std::abs(actual.blue() - expected.blue()),
                              std::abs(actual.alpha() - expected.alpha())});
  if (worst <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "colour " << actual.name(QColor::HexArgb).toStdString() << " is not "
                                       << expected.name(QColor::HexArgb).toStdString() << " (within " << tolerance
                                       << ")";
}

::testing::AssertionResult matchesReference(const QImage& rendered, const QString& name, int tolerance,
                                            const std::filesystem::path& referenceDir) {
  const std::filesystem::path dir = referenceDir.empty() ? std::filesystem::path(TOVIK_REFERENCE_DIR) : referenceDir;
  const std::filesystem::path referenceFile = dir / (name.toStdString() + ".png");
  QImage actual = rendered.convertToFormat(QImage::Format_ARGB32);
  actual.setDevicePixelRatio(1);

  // This branch comes before the reference is read, so a missing or outdated file can be replaced;
  // nothing is compared in this mode.
  if (updatingReferences()) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    if (!actual.save(pathText(referenceFile), "PNG")) {
      return ::testing::AssertionFailure() << "cannot write " << referenceFile;
    }
    return ::testing::AssertionSuccess() << "reference rewritten: " << referenceFile;
  }

  const std::filesystem::path actualFile = snapshotDir() / (name.toStdString() + ".actual.png");
  QImage reference(pathText(referenceFile));
  if (reference.isNull()) {
    actual.save(pathText(actualFile), "PNG");
    return ::testing::AssertionFailure() << "no reference " << referenceFile
                                         << " (TOVIK_UPDATE_REFERENCES=1 writes it); actual image: " << actualFile;
  }
  // The loop below reads scan lines as QRgb values, which needs this 32-bit layout whatever format
  // the PNG was loaded in.
  reference = reference.convertToFormat(QImage::Format_ARGB32);
  // Both images are indexed with the same x and y, so the sizes must agree before the loop.
  if (reference.size() != actual.size()) {
    actual.save(pathText(actualFile), "PNG");
    return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height() << " differs from the reference's "
                                         << reference.width() << "x" << reference.height() << "; actual image: " << actualFile;
  }

  QImage diff(actual.size(), QImage::Format_ARGB32);
  int beyond = 0;
  int worst = 0;
  QPoint first(-1, -1);
  for (int y = 0; y < actual.height(); ++y) {
    const QRgb* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
    const QRgb* r = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
    QRgb* d = reinterpret_cast<QRgb*>(diff.scanLine(y));
    for (int x = 0; x < actual.width(); ++x) {
      const int delta = std::max({std::abs(qRed(a[x]) - qRed(r[x])), std::abs(qGreen(a[x]) - qGreen(r[x])),
                                  std::abs(qBlue(a[x]) - qBlue(r[x])), std::abs(qAlpha(a[x]) - qAlpha(r[x]))});
      worst = std::max(worst, delta);
      if (delta > tolerance) {
        if (beyond++ == 0) first = QPoint(x, y);
        d[x] = qRgba(255, 0, 0, 255);
      } else {
        // Matching pixels become a pale ghost of the picture, so the red ones stand out: opaque
        // gives 255 - 63 = 192, fully transparent gives white.
        const int grey = 255 - qAlpha(a[x]) / 4;
        d[x] = qRgba(grey, grey, grey, 255);
      }
    }
  }
  if (beyond == 0) return ::testing::AssertionSuccess();
  const std::filesystem::path diffFile = snapshotDir() / (name.toStdString() + ".diff.png");
  actual.save(pathText(actualFile), "PNG");
  diff.save(pathText(diffFile), "PNG");
  return ::testing::AssertionFailure() << beyond << " pixel(s) differ from " << referenceFile << " by more than "
                                       << tolerance << " (worst " << worst << ", first at " << first.x() << ","
                                       << first.y() << "); actual " << actualFile << ", diff " << diffFile;
}

}  // namespace tovik::testing
