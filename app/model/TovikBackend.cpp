#include "app/model/TovikBackend.h"

#include "app/model/Localization.h"
#include "core/unicode/Unicode.h"

namespace tovik::app {
namespace {

constexpr std::int32_t kLongestWhole = 16;
constexpr std::int32_t kKeptWhenCut = 15;

}  // namespace

std::string LearnedWord::message() const {
  // Cut at character (grapheme) boundaries: never inside a letter with its marks or an emoji
  // sequence.
  unicode::UnicodeString word = unicode::fromUtf8(candidate.newText);
  std::vector<std::int32_t> boundaries = unicode::graphemeBoundaries(word);
  const std::int32_t count = static_cast<std::int32_t>(boundaries.size()) - 1;
  std::string shown = unicode::toUtf8(word);
  if (count > kLongestWhole) {
    unicode::UnicodeString kept;
    word.extract(0, boundaries[kKeptWhenCut], kept);
    shown = unicode::toUtf8(kept) + "…";
  }
  return tr("%@ добавлено в словарь", shown);
}

std::string HUDNoticeAction::title() const { return tr("Отменить"); }

}  // namespace tovik::app
