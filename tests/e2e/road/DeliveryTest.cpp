// Where the text goes when the target changes between the key's release and the delivery.
#include "road/BackendRoadFixture.h"

namespace tovik::e2e {
namespace {

TEST_F(BackendRoadTest, AnotherWindowActivatedBeforeDeliveryGetsNothingAndTheTextWaitsOnTheClipboard) {
  TextFieldsApp window("line");
  ASSERT_TRUE(window.waitReady());
  startBackend();

  RecogniserHold hold(road->recogniserQueue());
  holdToTalk();
  ASSERT_TRUE(waitFor([&] { return state() == DictationState::Kind::transcribing; }));
  TextFieldsApp other("line", "Another window");
  ASSERT_TRUE(other.waitReady());
  ASSERT_TRUE(frontmostIs(other));
  hold.release();

  ASSERT_TRUE(waitFor([&] { return !backend->historyStore().records().empty(); }));
  const DictationRecord record = backend->historyStore().records()[0];
  EXPECT_FALSE(record.inserted);
  EXPECT_EQ(record.cleanedText, kCleaned);
  ASSERT_FALSE(notices().empty());
  EXPECT_EQ(notices().back(), "Текст скопирован — вставьте Ctrl+V");
  EXPECT_EQ(clipboardText(), kCleaned);
  EXPECT_EQ(window.fields().line, "");
  EXPECT_EQ(other.fields().line, "");
  EXPECT_EQ(logLinesWith("targetChanged"), 1u) << logText();
}

TEST_F(BackendRoadTest, ATargetWindowClosedBeforeDeliveryLeavesTheTextOnTheClipboard) {
  auto window = std::make_unique<TextFieldsApp>("line");
  ASSERT_TRUE(window->waitReady());
  startBackend();

  RecogniserHold hold(road->recogniserQueue());
  holdToTalk();
  ASSERT_TRUE(waitFor([&] { return state() == DictationState::Kind::transcribing; }));
  window.reset();
  ASSERT_TRUE(waitFor([&] { return !FrontmostApp::current().has_value(); }));
  hold.release();

  ASSERT_TRUE(waitFor([&] { return !backend->historyStore().records().empty(); }));
  EXPECT_FALSE(backend->historyStore().records()[0].inserted);
  ASSERT_FALSE(notices().empty());
  EXPECT_EQ(notices().back(), "Текст скопирован — вставьте Ctrl+V");
  EXPECT_EQ(clipboardText(), kCleaned);
  ASSERT_TRUE(backend->lastResult());
  EXPECT_EQ(backend->lastResult()->text, kCleaned) << "the text stays for pasting again";
}

}  // namespace
}  // namespace tovik::e2e
