// Dictations typed into applications nobody here wrote, with Cyrillic on spare keys (the US
// layout only), as the program types when the user's selection cannot be saved whole: two
// dictations in a row, long after the first, into xterm (which cannot show it read its keys)
// and into a GTK editor; ordinary sentences into xterm; more letters than there are spare
// keys; an editor stopped for more than a minute. Engine time is virtual; the applications run
// in real time. An application gets the exact text, or an exact start of it with the typing
// stopped and the rest told: never other letters.
#include "insertion/TypedDictations.h"

#include <signal.h>

namespace tovik::e2e {
namespace {

class TwoTypedDictationsTest : public TypedDictationsTest, public ::testing::WithParamInterface<std::string> {};

// The first dictation's spare keys once went back a fixed time after its last press, under the
// second dictation's typing (whose keymap read took them for the letters' own keys): letters
// lost or others in their place, and the insertion told as a success. The second starts just
// before that moment, which falls in the middle of its typing.
TEST_P(TwoTypedDictationsTest, TheSecondArrivesExactlyAtTheMomentTheFirstOnesKeysOnceWentBack) {
  auto xterm = startRealApp("xterm", pumping());
  ASSERT_TRUE(xterm) << "xterm did not start or take keys";
  // Pauses of 0.02 s between pieces: the second typing spans about 0.1 s of engine time.
  auto inserter = makeInserter(typing(0.02), clock);
  auto first = insert(*inserter, kFirst);
  ASSERT_TRUE(finish(first));
  const double firstEnded = clock.continuous();
  std::string last;
  EXPECT_TRUE(xterm->waitForText(expectedOf(*inserter, kFirst), pumping(), std::chrono::seconds(20), &last))
      << "xterm received: " << last;

  std::unique_ptr<RealApp> other;
  RealApp* target = xterm.get();
  if (GetParam() != "xterm") {
    other = startRealApp(GetParam(), pumping());
    ASSERT_TRUE(other) << GetParam() << " did not start or take keys";
    target = other.get();
  }
  target->clear(pumping());
  clock.advance(firstEnded + kOldRestore - 0.04 - clock.continuous());
  const auto mappedBefore = keymap();
  error = nullptr;
  auto second = insert(*inserter, kSecond);
  // Engine time stands still until the typing maps its first spare keys: reading the target
  // takes real time.
  ASSERT_TRUE(waitFor([&] { return keymap() != mappedBefore; }));
  ASSERT_TRUE(finish(second));
  const std::string expected = expectedOf(*inserter, kSecond);
  EXPECT_TRUE(target->waitForText(expected, pumping(), std::chrono::seconds(20), &last))
      << GetParam() << " holds: " << last << (error ? " (stopped: " + insertErrorCase() + ")" : " (told inserted)");
}

INSTANTIATE_TEST_SUITE_P(Apps, TwoTypedDictationsTest, ::testing::Values("xterm", "mousepad"),
                         [](const auto& info) { return info.param; });

// xterm pastes the primary selection; a selection that cannot be saved whole (a 20 MiB image)
// is never replaced, and the sentence is typed. Ordinary sentences need more distinct letters
// than a window keeps before it shows it read them, and xterm cannot show it: it gets every
// spare key, two letters a key.
class XtermSentenceTest : public TypedDictationsTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(XtermSentenceTest, IsTypedWholeAndBothSelectionsStay) {
  const std::string& sentence = GetParam() == 19 ? kSentence : GetParam() == 20 ? kMeeting : kSwallow;
  ASSERT_EQ(distinctOffLayout(sentence).size(), GetParam());
  ChildProcess image({TOVIK_CLIPBOARD_TOOL, "primary-own-image", "2600", "2600"});
  ASSERT_TRUE(image.waitFor("READY\n", pumping()));
  ChildProcess text({TOVIK_CLIPBOARD_TOOL, "own", "text/plain", "скопировано до диктовки"});
  ASSERT_TRUE(text.waitFor("READY\n", pumping()));
  auto xterm = startRealApp("xterm", pumping());
  ASSERT_TRUE(xterm) << "xterm did not start or take keys";
  const Window primaryOwner = selectionOwner("PRIMARY");
  const Window clipboardOwner = selectionOwner("CLIPBOARD");
  ASSERT_NE(primaryOwner, None);

