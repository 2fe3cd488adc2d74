#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QSizeF>

#include <array>
#include <optional>
#include <string>

#include "app/model/TovikBackend.h"
#include "app/ui/Appearance.h"
#include "core/contracts/Contracts.h"

namespace tovik::hud {

// The tray item's picture: the brand mark, with a badge cut into its lower right corner while
// the user records, while a dictation is processed and after an error. Images are made once per
// badge on the GUI thread and kept for the life of the process.
namespace MenuBarIcon {

enum class Badge { none, recording, working, error };
inline constexpr std::array<Badge, 4> allBadges = {Badge::none, Badge::recording, Badge::working, Badge::error};

inline constexpr double kHeight = 15;
inline constexpr double kDisc = 9.5;
inline constexpr double kRing = 1.25;
inline constexpr double kGlyphPointSize = 6;

// Which badge a state shows: recording, the three working states, an error (but not the
// learned-word notice, which is an error state with its undo action), else none.
Badge badge(const DictationState& state, const std::optional<app::HUDNoticeAction>& noticeAction);
// The badge's glyph (a symbol name); none for `none`.
std::optional<std::string> glyph(Badge badge);

// The image's width for a mark of these bounds at the height of 15: the aspect times 15,
// halves rounded away from zero. None for a mark that cannot be scaled (no height, no width,
// not a finite aspect): that mark counts as missing.
std::optional<int> width(QSizeF markBounds);

// The drawing at one scale, opaque where the template is: the mark of `markBounds` (none: no
// mark) in W × 15 points, and for a badge a clear ring and an opaque disc in the lower right
// corner with the glyph cut out of the disc. A missing or unscalable mark gives the "waveform"
// glyph in a 15-point square instead, whatever the badge.
QImage draw(Badge badge, std::optional<QSizeF> markBounds, double scale, const QColor& color);

// The template (black on clear, scales 1 and 2), made on first request and kept.
QIcon image(Badge badge);
// The same tinted for a tray of this appearance (trays draw an icon as it is), kept too.
QIcon tinted(Badge badge, ui::Appearance appearance);

// The item's tooltip: "Tovik: " and the status line.
std::string label(const std::string& statusText);

}  // namespace MenuBarIcon

}  // namespace tovik::hud
