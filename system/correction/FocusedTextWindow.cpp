/*
 * Chooses the stretch of a long text to keep and converts between bytes, code points and UTF-16
 * offsets. capped() takes a raw range from window() and then moves both edges outwards to
 * character boundaries. The functions keep no state, and those that take text mostly decode all of
 * it on each call.
 */
#include "system/correction/FocusedTextWindow.h"

#include <algorithm>
#include <vector>

#include "core/unicode/Unicode.h"

namespace tovik::focused_text {

Range window(std::int64_t maxUnits, std::int64_t length, std::optional<std::int64_t> cursor) {
  length = std::max<std::int64_t>(length, 0);
  maxUnits = std::max<std::int64_t>(maxUnits, 0);
  if (maxUnits >= length) return {0, length};
  const std::int64_t centre = cursor ? std::clamp<std::int64_t>(*cursor, 0, length) : length;
  // With length 100, maxUnits 10 and the cursor at 98, the start would be 93 and is pulled back to
  // 90, so the window keeps its full ten units.
  const std::int64_t start = std::clamp<std::int64_t>(centre - maxUnits / 2, 0, length - maxUnits);
  return {start, maxUnits};
}

std::string capped(std::string_view text, std::int64_t maxUnits, std::optional<std::int64_t> cursor) {
  const unicode::UnicodeString units = unicode::fromUtf8(text);
  if (units.length() <= maxUnits) return std::string(text);
  const Range range = window(maxUnits, units.length(), cursor);
  // Boundaries are ascending and end with the length: widen the start down and the end up.
  const std::vector<std::int32_t> bounds = unicode::graphemeBoundaries(units);
  // The last boundary at or before the start, and the first at or after the end: with boundaries
  // 2, 4, 6, a range of 3 to 5 becomes 2 to 6.
  auto startIt = std::upper_bound(bounds.begin(), bounds.end(), range.location);
  const std::int32_t start = startIt == bounds.begin() ? 0 : *std::prev(startIt);
  auto endIt = std::lower_bound(bounds.begin(), bounds.end(), range.end());
  const std::int32_t end = endIt == bounds.end() ? units.length() : *endIt;
  return unicode::toUtf8(units.tempSubStringBetween(start, end));
}

std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // Continuation bytes (0x80 to 0xBF) count as 1. `at` must lie inside the text.
  const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(length, text.size() - at);
}

std::int64_t utf16Length(std::string_view text) { return unicode::fromUtf8(text).length(); }

std::int64_t utf16OffsetOfScalar(std::string_view text, std::int64_t codePoints) {
  const unicode::UnicodeString units = unicode::fromUtf8(text);
  if (codePoints <= 0) return 0;
  const std::int32_t scalars = units.countChar32();
  if (codePoints >= scalars) return units.length();
  // Surrogate pairs count once: after one emoji beyond U+FFFF, code point 1 is offset 2.
  return units.moveIndex32(0, static_cast<std::int32_t>(codePoints));
}

}  // namespace tovik::focused_text
