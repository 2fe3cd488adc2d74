#pragma once

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/ui/TovikIcon.h"
#include "app/ui/TovikIconCatalog.h"

class QPainter;

namespace tovik::ui {

// Stand-ins for the named symbols of a platform symbol set, which this desktop does not have:
// each name the interface passes gets a glyph of the same meaning drawn from path data, mostly
// a line icon ("gearshape" is `gear`), a few glyphs of their own ("ellipsis"). Names ending in
// ".fill" are filled. A glyph is sized like text: its box is 1.25 × the point size, its stroke
// a fraction of the point size that grows with the weight.
enum class SymbolWeight { regular, medium, semibold, bold };

struct SymbolGlyph {
  std::string_view name;
  // Stroked elements, filled elements (their dots and, for filled glyphs, closed areas), and
  // elements whose stroke is cut out of the filled area (the check of a filled check circle).
  std::span<const IconElement> stroked;
  std::span<const IconElement> filled;
  std::span<const IconElement> cut;
};

// The glyph of a symbol name, or null for a name without one (reported once per name to the
// log sink: the application log unless a test replaces it).
const SymbolGlyph* symbolGlyph(std::string_view name);
using SymbolLogSink = std::function<void(std::string_view message)>;
// Replaces the sink and returns the previous one.
SymbolLogSink setSymbolLogSink(SymbolLogSink sink);

// The square a glyph occupies at a point size.
QSizeF symbolGlyphSize(double pointSize);
double symbolStrokeWidth(double pointSize, SymbolWeight weight);

// Paints the glyph of `name` centred in `frame` at `pointSize`; an unknown name paints nothing.
void paintSymbol(QPainter& painter, std::string_view name, const QRectF& frame, double pointSize,
                 SymbolWeight weight, const QColor& color);

// A symbol as a view: its glyph's square, hidden from accessibility like the line icons.
class SymbolGlyphView final : public QWidget {
  Q_OBJECT

 public:
  SymbolGlyphView(std::string_view name, double pointSize, SymbolWeight weight = SymbolWeight::medium,
                  QWidget* parent = nullptr);

  void setColor(IconColor color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string name_;
  double pointSize_;
  SymbolWeight weight_;
  IconColor color_;
};

}  // namespace tovik::ui