  auto inserter = makeInserter({}, clock);
  auto handle = insert(*inserter, sentence);
  ASSERT_TRUE(finish(handle, std::chrono::seconds(180)));
  EXPECT_FALSE(error) << insertErrorCase() << ", the rest: " << inserter->unsentRest().value_or("");
  EXPECT_EQ(inserter->insertionNote().rfind("typed (the clipboard could not be saved", 0), 0u)
      << inserter->insertionNote();
  std::string last;
  EXPECT_TRUE(xterm->waitForText(sentence, pumping(), std::chrono::seconds(20), &last)) << "xterm received: " << last;
  EXPECT_EQ(selectionOwner("PRIMARY"), primaryOwner) << "the image is still the primary selection";
  EXPECT_EQ(selectionOwner("CLIPBOARD"), clipboardOwner);
  EXPECT_EQ(readClipboardElsewhere({"text/plain"})["data"].toObject()["text/plain"].toString().toStdString(),
            "скопировано до диктовки");
}

INSTANTIATE_TEST_SUITE_P(DistinctLetters, XtermSentenceTest, ::testing::Values(19, 20, 34),
                         [](const auto& info) { return std::to_string(info.param); });

// Every letter of the alphabet in both cases: xterm gets the start that the free spare keys
// carry, two letters a key, and the typing stops there with the rest told (not as a target that
// stopped responding: xterm answers).
TEST_F(TypedDictationsTest, XtermGetsAsManyLettersAsThereAreFreeKeysAndTheRestIsTold) {
  const std::size_t free = freeKeycodes();
  auto xterm = startRealApp("xterm", pumping());
  ASSERT_TRUE(xterm) << "xterm did not start or take keys";
  auto inserter = makeInserter(typing(), clock);
  auto handle = insert(*inserter, kAlphabet);
  ASSERT_TRUE(finish(handle));
  ASSERT_EQ(insertErrorCase(), "typingCannotContinue");
  const std::string expected = expectedOf(*inserter, kAlphabet);
  EXPECT_EQ(distinctOffLayout(expected).size(), 2 * free) << "typed: " << expected;
  std::string last;
  EXPECT_TRUE(xterm->waitForText(expected, pumping(), std::chrono::seconds(20), &last)) << "xterm received: " << last;
}

// The editor stops at the typing's first change of the keymap and resumes more than a minute
// of engine time later, long after the typing stopped for want of its answer: the spare keys
// still carry the letters it was sent, and they go back only once it has read them.
TEST_F(TypedDictationsTest, AnEditorStoppedForMoreThanAMinuteGetsAnExactStart) {
  auto editor = startRealApp("mousepad", pumping());
  ASSERT_TRUE(editor) << "mousepad did not start or take keys";
  const auto before = keymap();
  auto inserter = makeInserter(typing(), clock);
  auto handle = insert(*inserter, kPangram);
  ASSERT_TRUE(waitFor([&] { return keymap() != before; })) << "the typing maps its first spare keys";
  ::kill(editor->windowPid(), SIGSTOP);
  const double stoppedAt = clock.continuous();
  const bool finished = finish(handle);
  const bool aMinute = waitFor([&] {
    clock.advance(0.05);
    return clock.continuous() > stoppedAt + 70;
  }, std::chrono::seconds(120));
  ::kill(editor->windowPid(), SIGCONT);
  ASSERT_TRUE(finished && aMinute);
  ASSERT_EQ(insertErrorCase(), "targetNotResponding");
  const std::string expected = expectedOf(*inserter, kPangram);
  ASSERT_FALSE(expected.empty());
  std::string last;
  EXPECT_TRUE(editor->waitForText(expected, pumping(), std::chrono::seconds(30), &last)) << "mousepad holds: " << last;
  EXPECT_TRUE(waitFor([&] { return keymap() == before; }, std::chrono::seconds(30)))
      << "the spare keys go back once the editor has read them";
}

}  // namespace
}  // namespace tovik::e2e
