// The icons' element data, in the 24 x 24 box (y down), in drawing order.
#include "app/ui/TovikIconCatalog.h"

#include <algorithm>

namespace tovik::ui {
namespace {

// Short names for the static factories, so the tables below read as drawings. Calls through these
// constexpr function pointers are still constant expressions, so the arrays are built at compile
// time.
constexpr auto path = IconElement::path;
constexpr auto rect = IconElement::rect;
constexpr auto circle = IconElement::circle;
constexpr auto fillCircle = IconElement::fillCircle;

// Lower-case commands are relative: the stem of the second letter ends at y 11.5, and m0 .8 steps
// back down to 12.3, where its arch starts.
constexpr IconElement k_fnKey[] = {rect(4, 4, 16, 16, 4), path("M9 15v-4.5q0-1.5 1.5-1.5M8 12h2.5M13 15v-3.5m0 .8q1.6-1.6 3.2 0V15")};
// The arc takes the lower way round and reaches y 11.5 + 6.5 = 18, which is where the stem begins.
constexpr IconElement k_mic[] = {rect(9, 3.5, 6, 11, 3), path("M5.5 11.5a6.5 6.5 0 0 0 13 0M12 18v2.5")};
constexpr IconElement k_cursor[] = {path("M9 4h2m2 0h2M12 4v16M9 20h2m2 0h2"), path("M4 9h3M4 12h4M4 15h2M17 12h3")};
constexpr IconElement k_waveform[] = {path("M4 11v2M7.5 8.5v7M11 5v14M14.5 8v8M18 10v4M20.5 11.5v1")};
// Each h.01 is a stroke only 0.01 long, meant to show as a key. These belong to the stroked path,
// so hasDots() does not count them.
constexpr IconElement k_keyboard[] = {rect(3, 6, 18, 12, 2.5), path("M6.5 9.6h.01M9.25 9.6h.01M12 9.6h.01M14.75 9.6h.01M17.5 9.6h.01M6.5 12.4h.01M9.25 12.4h.01M12 12.4h.01M14.75 12.4h.01M17.5 12.4h.01M8.5 15.2h7")};
// Eight teeth of four points each around (12, 12), with roots at a radius of about 6.3 and tips at
// about 8.3. Opposite points mirror each other, as 13.99 and 10.01 add up to 24, so moving one
// point means moving its mirrors too.
constexpr IconElement k_gear[] = {path("M12.96 5.77L13.99 3.94L16.29 4.89L15.73 6.92L17.08 8.27L19.11 7.71L20.06 10.01L18.23 11.04L18.23 12.96L20.06 13.99L19.11 16.29L17.08 15.73L15.73 17.08L16.29 19.11L13.99 20.06L12.96 18.23L11.04 18.23L10.01 20.06L7.71 19.11L8.27 17.08L6.92 15.73L4.89 16.29L3.94 13.99L5.77 12.96L5.77 11.04L3.94 10.01L4.89 7.71L6.92 8.27L8.27 6.92L7.71 4.89L10.01 3.94L11.04 5.77Z"), circle(12, 12, 2.6)};
// Each rail is broken where its knob sits, because the knob is only an outline and the line would
// show through it. The top knob, centre 11 and radius 2, covers 9 to 13, so the rail runs 4 to 9
// and 13 to 20. Moving a knob means moving its gap.
constexpr IconElement k_sliders[] = {path("M4 7h5M13 7h7M4 12h10M18 12h2M4 17h3M11 17h9"), circle(11, 7, 2), circle(16, 12, 2), circle(9, 17, 2)};
constexpr IconElement k_chart[] = {path("M4 20h16M7.5 16.5v-4M12 16.5v-9M16.5 16.5v-6.5")};
// After z the current point is back at the start of the subpath, (5, 5.5), so m0 13 lands on (5,
// 18.5) for the lower edge.
constexpr IconElement k_book[] = {path("M5 5.5A1.5 1.5 0 0 1 6.5 4H19v13H6.5A1.5 1.5 0 0 0 5 18.5zm0 13A1.5 1.5 0 0 0 6.5 20H19"), path("M9 8h6M9 11h4")};
// The large-arc flag sends the arc the long way round to (6.7, 6.7). Its tail then runs to (4.5,
// 8.9), the corner of the arrowhead in the second path, so the two must move together.
constexpr IconElement k_history[] = {path("M4.5 12a7.5 7.5 0 1 0 2.2-5.3L4.5 8.9"), path("M4.5 5v3.9h3.9"), path("M12 8.5V12l2.5 1.7")};
constexpr IconElement k_clock[] = {circle(12, 12, 8), path("M12 8v4l3 2")};
// A leading m counts as absolute and the pairs after it are relative lines: the tick runs (9, 12),
// (11, 14), (15, 10).
constexpr IconElement k_shield[] = {path("M12 3.5 19 6v5.5q0 6-7 9-7-3-7-9V6z"), path("m9 12 2 2 4-4")};
// Both ends of the shackle stop at y 10.5, the top edge of the body, so that no line crosses into
// it.
constexpr IconElement k_lock[] = {rect(5, 10.5, 14, 10, 2.5), path("M8 10.5V8a4 4 0 0 1 8 0v2.5"), path("M12 14.5v2")};
constexpr IconElement k_info[] = {circle(12, 12, 8), path("M12 11v5"), fillCircle(12, 8, 0.9)};
constexpr IconElement k_paste[] = {path("M9 14 4.5 9.5 9 5"), path("M4.5 9.5H14a5.5 5.5 0 0 1 0 11h-3")};
constexpr IconElement k_refresh[] = {path("M18.5 9.5A7 7 0 0 0 6.3 7.5"), path("M6 4v3.8h3.8"), path("M5.5 14.5a7 7 0 0 0 12.2 2"), path("M18 20v-3.8h-3.8")};
constexpr IconElement k_report[] = {path("M5 5h14a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1h-8l-4 3.5V16H5a1 1 0 0 1-1-1V6a1 1 0 0 1 1-1Z"), path("M12 8v3.5"), fillCircle(12, 13.6, 0.9)};
// Large-arc flag 1 with sweep 0 goes from the upper left round the bottom to the upper right,
// leaving the gap at the top for the bar.
constexpr IconElement k_power[] = {path("M12 4v7"), path("M7.5 6.8a7 7 0 1 0 9 0")};
// The back sheet is an open path ending at (15.5, 8.5) and (8.5, 15.5), both on the edge of the
// front sheet, so its hidden corner is never drawn.
constexpr IconElement k_copy[] = {rect(8.5, 8.5, 11, 11, 2), path("M15.5 8.5V6A1.5 1.5 0 0 0 14 4.5H6A1.5 1.5 0 0 0 4.5 6v8A1.5 1.5 0 0 0 6 15.5h2.5")};
constexpr IconElement k_check[] = {path("m5 12.5 4.5 4.5L19 7.5")};
constexpr IconElement k_trash[] = {path("M5 7h14M10 7V5h4v2M7 7l1 12h8l1-12")};
constexpr IconElement k_pencil[] = {path("M15.5 4.5 19 8l-9.5 9.5H6V14z")};
constexpr IconElement k_plus[] = {path("M12 5v14M5 12h14")};
constexpr IconElement k_xmark[] = {path("M6.5 6.5l11 11M17.5 6.5l-11 11")};
constexpr IconElement k_search[] = {circle(11, 11, 6), path("m15.5 15.5 4 4")};
constexpr IconElement k_download[] = {path("M12 4v11M7.5 10.5 12 15l4.5-4.5"), path("M5 16.5v2A1.5 1.5 0 0 0 6.5 20h11a1.5 1.5 0 0 0 1.5-1.5v-2")};
// From the shaft's end at (19, 12), m-6-6 jumps to (13, 6), and the head's two lines then meet at
// that same end.
constexpr IconElement k_arrowRight[] = {path("M5 12h14m-6-6 6 6-6 6")};
constexpr IconElement k_arrowLeft[] = {path("M19 12H5m6-6-6 6 6 6")};
constexpr IconElement k_arrowDown[] = {path("M12 5v14m-6-6 6 6 6-6")};
constexpr IconElement k_chevronDown[] = {path("m7 10 5 5 5-5")};
constexpr IconElement k_chevronRight[] = {path("m10 7 5 5-5 5")};
constexpr IconElement k_chevronUpDown[] = {path("m8.5 9.5 3.5-3.5 3.5 3.5M8.5 14.5l3.5 3.5 3.5-3.5")};
// The shaft starts at x 11.5, the ring's right edge (8 + 3.5).
constexpr IconElement k_key[] = {circle(8, 12, 3.5), path("M11.5 12H20M17 12v3M20 12v2.5")};
constexpr IconElement k_tag[] = {path("M4 13 12.5 4.5h6a1 1 0 0 1 1 1v6L11 20a1 1 0 0 1-1.4 0L4 14.4a1 1 0 0 1 0-1.4Z"), circle(15.5, 8.5, 1.4)};
constexpr IconElement k_card[] = {rect(3.5, 6, 17, 12, 2), path("M3.5 10h17M7 14.5h3")};
// The second half is the first turned by 180 degrees about (12, 12): each relative offset has its
// sign flipped. An edit to one half needs the negated edit in the other.
constexpr IconElement k_link[] = {path("M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1"), path("M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1")};
constexpr IconElement k_laptop[] = {rect(5, 5.5, 14, 10, 1.5), path("M3 18.5h18")};
constexpr IconElement k_heart[] = {path("M12 19s-7-4.3-7-9.3A3.8 3.8 0 0 1 12 7.6a3.8 3.8 0 0 1 7 2.1C19 14.7 12 19 12 19Z")};
constexpr IconElement k_sparkle[] = {path("M12 4q.8 5.2 6 6-5.2.8-6 6-.8-5.2-6-6 5.2-.8 6-6Z"), path("M18.5 15.5q.3 2 2.5 2.5-2.2.4-2.5 2.5-.3-2.1-2.5-2.5 2.2-.5 2.5-2.5Z")};
constexpr IconElement k_checkCircle[] = {circle(12, 12, 8), path("m8.6 12.3 2.4 2.4 4.4-4.8")};
constexpr IconElement k_circle[] = {circle(12, 12, 8)};
constexpr IconElement k_warning[] = {path("M10.7 5.2a1.5 1.5 0 0 1 2.6 0l7 12.3a1.5 1.5 0 0 1-1.3 2.2H5a1.5 1.5 0 0 1-1.3-2.2Z"), path("M12 10v3.5"), fillCircle(12, 16.4, 0.9)};
constexpr IconElement k_alertCircle[] = {circle(12, 12, 8), path("M12 7.8v4.7"), fillCircle(12, 15.8, 0.9)};
constexpr IconElement k_accessibility[] = {circle(12, 12, 8.5), fillCircle(12, 7.6, 1.1), path("M8 10.2 12 11l4-.8M12 11v3M12 14l-2 3.3M12 14l2 3.3")};
constexpr IconElement k_lang[] = {path("M4 6h8M8 4v2m-3 0q1 5 6 7m-1-7q-1 5-6 8"), path("m12 20 4-9 4 9m-6.6-3h5.2")};
// The meridian passes (12, 4), (8.5, 12), (12, 20) and (15.5, 12), touching the circle at top and
// bottom. Each s mirrors the previous control point, which keeps the curve smooth at the equator.
constexpr IconElement k_globe[] = {circle(12, 12, 8), path("M4 12h16"), path("M12 4c-2.4 2.2-3.5 5-3.5 8s1.1 5.8 3.5 8c2.4-2.2 3.5-5 3.5-8s-1.1-5.8-3.5-8Z")};
// The pins end on the body's edges at 6 and 18. The m between two pins is relative to the last
// pin's end: from (9, 6), m6-3 gives (15, 3).
constexpr IconElement k_chip[] = {rect(6, 6, 12, 12, 2), rect(9.5, 9.5, 5, 5, 1), path("M9 3v3m6-3v3M9 18v3m6-3v3M3 9h3m-3 6h3m12-6h3m-3 6h3")};
constexpr IconElement k_speed[] = {path("M4.5 16.5a7.5 7.5 0 1 1 15 0"), path("M12 16.5l3.2-4.2"), path("M7.2 11.2l.9.7M12 8.5v1.2M16.8 11.2l-.9.7")};
constexpr IconElement k_textLines[] = {path("M4 6.5h16M4 10.5h11M4 14.5h16M4 18.5h9")};
constexpr IconElement k_eyeOff[] = {path("M3 12s3.5-6 9-6 9 6 9 6-3.5 6-9 6-9-6-9-6Z"), circle(12, 12, 2.5), path("M4 4l16 16")};
constexpr IconElement k_wifiOff[] = {path("M4 9.5q8-6.5 16 0M7 13q5-4 10 0M10 16.5q2-1.6 4 0"), path("M4 4l16 16")};
constexpr IconElement k_mail[] = {rect(3.5, 5.5, 17, 13, 2), path("m4 7 8 6 8-6")};
constexpr IconElement k_send[] = {path("M20 4 3.5 10.5l6.8 3.2L13.5 20.5Z"), path("M10.3 13.7 20 4")};
// The same outline as the bubble in k_report, without the mark inside. A change to one has to be
// copied to the other if they are to match.
constexpr IconElement k_chat[] = {path("M5 5h14a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1h-8l-4 3.5V16H5a1 1 0 0 1-1-1V6a1 1 0 0 1 1-1Z")};
constexpr IconElement k_calendar[] = {rect(4, 5.5, 16, 14, 2.5), path("M4 10h16M8.5 3.5v4M15.5 3.5v4")};
// Both loops start and close at (12, 12), so after the first Z the m0 0 opens the second loop at
// the crossing.
constexpr IconElement k_infinity[] = {path("M12 12c-1.8-2.4-3.4-3.6-5-3.6a3.6 3.6 0 0 0 0 7.2c1.6 0 3.2-1.2 5-3.6Zm0 0c1.8 2.4 3.4 3.6 5 3.6a3.6 3.6 0 0 0 0-7.2c-1.6 0-3.2 1.2-5 3.6Z")};

// Both members are views that own nothing. They point at string literals and at the arrays above,
// which live as long as the program, so copies handed to callers stay valid.
struct Entry {
  std::string_view raw;
  std::span<const IconElement> elements;
};

// Indexed by the enum value, so the rows must keep the declaration order of TovikIconName: gear is
// enumerator 5 and row 5. Two swapped rows would still compile, but each name would then give the
// other's text and drawing.
constexpr Entry kEntries[] = {
    {"fnKey", k_fnKey},
    {"mic", k_mic},
    {"cursor", k_cursor},
    {"waveform", k_waveform},
    {"keyboard", k_keyboard},
    {"gear", k_gear},
    {"sliders", k_sliders},
    {"chart", k_chart},
    {"book", k_book},
    {"history", k_history},
    {"clock", k_clock},
    {"shield", k_shield},
    {"lock", k_lock},
    {"info", k_info},
    {"paste", k_paste},
    {"refresh", k_refresh},
    {"report", k_report},
    {"power", k_power},
    {"copy", k_copy},
    {"check", k_check},
    {"trash", k_trash},
    {"pencil", k_pencil},
    {"plus", k_plus},
    {"xmark", k_xmark},
    {"search", k_search},
    {"download", k_download},
    {"arrowRight", k_arrowRight},
    {"arrowLeft", k_arrowLeft},
    {"arrowDown", k_arrowDown},
    {"chevronDown", k_chevronDown},
    {"chevronRight", k_chevronRight},
    {"chevronUpDown", k_chevronUpDown},
    {"key", k_key},
    {"tag", k_tag},
    {"card", k_card},
    {"link", k_link},
    {"laptop", k_laptop},
    {"heart", k_heart},
    {"sparkle", k_sparkle},
    {"checkCircle", k_checkCircle},
    {"circle", k_circle},
    {"warning", k_warning},
    {"alertCircle", k_alertCircle},
    {"accessibility", k_accessibility},
    {"lang", k_lang},
    {"globe", k_globe},
    {"chip", k_chip},
    {"speed", k_speed},
    {"textLines", k_textLines},
    {"eyeOff", k_eyeOff},
    {"wifiOff", k_wifiOff},
    {"mail", k_mail},
    {"send", k_send},
    {"chat", k_chat},
    {"calendar", k_calendar},
    {"infinity", k_infinity},
};
// The array's length is deduced from its rows, so a missing or extra row stops the build here
// instead of shifting or overrunning the lookups.
static_assert(std::size(kEntries) == kTovikIconCount);

// Filled at compile time by casting 0 to 55. This relies on the enumerators having no explicit
// values or gaps.
constexpr std::array<TovikIconName, kTovikIconCount> kAllNames = [] {
  std::array<TovikIconName, kTovikIconCount> names{};
  for (std::size_t i = 0; i < kTovikIconCount; ++i) names[i] = static_cast<TovikIconName>(i);
  return names;
}();

}  // namespace

const std::array<TovikIconName, kTovikIconCount>& allTovikIconNames() { return kAllNames; }

// The cast value is used as an index without a range check, so `name` must be one of the declared
// enumerators.
std::string_view rawValue(TovikIconName name) { return kEntries[static_cast<std::size_t>(name)].raw; }

// The inverse of rawValue(): a linear scan whose row index is the enum value. Text that matches no
// row gives nullopt rather than a default icon.
std::optional<TovikIconName> tovikIconName(std::string_view raw) {
  for (std::size_t i = 0; i < kTovikIconCount; ++i) {
    if (kEntries[i].raw == raw) return static_cast<TovikIconName>(i);
  }
  return std::nullopt;
}

// The span looks into the constant tables, so a caller may keep it. The same precondition on
// `name` holds as for rawValue().
std::span<const IconElement> elements(TovikIconName name) {
  return kEntries[static_cast<std::size_t>(name)].elements;
}

// Looks at the element kind, not at the shape: info has a fillCircle and gives true, while clock
// has only an outlined circle and gives false.
bool hasDots(TovikIconName name) {
  return std::ranges::any_of(elements(name),
                             [](const IconElement& e) { return e.kind == IconElement::Kind::fillCircle; });
}

}  // namespace tovik::ui
