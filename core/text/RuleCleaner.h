#pragma once

// The fixed-rule cleaner: vocabulary aliases, spacing and commas, fillers, repeated words,
// spoken self-corrections, sentence capitals and the final full stop, in that order.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/SerialQueue.h"
#include "core/async/Task.h"
#include "core/contracts/Contracts.h"
#include "core/text/Vocabulary.h"
#include "core/text/VocabularyReplacer.h"

namespace tovik {

// Immutable; copies share the compiled vocabulary expression, and one cleaner may serve
// several threads at once. A new vocabulary means a new cleaner.
class RuleCleaner final : public TextCleaner {
 public:
  // `worker` is where clean() does its work; by default a process-wide text queue.
  explicit RuleCleaner(Vocabulary vocabulary, SerialQueue* worker = nullptr);

  // Synchronous cleaning with the given recognition language codes; never fails, may be empty.
  std::string cleanSync(std::string_view text, const std::vector<std::string>& languages) const;

  // Leaves the caller's executor: the cleaning runs on the worker queue and the task resumes
  // where it was. Never fails other than by cancellation before the hop.
  Task<std::string> clean(std::string text, DictationContext context) override;

  const Vocabulary& vocabulary() const { return state_->vocabulary; }
  const VocabularyReplacer& replacer() const { return state_->replacer; }
  // Where clean() does its work.
  SerialQueue& worker() const { return *worker_; }

  // The queue that cleaners use unless given another ("app.tovik.text").
  static SerialQueue& sharedWorker();

 private:
  struct State {
    Vocabulary vocabulary;
    VocabularyReplacer replacer;
  };
  static std::string run(const State& state, std::string_view text, const std::vector<std::string>& languages);
  static Task<std::string> cleanOnWorker(std::shared_ptr<const State> state, SerialQueue* worker, std::string text,
                                         std::vector<std::string> languages);

  std::shared_ptr<const State> state_;
  SerialQueue* worker_;
};

}  // namespace tovik
