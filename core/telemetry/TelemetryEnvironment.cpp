/*
 * Reduces a processor's brand text to a coarse family by testing its pieces from left to right.
 * The search for "Intel" covers the whole text but runs only after no piece matched, so a model
 * piece wins wherever it stands.
 */
#include "core/telemetry/TelemetryEnvironment.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <string_view>

namespace tovik::TelemetryEnvironment {
namespace {

// "M" followed by one or more user-perceived characters whose first scalar has a numeric
// type ("M2", "M３" with a full-width digit).
bool isModelPiece(std::string_view piece) {
  if (piece.size() < 2 || piece.front() != 'M') return false;
  // Malformed UTF-8 becomes U+FFFD, which has no numeric type, so such a piece is refused below.
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(piece.data() + 1, static_cast<int32_t>(piece.size() - 1)));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return false;
  characters->setText(text);
  for (int32_t start = characters->first(); start != icu::BreakIterator::DONE && start < text.length();
       start = characters->next()) {
    if (u_getIntPropertyValue(text.char32At(start), UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
  }
  return true;
}

}  // namespace

std::string chipFamily(const std::optional<std::string>& brand) {
  if (!brand) return "unknown";
  std::string_view rest = *brand;
  while (!rest.empty()) {
    // "Apple M2 Pro" fails on "Apple" and returns "M2" before "Pro" is seen. Doubled spaces yield
    // empty pieces, which isModelPiece() refuses by size.
    std::size_t space = rest.find(' ');
    std::string_view piece = rest.substr(0, space);
    if (isModelPiece(piece)) return std::string(piece);
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  if (brand->find("Intel") != std::string::npos) return "Intel";
  return "unknown";
}

}  // namespace tovik::TelemetryEnvironment
