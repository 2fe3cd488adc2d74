// Holding the dictation key while speaking: the cleaned text lands in another program's field,
// that program's clipboard comes back, and the stores and the log keep what they should and
// no dictated word.
#include "road/BackendRoadFixture.h"

namespace tovik::e2e {
namespace {

// Every word of the sentence, as heard and as cleaned.
std::vector<std::string> sentenceWords() {
  return {"открыл", "докер", "Docker", "запустил", "гитею"};
}

TEST_F(BackendRoadTest, HoldToTalkPutsTheCleanedSentenceIntoTheFieldAndKeepsNoWordOfItInTheLogs) {
  ChildProcess owner({TOVIK_CLIPBOARD_TOOL, "own", "text/plain", "буфер пользователя"});
  ASSERT_TRUE(owner.waitFor("READY\n"));
  TextFieldsApp window("line", "Tovik text fields", {"--line-text", "до "});
  ASSERT_TRUE(window.waitReady());
  startBackend();

  holdToTalk();
  ASSERT_TRUE(waitFor([&] { return window.fields().line == "до " + kCleaned; })) << window.fields().line;
  ASSERT_TRUE(waitFor([&] { return idle() && backend->inserter().pendingRestore().isDone(); }));
  EXPECT_EQ(clipboardText(), "буфер пользователя");

  const auto& records = backend->historyStore().records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].rawText, kRaw);
  EXPECT_EQ(records[0].cleanedText, kCleaned);
  EXPECT_TRUE(records[0].inserted);
  EXPECT_EQ(records[0].detectedLanguage, "ru");
  EXPECT_TRUE(std::filesystem::exists(backend->historyStore().fileURL()));
  ASSERT_EQ(model->history.get().size(), 1u);
  EXPECT_EQ(model->history.get()[0].text, kCleaned);
  ASSERT_TRUE(backend->lastResult());
  EXPECT_EQ(backend->lastResult()->text, kCleaned);

  const auto& days = insights().store().days();
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].dictations, 1);
  EXPECT_EQ(days[0].words, 6);
  EXPECT_EQ(days[0].hold, 1);
  EXPECT_EQ(days[0].handsFree, 0);
  EXPECT_TRUE(notices().empty()) << notices().front();

  EXPECT_EQ(logLinesWith("Dictation #1 end: "), 1u) << logText();
  EXPECT_EQ(logLinesWith(" end: "), 1u) << logText();
  std::vector<std::filesystem::path> files{logFolder() / TovikLog::fileName, logFolder() / "tovik.1.log"};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(insights().store().directory())) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  for (const auto& file : files) {
    const std::string text = readAll(file);
    for (const auto& word : sentenceWords()) {
      EXPECT_EQ(text.find(word), std::string::npos) << word << " in " << file;
    }
  }
}

}  // namespace
}  // namespace tovik::e2e
