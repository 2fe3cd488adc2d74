#pragma once

// Which part of a long field a read returns: at most `maxUnits` UTF-16 units round the
// cursor (half before, half after, moved inwards at either end), or the last `maxUnits`
// units when there is no cursor. Pure functions; the reader applies them to what the
// accessibility interface reports.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::focused_text {

struct Range {
  std::int64_t location = 0;
  std::int64_t length = 0;
  std::int64_t end() const { return location + length; }
  bool operator==(const Range&) const = default;
};

// The window within a text of `length` units, centred on `cursor` (clamped into the text).
Range window(std::int64_t maxUnits, std::int64_t length, std::optional<std::int64_t> cursor);

// The same window cut out of a whole UTF-8 text, counting UTF-16 units and widened to whole
// characters (grapheme clusters), so it may be a few units longer than `maxUnits`. A text
// not longer than `maxUnits` comes back unchanged. `cursor` is in UTF-16 units.
std::string capped(std::string_view text, std::int64_t maxUnits, std::optional<std::int64_t> cursor);

// The length in bytes of the UTF-8 sequence at byte `at` (1 for a stray byte; at least 1,
// never past the end).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);
// UTF-16 units of a UTF-8 text.
std::int64_t utf16Length(std::string_view text);
// The UTF-16 offset of the `codePoints`-th scalar of a UTF-8 text (clamped to its end).
std::int64_t utf16OffsetOfScalar(std::string_view text, std::int64_t codePoints);

}  // namespace tovik::focused_text
