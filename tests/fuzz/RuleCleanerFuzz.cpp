// Feeds arbitrary bytes to the whole rule cleaner: the part after the first 0x01 byte is the
// dictation, the part before it supplies vocabulary aliases (split at 0x02), so the alias
// escaping and the compiled alternation are fuzzed too. The cleaner must not crash or hang,
// every alias must compile, and the output must be valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/RuleCleaner.h"
#include "core/text/VocabularyReplacer.h"

namespace {

bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t trail = 0;
    std::uint32_t cp = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if ((lead & 0xE0) == 0xC0) {
      trail = 1, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      trail = 2, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      trail = 3, cp = lead & 0x07;
    } else {
      return false;
    }
    if (s.size() - i <= trail) return false;
    for (std::size_t k = 1; k <= trail; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    const std::uint32_t shortest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < shortest[trail] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += trail + 1;
  }
  return true;
}

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\x01');
  const std::string_view aliasPart = split == std::string_view::npos ? std::string_view() : input.substr(0, split);
  const std::string_view text = split == std::string_view::npos ? input : input.substr(split + 1);

  tovik::Vocabulary vocabulary;
  vocabulary.entries.push_back({tovik::Uuid(), "C++", {"c++", "си плюс плюс"}});
  vocabulary.entries.push_back({tovik::Uuid(), "GitHub", {"гитхаб", "гит хаб", "(x)", "\\d", "a.b"}});
  std::size_t start = 0;
  while (start < aliasPart.size()) {
    std::size_t end = aliasPart.find('\x02', start);
    if (end == std::string_view::npos) end = aliasPart.size();
    vocabulary.entries.push_back({tovik::Uuid(), "Term", {std::string(aliasPart.substr(start, end - start))}});
    start = end + 1;
  }

  const tovik::RuleCleaner cleaner(vocabulary);
  if (cleaner.replacer().isEmpty()) fail("alias expression did not compile");
  static const std::vector<std::string> kLanguages[] = {{"ru", "en"}, {"de", "pt"}};
  const std::string out = cleaner.cleanSync(text, kLanguages[size % 2]);
  if (!isValidUtf8(out)) fail("output is not valid UTF-8");
  if (!isValidUtf8(cleaner.replacer().apply(std::string(text)))) fail("replacer output is not valid UTF-8");
  return 0;
}
