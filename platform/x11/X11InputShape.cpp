/*
 * Limits where a window takes pointer input by giving the server a region of one rectangle or
 * none.
 */
#include "platform/x11/X11InputShape.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

namespace tovik::x11 {

bool setInputRegion(Display* display, unsigned long window, std::optional<WindowRect> rect) {
  if (!display || window == 0) return false;
  int event = 0, error = 0, major = 0, minor = 0;
  // Region shapes of windows came with XFixes 2.
  if (!XFixesQueryExtension(display, &event, &error) || !XFixesQueryVersion(display, &major, &minor) || major < 2) {
    return false;
  }
  XRectangle area{};
  int count = 0;
  // A missing rectangle and one without area both leave count at 0, which makes an empty region.
  // Passing None as the region instead would remove the shape and let the whole window take input
  // again.
  if (rect && rect->width > 0 && rect->height > 0) {
    area = XRectangle{static_cast<short>(rect->x), static_cast<short>(rect->y),
                      static_cast<unsigned short>(rect->width), static_cast<unsigned short>(rect->height)};
    count = 1;
  }
  const XserverRegion region = XFixesCreateRegion(display, count ? &area : nullptr, count);
  XFixesSetWindowShapeRegion(display, window, ShapeInput, 0, 0, region);
  // The server keeps its own copy of the shape, so the region can be freed at once.
  XFixesDestroyRegion(display, region);
  XFlush(display);
  return true;
}

}  // namespace tovik::x11
