#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::TextChunker {

// One piece of typed text: a run of UTF-16 units (never empty, never more than the chunk
// size, never a split surrogate pair) or a line break.
struct Piece {
  enum class Kind { text, newline };
  Kind kind = Kind::text;
  std::u16string units;  // empty for a newline

  static Piece text(std::u16string units) { return {Kind::text, std::move(units)}; }
  static Piece newline() { return {Kind::newline, {}}; }
  bool operator==(const Piece&) const = default;
};

// Splits UTF-8 text (bytes that are not UTF-8 become U+FFFD) into pieces of at most
// `maxUnits` UTF-16 units; CR LF, CR and LF each become one newline piece. `maxUnits` must be
// at least 2 so that a surrogate pair fits.
std::vector<Piece> pieces(std::string_view text, std::size_t maxUnits);

// The Unicode scalars of a piece's units, in order.
std::vector<char32_t> scalars(const std::u16string& units);
// Scalars back to UTF-16 units.
std::u16string units(std::span<const char32_t> scalars);
// The text of `pieces` as UTF-8, a newline piece as a line feed: what is left to type of a text
// from a piece on.
std::string join(std::span<const Piece> pieces);

}  // namespace tovik::TextChunker
