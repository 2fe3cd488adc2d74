/*
 * Compares a folder of snapshots with the shot catalogue and draws the same shots onto one contact
 * sheet. checkShots reads each expected file, puts the image through the size, flatness and canvas
 * tests and collects messages without stopping at the first, then lists the folder for names the
 * catalogue lacks. writeContactSheet reads the files again by itself, so it does not depend on the
 * checks having run or passed. Both build a file name as shot name, suffix and ".png", and the two
 * must stay alike.
 */
#include "tests/e2e/snapshots/SnapshotChecks.h"

#include <QFont>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "app/snapshots/SnapshotCatalogue.h"

namespace tovik::e2e::snapshots {
namespace {

using tovik::snapshots::Shot;

QImage readPng(const std::filesystem::path& file, QByteArray* format = nullptr) {
  QImageReader reader(QString::fromStdString(file.string()));
  // The format is asked for before read(), while the reader is still at the start of the image. A
  // file that is missing or cannot be decoded gives a null image, which both callers test for.
  if (format) *format = reader.format();
  return reader.read();
}

bool flat(const QImage& image) {
  // Four bytes per pixel let a scan line be read as QRgb below. The image must not be null, since
  // pixel (0, 0) is the reference; a single pixel that differs from it ends the search.
  const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
  const QRgb first = pixels.pixel(0, 0);
  for (int y = 0; y < pixels.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    if (std::any_of(line, line + pixels.width(), [first](QRgb pixel) { return pixel != first; })) return false;
  }
  return true;
}

// Twice the frame's points: its width exactly; its height exactly, at least, or any (0).
bool fits(QSize pixels, const Shot& shot) {
  // The frame is dereferenced unchecked, so the shot must have one. A frame of 720 × 600 points
  // needs 1440 × 1200 pixels; with atLeast, a height of 1060 points accepts 2120 pixels or more.
  const QSize points = *shot.frame;
  if (pixels.width() != 2 * points.width()) return false;
  if (points.height() == 0) return true;
  return shot.atLeast ? pixels.height() >= 2 * points.height() : pixels.height() == 2 * points.height();
}

// Every corner pixel of the image the first-run window's canvas colour (#141413, within 2).
bool onCanvas(const QImage& image) {
  const QColor canvas(0x14, 0x14, 0x13);
  const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
  // The samples lie two pixels in from the edges: at a width of 1440, x is 2 and 1437. Red passes
  // from 18 to 22, and a pixel that is not fully opaque fails.
  for (QPoint corner : {QPoint(2, 2), QPoint(pixels.width() - 3, 2), QPoint(2, pixels.height() - 3),
                        QPoint(pixels.width() - 3, pixels.height() - 3)}) {
    const QColor pixel = pixels.pixelColor(corner);
    if (std::abs(pixel.red() - canvas.red()) > 2 || std::abs(pixel.green() - canvas.green()) > 2 ||
        std::abs(pixel.blue() - canvas.blue()) > 2 || pixel.alpha() != 255) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> checkShots(const std::filesystem::path& folder, const std::string& suffix) {
  std::vector<std::string> problems;
  std::set<std::string> expected;
  for (const Shot& shot : tovik::snapshots::catalogue::shots()) {
    const std::string name = shot.name + suffix + ".png";
    // The name is noted before the file is read, so an unreadable file is reported once and not
    // again as a stranger in the listing below.
    expected.insert(name);
    const std::filesystem::path file = folder / name;
    QByteArray format;
    const QImage image = readPng(file, &format);
    if (image.isNull()) {
      problems.push_back(name + ": missing or unreadable");
      // The remaining tests need pixels, and flat() would read from an empty image.
      continue;
    }
    if (format != "png") problems.push_back(name + ": not a PNG file (" + format.toStdString() + ")");
    if (shot.frame && !fits(image.size(), shot)) {
      problems.push_back(name + ": " + std::to_string(image.width()) + " × " + std::to_string(image.height()) +
                         " pixels, not twice its frame of " + std::to_string(shot.frame->width()) + " × " +
                         (shot.atLeast ? "at least " : "") +
                         (shot.frame->height() == 0 ? std::string("any") : std::to_string(shot.frame->height())) +
                         " points");
    }
    if (flat(image)) problems.push_back(name + ": one flat colour");
    // The first-run window is dark in every run: its canvas shows at the corners.
    if (shot.name.rfind("onboarding-", 0) == 0 && !onCanvas(image)) {
      problems.push_back(name + ": the first-run window's corners are not its dark canvas");
    }
  }
  std::error_code failed;
  // With the error code passed in, a folder that cannot be opened gives an empty loop and is
  // reported after it. Subfolders are compared by name like files.
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
    const std::string name = entry.path().filename().string();
    if (!expected.count(name)) problems.push_back(name + ": not a shot of the catalogue");
  }
  if (failed) problems.push_back(folder.string() + ": cannot be listed");
  return problems;
}

bool writeContactSheet(const std::filesystem::path& folder, const std::string& suffix,
                       const std::filesystem::path& sheetFile) {
  constexpr int cell = 320, label = 28, gap = 16, columns = 4;
  const std::vector<Shot>& shots = tovik::snapshots::catalogue::shots();
  // Rounds up so that a part-filled last row gets its space: 54 shots make (54 + 3) / 4 = 14 rows.
  const int rows = static_cast<int>((shots.size() + columns - 1) / columns);
  QImage sheet(gap + columns * (cell + gap), gap + rows * (cell + label + gap), QImage::Format_ARGB32);
  // A neutral grey between the two appearances, so both read against it.
  sheet.fill(QColor(128, 128, 132));
  QPainter painter(&sheet);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QFont font = painter.font();
  font.setPixelSize(14);
  painter.setFont(font);
  for (std::size_t index = 0; index < shots.size(); ++index) {
    // Index 5 is column 1 of row 1, so its cell starts at x = 16 + 336 = 352 and y = 16 + 364 =
    // 380.
    const int x = gap + static_cast<int>(index % columns) * (cell + gap);
    const int y = gap + static_cast<int>(index / columns) * (cell + label + gap);
    const std::string name = shots[index].name + suffix + ".png";
    const QImage shot = readPng(folder / name);
    if (!shot.isNull()) {
      // The longer side becomes 320 and the other is centred: 1320 × 1440 shrinks to a width of
      // 293 and starts 13 pixels into the cell.
      const QImage scaled = shot.scaled(cell, cell, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      painter.drawImage(x + (cell - scaled.width()) / 2, y + (cell - scaled.height()) / 2, scaled);
    }
    painter.setPen(shot.isNull() ? QColor(200, 0, 0) : QColor(255, 255, 255));
    painter.drawText(QRect(x, y + cell, cell, label), Qt::AlignCenter,
                     QString::fromStdString(shot.isNull() ? name + " (missing)" : name));
  }
  // Painting has to end before the image is saved.
  painter.end();
  std::error_code ignored;
  // The error is dropped because a folder that could not be made shows up as a failed save, and so
  // as false.
  std::filesystem::create_directories(sheetFile.parent_path(), ignored);
  return sheet.save(QString::fromStdString(sheetFile.string()), "png");
}

}  // namespace tovik::e2e::snapshots
