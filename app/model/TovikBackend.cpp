#include "app/model/TovikBackend.h"

#include "app/model/Localization.h"
#include "core/unicode/Unicode.h"

namespace tovik::app {
namespace {

constexpr std::int32_t kLongestWhole = 16;
constexpr std::int32_t kKeptWhenCut = 15;

}  // namespace

std::string LearnedWord::shortened(const std::string& text) {
  // Cut at character (grapheme) boundaries: never inside a letter with its marks or an emoji
  // sequence.
  unicode::UnicodeString word = unicode::fromUtf8(text);
  std::vector<std::int32_t> boundaries = unicode::graphemeBoundaries(word);
  const std::int32_t count = static_cast<std::int32_t>(boundaries.size()) - 1;
  if (count <= kLongestWhole) return unicode::toUtf8(word);
  unicode::UnicodeString kept;
  word.extract(0, boundaries[kKeptWhenCut], kept);
  return unicode::toUtf8(kept) + "…";
}

std::string LearnedWord::message() const { return tr("%@ добавлено в словарь", shownWord()); }

std::string HUDNoticeAction::title() const { return tr("Отменить"); }

}  // namespace tovik::app
