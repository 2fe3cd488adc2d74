#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <gtest/gtest.h>

#include <filesystem>

#include "app/snapshots/RenderWidget.h"

class QWidget;

namespace tovik::testing {

// Where rendered images go for review: <build>/snapshots (never into git).
std::filesystem::path snapshotDir();
// "Suite.Test" of the running test.
QString currentTestName();
// Writes `image` to snapshots/<name>.png; the name defaults to the running test's.
void saveForReview(const QImage& image, const QString& name = currentTestName());

// Renders through the render primitive and saves the image for review as
// snapshots/<Suite.Test>[-<label>].png: the way tests make their images.
QImage renderForTest(QWidget& widget, const snapshots::RenderOptions& options = {}, const QString& label = {});

// The pixel at a point given in device-independent pixels of an image rendered at any scale.
QColor pixelAt(const QImage& image, QPointF point);
// True when every channel of `actual` is within `tolerance` of `expected`.
::testing::AssertionResult colorNear(const QColor& actual, const QColor& expected, int tolerance = 1);

// How opaque a control is drawn inside a rendered window: `drawn` is the window's render,
// `area` the control's rectangle in it (device-independent pixels), `alone` the same control
// rendered by itself at full strength, and `behind` the colour the window shows under it. Over
// the pixels where the control stands out from `behind`, the median share of the way from
// `behind` to the control's own colour that the drawn pixel went: 1 for a control drawn as it
// is, 0.5 for one at half opacity.
double drawnOpacity(const QImage& drawn, const QRectF& area, const QImage& alone, const QColor& behind);

// What is drawn over `ground` inside `area` (device-independent pixels): the smallest rectangle
// holding every pixel further than `tolerance` from it, in device-independent pixels; empty
// when there is none.
QRectF inkBounds(const QImage& image, const QRectF& area, const QColor& ground, int tolerance = 24);

// Compares a font-free drawing with its committed reference tests/app/references/<name>.png,
// channel by channel within `tolerance` (of 255). A mismatch writes <name>.actual.png and
// <name>.diff.png (red where a channel is beyond the tolerance) to snapshotDir().
// TOVIK_UPDATE_REFERENCES=1 rewrites the reference instead, for review in the diff.
::testing::AssertionResult matchesReference(const QImage& actual, const QString& name, int tolerance = 4,
                                            const std::filesystem::path& referenceDir = {});

}  // namespace tovik::testing
