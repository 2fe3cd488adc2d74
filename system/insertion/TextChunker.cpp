/*
 * Cuts UTF-8 text into pieces small enough to type one at a time, and turns pieces back into text.
 * The text becomes UTF-16 first, because the size limit counts UTF-16 units. From there, scalars
 * and units convert between units and whole code points, while join rebuilds UTF-8 from a span of
 * pieces. The functions share no state.
 */
#include "system/insertion/TextChunker.h"

#include <stdexcept>

#include "core/unicode/Unicode.h"

namespace tovik::TextChunker {

std::vector<Piece> pieces(std::string_view text, std::size_t maxUnits) {
  if (maxUnits < 2) throw std::invalid_argument("TextChunker: a chunk must hold a surrogate pair");
  const icu::UnicodeString utf16 = unicode::fromUtf8(text);
  std::vector<Piece> out;
  std::u16string current;
  // Exchange leaves current empty for the next run, and the empty check keeps two line breaks in a
  // row from producing an empty text piece between them.
  auto flush = [&] {
    if (!current.empty()) out.push_back(Piece::text(std::exchange(current, {})));
  };
  for (std::int32_t i = 0; i < utf16.length();) {
    const UChar32 scalar = utf16.char32At(i);
    const std::int32_t width = U16_LENGTH(scalar);
    if (scalar == '\r' || scalar == '\n') {
      flush();
      out.push_back(Piece::newline());
      // CR LF is one line break.
      if (scalar == '\r' && i + 1 < utf16.length() && utf16.charAt(i + 1) == '\n') ++i;
      ++i;
      continue;
    }
    // With maxUnits 4 and three units collected, a two-unit scalar would make 5, so the three go
    // out first and the pair starts the next piece.
    if (!current.empty() && current.size() + static_cast<std::size_t>(width) > maxUnits) flush();
    for (std::int32_t k = 0; k < width; ++k) current.push_back(static_cast<char16_t>(utf16.charAt(i + k)));
    i += width;
  }
  flush();
  return out;
}

std::vector<char32_t> scalars(const std::u16string& units) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < units.size();) {
    const char16_t lead = units[i];
    if (U16_IS_LEAD(lead) && i + 1 < units.size() && U16_IS_TRAIL(units[i + 1])) {
      out.push_back(static_cast<char32_t>(U16_GET_SUPPLEMENTARY(lead, units[i + 1])));
      i += 2;
    } else {
      // A surrogate without its partner passes through as its own value.
      out.push_back(lead);
      ++i;
    }
  }
  return out;
}

std::u16string units(std::span<const char32_t> scalars) {
  std::u16string out;
  for (const char32_t scalar : scalars) {
    if (scalar > 0xFFFF) {
      out.push_back(static_cast<char16_t>(U16_LEAD(scalar)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(scalar)));
    } else {
      out.push_back(static_cast<char16_t>(scalar));
    }
  }
  return out;
}

std::string join(std::span<const Piece> pieces) {
  std::u16string all;
  for (const Piece& piece : pieces) all += piece.kind == Piece::Kind::newline ? std::u16string(u"\n") : piece.units;
  return unicode::toUtf8(icu::UnicodeString(all.data(), static_cast<std::int32_t>(all.size())));
}

}  // namespace tovik::TextChunker
