// Typing through XTest into the Qt test window, with the engine on the real clock (the
// remap pauses are what the receiving client needs, so they must be real).
#include "insertion/InsertionFixture.h"

#include "core/async/Clock.h"
#include "core/error/Error.h"

namespace tovik::e2e {
namespace {

class TypeTest : public InsertionTest {
 protected:
  TextInserter::Options typing() {
    TextInserter::Options options;
    options.mode = TextInserter::Mode::type;
    return options;
  }
};

TEST_F(TypeTest, TypedTextArrivesExactlyAndTheKeymapIsAsBefore) {
  TextFieldsApp window("text");
  ASSERT_TRUE(window.waitReady());
  const auto before = keymap();
  const auto countBefore = board.changeCount();
  auto inserter = makeInserter(typing(), Clock::system());
  // Layout letters, Shift-level letters, characters the layout lacks (on spare keys; no
  // more distinct ones than there are spares, so that no timing decides the result), an
  // emoji beyond the BMP and line breaks.
  const std::string text = "Hello, World! привет ✓😀\nтри\r\nend";
  const std::string expected = "Hello, World! привет ✓😀\nтри\nend";
  auto handle = insert(*inserter, text);
  ASSERT_TRUE(waitFor([&] { return handle.isDone(); }, std::chrono::seconds(60)));
  ASSERT_FALSE(error);
  EXPECT_TRUE(waitFor([&] { return window.fields().text == expected; })) << window.fields().text;
  EXPECT_EQ(keymap(), before) << "the spare keys are mapped back";
  EXPECT_EQ(board.changeCount(), countBefore) << "typing leaves the clipboard alone";
}

TEST_F(TypeTest, ACancelledTypingStopsAndMapsTheSpareKeysBack) {
  TextFieldsApp window("line");
  ASSERT_TRUE(window.waitReady());
  const auto before = keymap();
  // Long enough to be cancelled while it types: 100 pieces with a pause of 0.1 s after each.
  auto options = typing();
  options.typingChunkDelay = 0.1;
  auto inserter = makeInserter(options, Clock::system());
  std::string text;
  for (int i = 0; i < 400; ++i) text += "日本語✓€";
  auto handle = insert(*inserter, text);
  ASSERT_TRUE(waitFor([&] { return window.fields().line.size() >= 12; }, std::chrono::seconds(60)));
  handle.cancel();
  ASSERT_TRUE(waitFor([&] { return handle.isDone(); }));
  EXPECT_EQ(keymap(), before);
  std::string outcome = "returned";
  try {
    if (error) std::rethrow_exception(error);
  } catch (const CancellationError&) {
    outcome = "cancelled";
  } catch (const std::exception& e) {
    outcome = e.what();
  }
  EXPECT_EQ(outcome, "cancelled");
  // What arrived is a beginning of the text, and nothing arrives after the cancellation.
  std::string typed;
  ASSERT_TRUE(waitFor([&] {
    const auto now = window.fields().line;
    const bool settled = now == typed;
    typed = now;
    return settled;
  }));
  EXPECT_LT(typed.size(), text.size());
  EXPECT_EQ(text.compare(0, typed.size(), typed), 0) << typed;
}

}  // namespace
}  // namespace tovik::e2e
