#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error/Error.h"

namespace tovik::speech {

class WhisperTokenizerError : public Error {
 public:
  enum class Case { missingResource, malformedVocabulary };
  static WhisperTokenizerError missingResource(const std::string& name);
  static WhisperTokenizerError malformedVocabulary(const std::string& detail);
  Case errorCase() const { return case_; }
  // The resource name or the detail.
  const std::string& payload() const { return payload_; }

 private:
  WhisperTokenizerError(Case c, std::string description, std::string payload);
  Case case_;
  std::string payload_;
};

// Byte strings hashed and compared by value, looked up with views (no copy per lookup).
struct ByteStringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view bytes) const { return std::hash<std::string_view>{}(bytes); }
};
using RankMap = std::unordered_map<std::string, int, ByteStringHash, std::equal_to<>>;

// The byte-pair ranks of a tokenizer: token bytes to id and back.
struct TokenRanks {
  RankMap ranks;
  std::vector<std::string> bytesByID;
};

// Parses a ranks file ("<base64 bytes> <rank>" per line feed, ranks 0, 1, 2 …). The file is
// outside input: throws malformedVocabulary for a line that is not two fields of base64 and
// a decimal rank, a rank out of sequence, text that is not UTF-8, or a single byte that has
// no token of its own (byte-pair merging starts from single bytes).
TokenRanks parseTokenRanks(std::string_view text);

}  // namespace tovik::speech
