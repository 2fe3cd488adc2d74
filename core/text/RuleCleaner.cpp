/*
 * Takes a dictated text through the cleaning stages in one static function, which the synchronous
 * and the queued entry share, so both apply the same steps. The vocabulary and its replacer live
 * in one shared immutable state; the queued entry passes that pointer on by value, so a cleaner
 * may be destroyed while its work waits. The queue is held by a bare pointer and has to outlive
 * every cleaner and pending task that uses it.
 */
#include "core/text/RuleCleaner.h"

#include <functional>

#include "core/text/FillerRemover.h"
#include "core/text/RepetitionCollapser.h"
#include "core/text/SelfCorrection.h"
#include "core/text/TextFormatter.h"
#include "core/unicode/Unicode.h"

namespace tovik {

RuleCleaner::RuleCleaner(Vocabulary vocabulary, SerialQueue* worker)
    : state_(std::make_shared<const State>(State{vocabulary, VocabularyReplacer(vocabulary)})),
      worker_(worker ? worker : &sharedWorker()) {}

SerialQueue& RuleCleaner::sharedWorker() {
  static SerialQueue queue("app.tovik.text");
  return queue;
}

std::string RuleCleaner::run(const State& state, std::string_view input, const std::vector<std::string>& languages) {
  using unicode::UnicodeString;
  UnicodeString text = state.replacer.apply(unicode::fromUtf8(input));
  text = TextFormatter::normalize(text);
  if (text.isEmpty()) return {};
  text = FillerRemover::apply(text, languages);
  // Tidied again before the next two stages, since a removed filler may leave commas behind and
  // self-correction finds its markers by commas.
  text = TextFormatter::normalize(text);
  text = RepetitionCollapser::apply(text);
  text = SelfCorrection::apply(text);
  text = TextFormatter::normalize(text);
  // A text reduced to nothing comes back empty, without a full stop.
  if (text.isEmpty()) return {};
  text = TextFormatter::capitalizeSentenceStarts(text, &state.vocabulary);
  return unicode::toUtf8(TextFormatter::ensureTerminalPunctuation(text));
}

std::string RuleCleaner::cleanSync(std::string_view text, const std::vector<std::string>& languages) const {
  return run(*state_, text, languages);
}

namespace {

// The work of one clean() on the worker; owns copies of everything it reads, so it never
// touches the awaiting frame.
struct CleanJob {
  std::function<std::string(std::string_view, const std::vector<std::string>&)> run;
  std::string text;
  std::vector<std::string> languages;
  std::string operator()() const { return run(text, languages); }
};

}  // namespace

Task<std::string> RuleCleaner::cleanOnWorker(std::shared_ptr<const State> state, SerialQueue* worker, std::string text,
                                             std::vector<std::string> languages) {
  // Named before the co_await: g++ 12 mishandles temporaries with destructors inside one.
  CleanJob job{[state](std::string_view t, const std::vector<std::string>& l) { return run(*state, t, l); },
               std::move(text), std::move(languages)};
  std::string cleaned = co_await worker->run(std::move(job));
  co_return cleaned;
}

Task<std::string> RuleCleaner::clean(std::string text, DictationContext context) {
  // Not a coroutine itself: the state pointer and the languages are taken during the call, so the
  // task holds no reference to this object.
  return cleanOnWorker(state_, worker_, std::move(text), DictationLanguages::candidates(context));
}

}  // namespace tovik
