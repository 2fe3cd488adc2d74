/*
 * Runs the whole rule-based cleaning chain and compares only the final text, so a case can fail
 * because of one stage or because of the order between stages. The synchronous tests call
 * cleanSync with an explicit language list. The asynchronous ones spawn a coroutine on the
 * fixture's scope, pump the fixture's executor until the coroutine sets a flag, and then read what
 * it left in a local of the test.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/async/SerialQueue.h"
#include "core/text/RuleCleaner.h"
#include "tests/core/async/RuntimeFixture.h"
#include "tests/core/text/VocabularyEntries.h"

namespace tovik {
namespace {

const std::vector<std::string> kRuEn{"ru", "en"};

using testing::entry;

TEST(RuleCleanerTest, EndToEnd) {
  struct Case {
    std::string input;
    std::string expected;
    // A case that omits this runs as Russian and English, where «um» is dropped; the German and
    // Portuguese rows list other languages and expect «um» to stay as a word.
    std::vector<std::string> languages = kRuEn;
  };
  // Several rows need two stages to cooperate. In «в пятницу, ну, нет, в субботу» the filler «ну»
  // stands between the two dates, and the expected «В субботу.» needs both the filler gone and the
  // correction applied. A lone word such as «привет» gets its capital but no full stop.
  const Case cases[] = {
      {"ну, короче, я завтра приду", "Я завтра приду."},
      {"встретимся в пятницу, нет, в субботу", "Встретимся в субботу."},
      {"купи молоко, вернее, кефир", "Купи кефир."},
      {"нужно три, нет, четыре", "Нужно четыре."},
      {"купи молоко, нет, кефир", "Купи молоко, нет, кефир."},
      {"я я думаю что это это очень очень важно", "Я думаю что это очень очень важно."},
      {"эээ привет", "Привет"},
      {" \n\t ", ""},
      {"...", ""},
      {"эм, ммм", ""},
      {"", ""},
      {"привет", "Привет"},
      {"iphone", "Iphone"},
      {"I um think so", "I think so."},
      {"Ich gehe um acht", "Ich gehe um acht.", {"de", "en"}},
      {"Eu vou um dia", "Eu vou um dia.", {"pt"}},
      {"в пятницу, ну, нет, в субботу", "В субботу."},
      {"мне нравится 👍🏽", "Мне нравится 👍🏽"},
      {"всё хорошо\u0308", "Всё хорошо\u0308."},
  };
  const RuleCleaner cleaner(Vocabulary::empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(cleaner.cleanSync(c.input, c.languages), c.expected);
  }
}

TEST(RuleCleanerTest, AliasesAreReplacedBeforeEveryOtherStage) {
  const RuleCleaner cleaner(Vocabulary{{entry("iPhone", {"айфон"}), entry("pull request", {"пул реквест"}),
                                        entry("GitHub", {"гитхаб"})}});
  // With the empty vocabulary of the previous test «iphone» became «Iphone»; here it is a known
  // term, so the sentence start leaves it alone. In the «гитхаб гитхаб» row both words are
  // replaced and the resulting pair still collapses to one.
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      // The written form is what the capitaliser sees, and a lower-case term stays so.
      {"айфон лучше", "iPhone лучше."},
      {"пул реквест готов", "pull request готов."},
      {"ну, гитхаб гитхаб упал", "GitHub упал."},
      {"iphone is great", "iphone is great."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(cleaner.cleanSync(c.input, kRuEn), c.expected);
  }
}

TEST(RuleCleanerTest, InvalidUtf8ComesOutValid) {
  const RuleCleaner cleaner(Vocabulary{{entry("GitHub", {"гитхаб"})}});
  // The input has a lone lead byte C3 followed by a space, then FF and FE, which never occur in
  // UTF-8. Each of the three becomes one U+FFFD, and the alias before them is still replaced.
  const std::string out = cleaner.cleanSync(std::string("гитхаб \xC3 и \xFF\xFE ну"), kRuEn);
  EXPECT_EQ(out, "GitHub \uFFFD и \uFFFD\uFFFD ну.");
}

TEST(RuleCleanerTest, CopiesShareTheCompiledExpressionAcrossThreads) {
  const RuleCleaner cleaner(Vocabulary{{entry("GitHub", {"гитхаб"})}});
  const RuleCleaner copy = cleaner;
  EXPECT_EQ(copy.replacer().regex(), cleaner.replacer().regex());
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    // Results has its full size before the first thread starts and each thread writes only its own
    // slot, so no lock is needed. Odd threads use the copy and even ones the original.
    threads.emplace_back([&, i] {
      for (int k = 0; k < 50; ++k) results[i] = (i % 2 ? copy : cleaner).cleanSync("ну, я я запушил в гитхаб", kRuEn);
    });
  }
  for (auto& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, "Я запушил в GitHub.");
}

using RuleCleanerAsyncTest = testing::RuntimeTest;

// Lives on the test's stack while cleanOnce writes to it through a pointer, so it has to outlast
// the coroutine.
struct Seen {
  std::string text;
  bool resumedOnMain = false;
  bool done = false;
};

// The context is taken by value so that the coroutine frame owns it across the suspension; the
// cleaner, executor and result are only pointed to and must stay alive until done is set. That
// flag is written last, so a caller that sees it finds the other two fields filled.
Task<void> cleanOnce(TextCleaner* cleaner, DictationContext context, ManualExecutor* main, Seen* seen) {
  std::string out = co_await cleaner->clean("ну, um я я приду", std::move(context));
  seen->text = std::move(out);
  seen->resumedOnMain = main->isCurrent();
  seen->done = true;
}

TEST_F(RuleCleanerAsyncTest, CleanRunsOnTheWorkerAndUsesTheContextsLanguages) {
  SerialQueue worker("app.tovik.test");
  RuleCleaner cleaner(Vocabulary::empty(), &worker);

  Seen automatic;
  DictationContext autoContext{DictationLanguage::automatic, {}, {}, std::nullopt};
  scope.spawn(cleanOnce(&cleaner, autoContext, &executor, &automatic));
  ASSERT_TRUE(executor.runUntil([&] { return automatic.done; }));
  EXPECT_EQ(automatic.text, "Я приду.");  // "ru", "en": «um» is a hesitation
  EXPECT_TRUE(automatic.resumedOnMain);

  Seen portuguese;
  // Listing Portuguese alone turns «um» back into a word, so it survives and takes the capital,
  // while «ну» is still removed and «я я» still collapses.
  DictationContext ptContext{DictationLanguage::automatic, {DictationLanguage::pt}, {}, std::nullopt};
  scope.spawn(cleanOnce(&cleaner, ptContext, &executor, &portuguese));
  ASSERT_TRUE(executor.runUntil([&] { return portuguese.done; }));
  EXPECT_EQ(portuguese.text, "Um я приду.");
}

Task<void> recordThread(SerialQueue* worker, std::thread::id* out, bool* done) {
  co_await worker->run([out] { *out = std::this_thread::get_id(); });
  *done = true;
}

TEST_F(RuleCleanerAsyncTest, TheDefaultWorkerIsNotTheCallersThread) {
  std::thread::id workerThread;
  bool done = false;
  // Takes the address of the shared queue, the one being compared with the caller's thread, rather
  // than a queue made by the test.
  scope.spawn(recordThread(&RuleCleaner::sharedWorker(), &workerThread, &done));
  ASSERT_TRUE(executor.runUntil([&] { return done; }));
  EXPECT_NE(workerThread, std::this_thread::get_id());
  // The worker may still be returning from its post to this fixture's executor; a job queued
  // behind the hop has run only once it has, so the executor may then be destroyed.
  std::promise<void> drained;
  RuleCleaner::sharedWorker().post([&drained] { drained.set_value(); });
  drained.get_future().wait();
}

}  // namespace
}  // namespace tovik
