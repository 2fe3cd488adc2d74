#pragma once

// A program's window as the X server holds it: found among the window manager's clients by its
// process and title, its pixels read back for a check or for review. Include it last: Xlib's
// macros (Bool, Status, None) break Qt's headers.
#include <sys/types.h>

#include <QImage>

#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tovik::e2e {

class WindowImage {
 public:
  explicit WindowImage(Display* display) : display_(display) {}

  // The window manager's client of `pid` titled `title`; None while there is none.
  Window windowOf(pid_t pid, const std::string& title) const {
    const Atom clients = XInternAtom(display_, "_NET_CLIENT_LIST", False);
    const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
    const Atom nameAtom = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Window found = None;
    for (Window w : property<Window>(DefaultRootWindow(display_), clients, XA_WINDOW)) {
      const std::vector<unsigned long> owner = property<unsigned long>(w, pidAtom, XA_CARDINAL);
      const std::vector<unsigned char> name = property<unsigned char>(w, nameAtom, utf8);
      if (!owner.empty() && owner.front() == static_cast<unsigned long>(pid) &&
          std::string(name.begin(), name.end()) == title) {
        found = w;
      }
    }
    return found;
  }

  // The window's pixels; null when it cannot be read (not mapped yet, gone).
  QImage grab(Window window) const {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes)) return {};
    XImage* shot = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                             static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!shot) return {};
    QImage image(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
      for (int x = 0; x < attributes.width; ++x) image.setPixel(x, y, 0xff000000 | (XGetPixel(shot, x, y) & 0xffffff));
    }
    XDestroyImage(shot);
    return image;
  }

 private:
  template <class T>
  std::vector<T> property(Window w, Atom name, Atom type) const {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<T> out;
    if (XGetWindowProperty(display_, w, name, 0, 4096, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data) {
      const auto* items = reinterpret_cast<const T*>(data);
      out.assign(items, items + count);
    }
    if (data) XFree(data);
    return out;
  }

  Display* display_;
};

}  // namespace tovik::e2e
