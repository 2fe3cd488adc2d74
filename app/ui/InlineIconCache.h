#pragma once

#include <QColor>
#include <QImage>

#include <functional>
#include <string>
#include <unordered_map>

#include "app/ui/TovikIconCatalog.h"

namespace tovik::ui {

// "name@size" with the size in the shortest decimal that reads back as the same double, and
// ".0" after whole sizes: gear at 14 is "gear@14.0", at 12.5 "gear@12.5".
std::string inlineIconKey(TovikIconName name, double size);

// The icon in black at scale 2 (two pixels per point) on a transparent ground: only its alpha
// counts. A null image when it cannot be made (a size that is not a positive finite number, or
// one too large to allocate).
QImage renderInlineIconMask(TovikIconName name, double size);

// The mask painted in `color` (its alpha kept), for an icon placed inside a run of text.
QImage tintIconMask(const QImage& mask, const QColor& color);

// Icon masks for placing inside text, made once per name and size and kept for the life of
// the process (never emptied). Lives on the GUI thread; no lock.
class InlineIconCache {
 public:
  using Renderer = std::function<QImage(TovikIconName, double)>;

  explicit InlineIconCache(Renderer renderer = renderInlineIconMask);
  static InlineIconCache& shared();

  // The cached mask; the first request renders it. A failed render is cached as a transparent
  // image of size x size points (or a null image where even that cannot be made).
  QImage mask(TovikIconName name, double size);

 private:
  Renderer renderer_;
  std::unordered_map<std::string, QImage> images_;
};

}  // namespace tovik::ui
