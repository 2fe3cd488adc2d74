/*
 * Turns a dictation state into a badge and a badge into an icon. draw composes the mark, the ring,
 * the disc and the glyph in one image, and iconOf collects that drawing at two scales. image and
 * tinted share this path and differ only in colour, each with a static cache of its own. The
 * caches have no lock and hold pixmap icons, so both calls belong on the GUI thread.
 */
#include "app/hud/MenuBarIcon.h"

#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <map>
#include <utility>

#include "app/model/Localization.h"
#include "app/ui/SymbolGlyphs.h"
#include "app/ui/Theme.h"
#include "app/ui/ZorvekMark.h"

namespace tovik::hud::MenuBarIcon {
namespace {

constexpr double kFallbackPointSize = 12;  // the waveform glyph's square is 15 points

// The buffer is sized in pixels, but the device pixel ratio lets callers paint in points: 15
// points at scale 2 give 30 pixels. The fill is needed because a new QImage holds uninitialised
// memory.
QImage canvas(QSizeF points, double scale) {
  QImage image((points * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  return image;
}

QImage fallback(double scale, const QColor& color) {
  QImage image = canvas(ui::symbolGlyphSize(kFallbackPointSize), scale);
  QPainter painter(&image);
  ui::paintSymbol(painter, "waveform", QRectF(QPointF(0, 0), ui::symbolGlyphSize(kFallbackPointSize)),
                  kFallbackPointSize, ui::SymbolWeight::regular, color);
  return image;
}

QIcon iconOf(Badge badge, const QColor& color) {
  QIcon icon;
  for (double scale : {1.0, 2.0}) icon.addPixmap(QPixmap::fromImage(draw(badge, ui::ZorvekMark::kBox, scale, color)));
  return icon;
}

}  // namespace

Badge badge(const DictationState& state, const std::optional<app::HUDNoticeAction>& noticeAction) {
  switch (state.kind()) {
    case DictationState::Kind::recording: return Badge::recording;
    case DictationState::Kind::transcribing:
    case DictationState::Kind::cleaning:
    case DictationState::Kind::inserting: return Badge::working;
    case DictationState::Kind::error: return noticeAction ? Badge::none : Badge::error;
    case DictationState::Kind::idle:
    case DictationState::Kind::cancelled: return Badge::none;
  }
  // Reached only by a value outside the enum; the switch has no default, so compilers can warn
  // when a new kind is left out.
  return Badge::none;
}

std::optional<std::string> glyph(Badge badge) {
  switch (badge) {
    case Badge::none: return std::nullopt;
    case Badge::recording: return "mic.fill";
    case Badge::working: return "ellipsis";
    case Badge::error: return "exclamationmark";
  }
  return std::nullopt;
}

std::optional<int> width(QSizeF markBounds) {
  // Written as negated comparisons so that NaN is turned down along with zero and negative sizes.
  if (!(markBounds.height() > 0) || !(markBounds.width() > 0)) return std::nullopt;
  const double exact = markBounds.width() / markBounds.height() * kHeight;
  // The upper limit keeps the cast to int in range and the canvas from growing huge. Bounds of 20
  // by 16 pass with 18.75 and give a width of 19.
  if (!std::isfinite(exact) || exact > 1e4) return std::nullopt;
  return static_cast<int>(std::round(exact));  // std::round: halves away from zero
}

QImage draw(Badge badge, std::optional<QSizeF> markBounds, double scale, const QColor& color) {
  const std::optional<int> w = markBounds ? width(*markBounds) : std::nullopt;
  if (!w) return fallback(scale, color);
  const double W = *w;
  QImage image = canvas(QSizeF(W, kHeight), scale);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  ui::ZorvekMark::paint(painter, QRectF(0, 0, W, kHeight), color);
  const std::optional<std::string> name = glyph(badge);
  // A glyph the symbol set lacks leaves the bare mark.
  if (!name || !ui::symbolGlyph(*name)) return image;

  // With W = 19 the disc spans 9.5 to 19 across and 5.5 to 15 down. The ring reaches 1.25 further,
  // so it starts at 8.25 and 4.25.
  const QRectF disc(W - kDisc, kHeight - kDisc, kDisc, kDisc);
  // Opaque source, destination out: the mark goes under the disc and a ring around it (clipped
  // at the canvas's edges, so the ring shows only towards the mark).
  painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  painter.drawEllipse(disc.adjusted(-kRing, -kRing, kRing, kRing));
  // Back to normal painting, since under the previous mode the disc would erase instead of fill.
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setBrush(color);
  painter.drawEllipse(disc);
  // The glyph comes last because it is a hole in the finished disc. In this mode only the source's
  // alpha counts, so black serves for any `color`.
  painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
  ui::paintSymbol(painter, *name, disc, kGlyphPointSize, ui::SymbolWeight::bold, Qt::black);
  return image;
}

QIcon image(Badge badge) {
  static std::map<Badge, QIcon> cache;
  auto found = cache.find(badge);
  if (found == cache.end()) found = cache.emplace(badge, iconOf(badge, Qt::black)).first;
  return found->second;
}

QIcon tinted(Badge badge, ui::Appearance appearance) {
  static std::map<std::pair<Badge, ui::Appearance>, QIcon> cache;
  // The appearance is part of the key because it decides the resolved colour; switching back to an
  // earlier appearance finds its icon again.
  const auto key = std::make_pair(badge, appearance);
  auto found = cache.find(key);
  if (found == cache.end()) found = cache.emplace(key, iconOf(badge, ui::Color::tovikText.resolve(appearance))).first;
  return found->second;
}

std::string label(const std::string& statusText) { return app::tr("Tovik: %@", statusText); }

}  // namespace tovik::hud::MenuBarIcon
