#pragma once

// Regular expressions in the ICU syntax, shared between threads. A compiled RegexPattern is
// immutable and thread-safe; each use takes its own matcher, bounded in time so that no input
// can make a stage hang.

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace tovik::unicode {

class RegexBox {
 public:
  // Compiles a pattern; nullptr when it does not compile (text built from user input).
  static std::shared_ptr<const RegexBox> compile(const icu::UnicodeString& pattern, std::uint32_t flags = 0);
  // For the constant patterns of the program: one that does not compile is a defect, and the
  // program stops with the pattern and ICU's error.
  static std::shared_ptr<const RegexBox> fixed(std::u16string_view pattern, std::uint32_t flags = 0);

  const icu::RegexPattern& value() const { return *pattern_; }
  // A fresh matcher over `input` (which must outlive it), with the work limit set.
  std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& input) const;

  // Bound on the work of one matcher, in ICU's time-limit units (200 come to about 50 ms on
  // these machines). ICU counts it over every find() since the matcher was last reset, so it
  // bounds a whole replaceAll scan; a scan over a long dictation needs a tiny fraction of it.
  static constexpr std::int32_t kTimeLimit = 200;

 private:
  explicit RegexBox(std::unique_ptr<icu::RegexPattern> pattern) : pattern_(std::move(pattern)) {}
  std::unique_ptr<icu::RegexPattern> pattern_;
};

// `text` made into a pattern that matches it literally: every ASCII character other than a
// letter or a digit is preceded by a backslash; nothing else is touched (no \Q…\E, and never a
// backslash before a letter or a digit, which would make a class or a back-reference).
icu::UnicodeString escapeLiteral(const icu::UnicodeString& text);

// Every non-overlapping match of `box` in `text`, left to right, replaced by what `replace`
// returns for it (given the matcher positioned on the match). Text between matches is copied
// unchanged. A search that runs into the work limit ends the scan: the rest stays as it is.
template <class F>
icu::UnicodeString replaceAll(const RegexBox& box, const icu::UnicodeString& text, F&& replace) {
  auto m = box.matcher(text);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out;
  std::int32_t copied = 0;
  bool any = false;
  while (m->find(status) && U_SUCCESS(status)) {
    const std::int32_t start = m->start(status);
    const std::int32_t end = m->end(status);
    if (U_FAILURE(status)) break;
    any = true;
    out.append(text, copied, start - copied);
    out.append(replace(*m));
    copied = end;
  }
  if (!any) return text;
  out.append(text, copied, text.length() - copied);
  return out;
}

// Group `n` of the matcher's current match; empty when the group took no part.
icu::UnicodeString group(const icu::RegexMatcher& m, std::int32_t n);
bool groupMatched(const icu::RegexMatcher& m, std::int32_t n);

// Whether `box` finds a match anywhere in `text` (false also when the work limit runs out).
bool containsMatch(const RegexBox& box, const icu::UnicodeString& text);

}  // namespace tovik::unicode
