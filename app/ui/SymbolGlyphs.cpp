/*
 * Maps symbol names to glyphs held in a fixed table and paints them at a text-like size.
 * paintSymbol looks the name up, strokes the line elements, then fills the solid area after
 * subtracting any cut-out strokes. A failed lookup goes to a replaceable log sink, whose state is
 * shared by the whole process and guarded by a mutex. SymbolGlyphView is a fixed-size widget
 * around the same painting path.
 */
#include "app/ui/SymbolGlyphs.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>

#include <cmath>
#include <mutex>
#include <set>
#include <vector>

#include "app/ui/ControlAccessibility.h"
#include "app/ui/IconShape.h"
#include "core/support/TovikLog.h"

namespace tovik::ui {
namespace {

constexpr auto path = IconElement::path;
constexpr auto rect = IconElement::rect;
constexpr auto circle = IconElement::circle;
constexpr auto fillCircle = IconElement::fillCircle;

// Glyphs of their own, in the icons' 24 x 24 box.
constexpr IconElement kMicBody[] = {rect(9, 3.5, 6, 11, 3)};
// The half circle of radius 6.5 hangs from y = 11.5, so its lowest point is y = 18, exactly where
// the stem begins.
constexpr IconElement kMicStand[] = {path("M5.5 11.5a6.5 6.5 0 0 0 13 0M12 18v2.5")};
constexpr IconElement kEllipsis[] = {fillCircle(5.5, 12, 1.9), fillCircle(12, 12, 1.9), fillCircle(18.5, 12, 1.9)};
constexpr IconElement kExclamation[] = {path("M12 4.5v10"), fillCircle(12, 19, 1.6)};
constexpr IconElement kLockBody[] = {rect(5, 10.5, 14, 10, 2.5)};
// Both legs end at y = 10.5, the top edge of kLockBody, so shackle and body meet without a gap.
constexpr IconElement kLockShackle[] = {path("M8 10.5V8a4 4 0 0 1 8 0v2.5")};
constexpr IconElement kAntennaSlash[] = {
    path("M12 10v10"), fillCircle(12, 9, 1.4), path("M9.17 6.17a4 4 0 0 0 0 5.66M14.83 6.17a4 4 0 0 1 0 5.66"),
    path("M7.05 4.05a7 7 0 0 0 0 9.9M16.95 4.05a7 7 0 0 1 0 9.9"), path("M4 4l16 16")};
constexpr IconElement kDisc[] = {circle(12, 12, 9)};
// Used as the cut of kDisc, so this stroke becomes a gap in the disc rather than a line on it.
constexpr IconElement kDiscCheck[] = {path("m8.2 12.3 2.6 2.6 5-5.4")};

struct Table {
  std::vector<SymbolGlyph> glyphs;
};

// Built on first use and never changed afterwards, so pointers to its glyphs stay valid. The
// glyphs hold only spans, which is why the element arrays above have static lifetime. Each row
// lists name, stroked, filled and cut elements, in that order; icon() fills in the stroked ones
// alone.
const Table& table() {
  static const Table t = [] {
    auto icon = [](std::string_view name, TovikIconName line) { return SymbolGlyph{name, elements(line), {}, {}}; };
    return Table{{
        {"mic.fill", kMicStand, kMicBody, {}},
        {"ellipsis", {}, kEllipsis, {}},
        {"exclamationmark", kExclamation, {}, {}},
        icon("waveform", TovikIconName::waveform),
        icon("doc.on.doc", TovikIconName::copy),
        icon("checkmark", TovikIconName::check),
        icon("arrow.uturn.backward", TovikIconName::paste),
        icon("arrow.triangle.2.circlepath", TovikIconName::refresh),
        icon("exclamationmark.bubble", TovikIconName::report),
        icon("gearshape", TovikIconName::gear),
        icon("power", TovikIconName::power),
        icon("character.book.closed", TovikIconName::book),
        icon("info.circle", TovikIconName::info),
        {"lock.fill", kLockShackle, kLockBody, {}},
        {"antenna.radiowaves.left.and.right.slash", kAntennaSlash, {}, {}},
        icon("clock.arrow.circlepath", TovikIconName::history),
        {"checkmark.circle.fill", {}, kDisc, kDiscCheck},
        icon("globe", TovikIconName::globe),
    }};
  }();
  return t;
}

// The mutex guards both the set of names already reported and the sink.
struct LogState {
  std::mutex mutex;
  std::set<std::string, std::less<>> reported;
  SymbolLogSink sink = [](std::string_view message) { TovikLog::shared().error(message); };
};

LogState& logState() {
  static LogState state;
  return state;
}

// Painting repeats the lookup every time, so without the set an unknown name would log on each
// repaint. The sink is copied under the lock but called after it is released, so a sink that
// itself looks up a symbol or replaces the sink does not deadlock.
void reportUnknown(std::string_view name) {
  LogState& state = logState();
  SymbolLogSink sink;
  {
    std::lock_guard lock(state.mutex);
    if (!state.reported.emplace(name).second) return;
    sink = state.sink;
  }
  if (sink) sink("Symbol: no glyph for \"" + std::string(name) + "\"");
}

// The area of elements as one path (outline kinds and dots alike).
QPainterPath areaOf(std::span<const IconElement> elements, const QRectF& box) {
  QPainterPath area = IconShape(elements, false).path(box);
  area.addPath(IconShape(elements, true).path(box));
  // A path defaults to odd-even filling, which would leave holes where elements overlap.
  area.setFillRule(Qt::WindingFill);
  return area;
}

}  // namespace

const SymbolGlyph* symbolGlyph(std::string_view name) {
  for (const SymbolGlyph& glyph : table().glyphs) {
    if (glyph.name == name) return &glyph;
  }
  reportUnknown(name);
  return nullptr;
}

// Forgetting the reported names lets the new sink hear of a name the previous one was already told
// about. After the swap the parameter holds the old sink, which is returned.
SymbolLogSink setSymbolLogSink(SymbolLogSink sink) {
  LogState& state = logState();
  std::lock_guard lock(state.mutex);
  state.reported.clear();
  std::swap(state.sink, sink);
  return sink;
}

QSizeF symbolGlyphSize(double pointSize) { return {1.25 * pointSize, 1.25 * pointSize}; }

// At 16 points the width runs from 1.36 for regular to 2.08 for bold.
double symbolStrokeWidth(double pointSize, SymbolWeight weight) {
  switch (weight) {
    case SymbolWeight::regular: return pointSize * 0.085;
    case SymbolWeight::medium: return pointSize * 0.1;
    case SymbolWeight::semibold: return pointSize * 0.115;
    case SymbolWeight::bold: return pointSize * 0.13;
  }
  // Reached only by a value outside the enumerators, which gets the medium width.
  return pointSize * 0.1;
}

void paintSymbol(QPainter& painter, std::string_view name, const QRectF& frame, double pointSize,
                 SymbolWeight weight, const QColor& color) {
  const SymbolGlyph* glyph = symbolGlyph(name);
  if (!glyph) return;
  const QSizeF size = symbolGlyphSize(pointSize);
  // The box depends on the point size alone: a frame smaller than it does not shrink the glyph,
  // which then extends past the frame on both sides.
  const QRectF box(frame.center() - QPointF(size.width() / 2, size.height() / 2), size);
  const double stroke = symbolStrokeWidth(pointSize, weight);
  if (!glyph->stroked.empty()) paintIconElements(painter, glyph->stroked, box, color, stroke);
  if (glyph->filled.empty()) return;
  QPainterPath area = areaOf(glyph->filled, box);
  // The cut is turned into an outline as wide as the glyph's stroke and removed from the area, so
  // whatever lies behind shows through the check and no second colour is needed.
  if (!glyph->cut.empty()) {
    QPainterPathStroker stroker;
    stroker.setWidth(stroke);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    area = area.subtracted(stroker.createStroke(IconShape(glyph->cut, false).path(box)));
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(area, color);
  painter.restore();
}

// Keeps its own copy of the name, since the view passed in may not outlive the widget. The size is
// rounded up to whole pixels: 13 points give 16.25, so the widget is 17 square and the glyph is
// centred in it. The name is not looked up until the first paint.
SymbolGlyphView::SymbolGlyphView(std::string_view name, double pointSize, SymbolWeight weight, QWidget* parent)
    : QWidget(parent), name_(name), pointSize_(pointSize), weight_(weight) {
  installControlAccessibility();
  const QSizeF size = symbolGlyphSize(pointSize);
  setFixedSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
}

void SymbolGlyphView::setColor(IconColor color) {
  color_ = std::move(color);
  update();
}

void SymbolGlyphView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The colour is resolved at each paint rather than stored as a fixed value.
  paintSymbol(painter, name_, QRectF(rect()), pointSize_, weight_, resolveIconColor(color_, this));
}

}  // namespace tovik::ui
