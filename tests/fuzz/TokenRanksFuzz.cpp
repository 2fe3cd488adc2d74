// Fuzz target for the token ranks parser: any byte string must either give a table whose ids
// are consecutive, whose single bytes are all tokens and whose byte-pair merging covers any
// piece, or throw WhisperTokenizerError.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "speech/TokenRanks.h"
#include "speech/WhisperTokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovik::speech;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const TokenRanks table = parseTokenRanks(text);
    if (table.bytesByID.size() < 256) std::abort();
    for (const auto& [bytes, id] : table.ranks) {
      if (id < 0 || static_cast<std::size_t>(id) >= table.bytesByID.size()) std::abort();
    }
    // The input itself as a piece: merging must give ids whose bytes spell it again.
    const std::string_view piece = text.substr(0, 64);
    std::string spelled;
    for (const int id : bytePairEncode(piece, table.ranks)) spelled += table.bytesByID[static_cast<std::size_t>(id)];
    if (spelled != piece) std::abort();
  } catch (const WhisperTokenizerError&) {
  }
  return 0;
}
