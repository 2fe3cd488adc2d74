/*
 * Turns the text of a ranks file into two lookups, token bytes to id and id to token bytes, or
 * throws WhisperTokenizerError. parseTokenRanks checks the encoding of the whole text, then splits
 * each line at spaces and hands the fields to decodeBase64 and parseRank. Those two report bad
 * input as nullopt, and the parser turns it into an error that quotes the line. The table is
 * returned only once the single bytes have been checked too.
 */
#include "speech/TokenRanks.h"

#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <optional>

#include "core/unicode/Unicode.h"

namespace tovik::speech {

namespace {

std::string describe(WhisperTokenizerError::Case c, const std::string& payload) {
  if (c == WhisperTokenizerError::Case::missingResource) return "Ресурс токенизатора не найден: " + payload;
  return "Повреждён словарь токенизатора: " + payload;
}

constexpr std::array<int, 256> base64Values() {
  std::array<int, 256> values{};
  // -1 marks a character outside the alphabet. "=" is one of them, so padding anywhere but in the
  // last two places makes decodeBase64 fail.
  for (int& v : values) v = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(alphabet[i])] = i;
  return values;
}

// Standard base64 with its "=" padding, as a whole number of four-character groups.
std::optional<std::string> decodeBase64(std::string_view text) {
  static constexpr std::array<int, 256> values = base64Values();
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const int v = values[static_cast<unsigned char>(text[i])];
    if (v < 0) return std::nullopt;
    // Six bits enter per character and a byte leaves once eight are waiting. "IQ==" gives 8 and
    // 16: bits = 8 * 64 + 16 = 528 with count 12, so 528 >> 4 = 33 is written and the 4 spare bits
    // are dropped. Older bits may stay above count, hence the mask.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

std::optional<int> parseRank(std::string_view text) {
  // from_chars takes a minus sign but no plus sign, so the plus is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the field: "12x" is refused, and so is a rank followed by a carriage
  // return.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The first 40 characters of a line, for the error detail.
std::string lineDetail(std::string_view line) {
  const auto text = unicode::fromUtf8(line);
  const auto bounds = unicode::graphemeBoundaries(text);
  // Cutting at a grapheme boundary keeps a combined character whole in the message.
  const std::int32_t end = bounds.size() > 40 ? bounds[40] : text.length();
  return "line '" + unicode::toUtf8(text.tempSubString(0, end)) + "'";
}

bool isUtf8(std::string_view text) {
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
    // U8_NEXT moves i past the sequence it read and sets c negative when that sequence is
    // ill-formed.
    if (c < 0) return false;
  }
  return true;
}

}  // namespace

WhisperTokenizerError::WhisperTokenizerError(Case c, std::string description, std::string payload)
    : Error("WhisperTokenizerError", c == Case::missingResource ? "missingResource" : "malformedVocabulary",
            std::move(description)),
      case_(c),
      payload_(std::move(payload)) {}

WhisperTokenizerError WhisperTokenizerError::missingResource(const std::string& name) {
  return WhisperTokenizerError(Case::missingResource, describe(Case::missingResource, name), name);
}

WhisperTokenizerError WhisperTokenizerError::malformedVocabulary(const std::string& detail) {
  return WhisperTokenizerError(Case::malformedVocabulary, describe(Case::malformedVocabulary, detail), detail);
}

TokenRanks parseTokenRanks(std::string_view text) {
  if (!isUtf8(text)) throw WhisperTokenizerError::malformedVocabulary("the file is not UTF-8 text");
  TokenRanks table;
  table.ranks.reserve(51000);
  table.bytesByID.reserve(51000);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // Advance before the checks below, or an empty line would be read again for ever.
    start = end + 1;
    if (line.empty()) continue;

    std::vector<std::string_view> fields;
    for (std::size_t i = 0; i < line.size();) {
      const std::size_t j = line.find(' ', i);
      const std::size_t stop = j == std::string_view::npos ? line.size() : j;
      // Neighbouring, leading and trailing spaces give empty pieces, which are not counted as
      // fields.
      if (stop > i) fields.push_back(line.substr(i, stop - i));
      i = stop + 1;
    }
    std::optional<std::string> bytes;
    std::optional<int> rank;
    if (fields.size() == 2) {
      bytes = decodeBase64(fields[0]);
      // decodeBase64 refuses a field made only of "=", which here stands for the token with no
      // bytes.
      if (!bytes && fields[0].find_first_not_of('=') == std::string_view::npos) bytes = std::string();
      rank = parseRank(fields[1]);
    }
    if (!bytes || !rank) throw WhisperTokenizerError::malformedVocabulary(lineDetail(line));
    // The next rank must equal the number of tokens read so far, which makes a token's id its
    // index in bytesByID. A negative, repeated or skipped rank fails here.
    if (*rank != static_cast<int>(table.bytesByID.size()))
      throw WhisperTokenizerError::malformedVocabulary("ranks are not consecutive at " + std::to_string(*rank));
    // The map copies the bytes before the next line moves them away. If two lines carry the same
    // bytes, the map keeps the later rank.
    table.ranks[*bytes] = *rank;
    table.bytesByID.push_back(std::move(*bytes));
  }
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    // The explicit length of 1 lets byte 0 be looked up as a one-byte string.
    if (!table.ranks.contains(std::string_view(&byte, 1))) {
      char name[8];
      std::snprintf(name, sizeof name, "0x%02X", b);
      throw WhisperTokenizerError::malformedVocabulary(std::string("no token for the byte ") + name);
    }
  }
  return table;
}

}  // namespace tovik::speech
