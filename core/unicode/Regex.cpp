/*
 * Compiles ICU patterns into shared, constant boxes and searches text with them. A pattern that
 * may be wrong goes through compile, which gives null on failure; one that must be right goes
 * through fixed, which aborts. The state of a search lives in the matcher made for it, and the
 * group helpers read their results from there.
 */
#include "core/unicode/Regex.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tovik::unicode {

std::shared_ptr<const RegexBox> RegexBox::compile(const icu::UnicodeString& pattern, std::uint32_t flags) {
  UParseError parse{};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(pattern, flags, parse, status));
  if (U_FAILURE(status) || !compiled) return nullptr;
  return std::shared_ptr<const RegexBox>(new RegexBox(std::move(compiled)));
}

std::shared_ptr<const RegexBox> RegexBox::fixed(std::u16string_view pattern, std::uint32_t flags) {
  const icu::UnicodeString text(pattern.data(), static_cast<std::int32_t>(pattern.size()));
  UParseError parse{};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(text, flags, parse, status));
  if (U_FAILURE(status) || !compiled) {
    std::string utf8;
    text.toUTF8String(utf8);
    std::fprintf(stderr, "Fixed regular expression does not compile (%s at offset %d): %s\n", u_errorName(status),
                 parse.offset, utf8.c_str());
    std::abort();
  }
  return std::shared_ptr<const RegexBox>(new RegexBox(std::move(compiled)));
}

// The matcher refers to `input` and to this pattern without copying them, so both must outlive it.
std::unique_ptr<icu::RegexMatcher> RegexBox::matcher(const icu::UnicodeString& input) const {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(input, status));
  if (U_FAILURE(status) || !m) {
    // Only memory exhaustion gets here.
    std::fprintf(stderr, "ICU regular-expression matcher unavailable: %s\n", u_errorName(status));
    std::abort();
  }
  // Bounds backtracking, which can grow exponentially for patterns such as (a+)+b; a search that
  // runs out of time ends with a failure status.
  m->setTimeLimit(kTimeLimit, status);
  return m;
}

icu::UnicodeString escapeLiteral(const icu::UnicodeString& text) {
  icu::UnicodeString out;
  for (std::int32_t i = 0; i < text.length(); ++i) {
    const char16_t c = text.charAt(i);
    const bool asciiAlnum = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    // Letters and digits stay bare because a backslash would give them a meaning, as in \d or \1;
    // "a.b" becomes "a\.b". Surrogate halves are not ASCII, so pairs stay together.
    if (c < 0x80 && !asciiAlnum) out.append(u'\\');
    out.append(c);
  }
  return out;
}

icu::UnicodeString group(const icu::RegexMatcher& m, std::int32_t n) {
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t start = m.start(n, status);
  const std::int32_t end = m.end(n, status);
  // ICU gives start -1 for a group that took no part, such as group 1 of (a)?b on "b". The result
  // is then empty, just as for a group that matched nothing; groupMatched tells the two apart.
  if (U_FAILURE(status) || start < 0) return {};
  return icu::UnicodeString(m.input(), start, end - start);
}

bool groupMatched(const icu::RegexMatcher& m, std::int32_t n) {
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t start = m.start(n, status);
  return U_SUCCESS(status) && start >= 0;
}

bool containsMatch(const RegexBox& box, const icu::UnicodeString& text) {
  auto m = box.matcher(text);
  UErrorCode status = U_ZERO_ERROR;
  // A search that fails, for example by running out of time, counts as no match.
  return m->find(status) && U_SUCCESS(status);
}

}  // namespace tovik::unicode
