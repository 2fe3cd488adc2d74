#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <optional>

namespace tovik::hud {

class MenuBarView;

// The property that marks a window as the menu-bar panel; closeMenuBarPanel closes only those.
inline constexpr const char* kMenuBarPanelProperty = "tovikMenuBarPanel";

// Closes every visible window marked as the panel; other windows are left alone.
void closeMenuBarPanel();

// Where the panel's top left goes: centred under the tray icon when its geometry is known (above
// it when there is no room below), else centred under the pointer; in both cases moved inside
// the screen's available geometry.
QPoint menuBarPanelPosition(std::optional<QRect> iconGeometry, QPoint pointer, QSize panel, QRect available);

// The panel's window around one MenuBarView, marked with kMenuBarPanelProperty: frameless, on
// top, and closed as soon as it stops being the active window (a click elsewhere), like a popup.
// Not a Qt::Popup: Qt leaves popup windows out of the application's accessible children, so
// assistive tools would never reach the rows.
class MenuBarPanel final : public QWidget {
  Q_OBJECT

 public:
  // Takes the view.
  explicit MenuBarPanel(MenuBarView* view);

  MenuBarView* view() const { return view_; }
  // Opens where menuBarPanelPosition says, on the screen of the icon or the pointer, and takes
  // the keyboard focus.
  void open(std::optional<QRect> iconGeometry);

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  MenuBarView* view_;
  bool wasActive_ = false;
};

}  // namespace tovik::hud
