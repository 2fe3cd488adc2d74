#pragma once

class QWidget;

namespace tovik::ui {

// True while `widget` (or a widget around it) is being drawn into an image by the render
// primitive: the widget then draws a still, complete picture of its state and starts nothing
// (no focus, no polling, no downloads, no stored choices). False everywhere in normal use.
bool snapshotMode(const QWidget* widget);

namespace detail {
// Only the render primitive (app/snapshots/) sets it.
void setSnapshotMode(QWidget* widget, bool on);
}  // namespace detail

}  // namespace tovik::ui
