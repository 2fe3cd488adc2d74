#pragma once

// The words of a text as the correction detector reads them: the text canonically composed
// (NFC) and split by the WordRule, each word with its key (lower-cased, "ё" as "е"). A
// character keeps at most 30 of the marks that extend it, so that a reading stays linear in
// the text; beyond that, canonically equal texts may read apart. Two roads
// give the same words: through ICU for any text, and over the bytes for plain text (see
// PlainWords), as most field readings are, which spares converting and composing a whole field
// several times a second.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/WordRule.h"
#include "core/unicode/Unicode.h"

namespace tovik::CorrectionWords {

struct Token {
  std::string text;  // as written (canonically composed)
  std::string key;   // lower-cased, "ё" as "е": words match by key
  bool operator==(const Token&) const = default;
};

// The words of a text, their texts and keys held in one buffer each: reading a field costs no
// allocation per word, and reading another text into the same list reuses the buffers.
class List {
 public:
  // Reads `text` in place of the words held: by the byte road when it is plain, else through
  // ICU.
  void read(std::string_view text);

  std::size_t size() const { return words_.size(); }
  std::string_view text(std::size_t i) const {
    return std::string_view(texts_).substr(words_[i].text, words_[i].textLength);
  }
  std::string_view key(std::size_t i) const {
    return std::string_view(keys_).substr(words_[i].key, words_[i].keyLength);
  }
  // The words [start, end) as tokens.
  std::vector<Token> tokens(std::size_t start, std::size_t end) const;
  std::vector<Token> tokens() const { return tokens(0, size()); }

 private:
  friend List byIcu(std::string_view text);
  friend std::optional<List> plain(std::string_view text);

  // False, and the words left as they were, when the text is not plain.
  bool readPlain(std::string_view text);
  void readByIcu(std::string_view text);
  // Takes the bytes [start, end) of the texts held as a word and keys it.
  void add(std::size_t start, std::size_t end);

  struct Word {
    std::size_t text;
    std::size_t textLength;
    std::size_t key;
    std::size_t keyLength;
  };
  std::string texts_;
  std::string keys_;
  std::vector<Word> words_;
  std::vector<WordSpan> spans_;  // the words' places in the text read, before they are taken
};

// By the byte road when the text is plain, else through ICU.
List read(std::string_view text);
// Through ICU, whatever the text: the words the byte road must equal.
List byIcu(std::string_view text);
// By the byte road; absent when the text is not plain.
std::optional<List> plain(std::string_view text);

// The word spans of a text already in the form wanted, in UTF-16 units.
std::vector<WordSpan> spansOf(const unicode::UnicodeString& text);
void spansOf(const unicode::UnicodeString& text, std::vector<WordSpan>& spans);

}  // namespace tovik::CorrectionWords
