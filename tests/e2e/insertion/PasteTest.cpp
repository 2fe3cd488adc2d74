// Pasting through the real clipboard and XTest into the Qt test window; another process
// owns the clipboard before and reads it back after.
#include "insertion/InsertionFixture.h"

#include <QJsonArray>

#include <cstdlib>

#include "x11/XTestKeys.h"

namespace tovik::e2e {
namespace {

// Runs whole insertions against a live window and checks both ends: what the window received and
// what another process then reads from the clipboard. A test usually starts a clipboard owner and
// a target window, spawns the insertion through the fixture, and then moves the virtual clock by
// hand, so settle delays and fetch limits end exactly when the test says. Window and clipboard
// traffic still takes real time and is waited for with waitFor, which keeps pumping because this
// process itself serves the pasted text.
const std::string kCustomType = "application/x-tovik-test";

class PasteTest : public InsertionTest {};

TEST_F(PasteTest, PastedTextArrivesExactlyAndTheOtherProgramsClipboardComesBack) {
  ChildProcess owner({TOVIK_CLIPBOARD_TOOL, "own", "text/plain", "до вставки", "text/html", "<b>prev</b>", kCustomType,
                      "custom ✓"});
  // The owner must hold the clipboard before the insertion starts, or there would be nothing to
  // save and bring back.
  ASSERT_TRUE(owner.waitFor("READY\n"));
  TextFieldsApp window("text");
  ASSERT_TRUE(window.waitReady());

  auto inserter = makeInserter({}, clock);
  const std::string text = "Привет, мир! 😀 ñ\nвторая строка\n\nконец";
  insert(*inserter, text);
  ASSERT_FALSE(error);
  ASSERT_TRUE(waitFor([&] { return window.fields().text == text; })) << window.fields().text;
  EXPECT_GT(board.dataRequests(), 0u) << "the window fetched the text from us";

  // Before the settle delay the clipboard holds the dictated text, marked for managers.
  const auto during = readClipboardElsewhere({"text/plain", "x-kde-passwordManagerHint"});
  EXPECT_EQ(during["data"].toObject()["text/plain"].toString().toStdString(), text);
  EXPECT_EQ(during["data"].toObject()["x-kde-passwordManagerHint"].toString(), "secret");
  EXPECT_TRUE(during["formats"].toArray().contains("org.nspasteboard.ConcealedType"));

  // Engine time has stood still until here, so the reads above could not race the restore; this
  // one step covers the whole settle delay.
  clock.advance(TextInserter::Options{}.pasteSettleDelay);
  pump();
  EXPECT_TRUE(inserter->pendingRestore().isDone());
  const auto after = readClipboardElsewhere({"text/plain", "text/html", kCustomType});
  const auto data = after["data"].toObject();
  EXPECT_EQ(data["text/plain"].toString().toStdString(), "до вставки");
  EXPECT_EQ(data["text/html"].toString().toStdString(), "<b>prev</b>");
  EXPECT_EQ(data[QString::fromStdString(kCustomType)].toString().toStdString(), "custom ✓");
  // The restored content is still marked as a passing write for clipboard managers, but no longer
  // as concealed.
  EXPECT_TRUE(after["formats"].toArray().contains("org.nspasteboard.TransientType"));
  EXPECT_FALSE(after["formats"].toArray().contains("org.nspasteboard.ConcealedType"));
}

TEST_F(PasteTest, OtherLayoutsStillPaste) {
  for (const char* layout : {"-layout ru,us", "-layout us -variant dvorak"}) {
    SCOPED_TRACE(layout);
    // With ru first the physical V key gives a Cyrillic letter, and Dvorak has V on another key,
    // so a fixed US keycode for Control+V would miss.
    ASSERT_EQ(std::system((std::string("setxkbmap ") + layout).c_str()), 0);
    TextFieldsApp window("line");
    ASSERT_TRUE(window.waitReady());
    auto inserter = makeInserter({}, clock);
    insert(*inserter, "вставка v ✓");
    ASSERT_FALSE(error);
    EXPECT_TRUE(waitFor([&] { return window.fields().line == "вставка v ✓"; })) << window.fields().line;
    // Nothing else in this loop moves engine time, so the insertion's remaining waits get their
    // three seconds here, before its inserter is destroyed.
    clock.advance(3);
  }
}

TEST_F(PasteTest, HeldModifiersAreReleasedBeforeControlV) {
  TextFieldsApp window("line");
  ASSERT_TRUE(window.waitReady());
  XTestKeys keys;
  ASSERT_TRUE(keys.usable());
  // The test never sends the releases, so both keys stay down when the insertion starts.
  keys.send(xkey::shiftL, true);
  keys.send(xkey::altL, true);
  auto inserter = makeInserter({}, clock);
  const double started = clock.continuous();
  auto handle = insert(*inserter, "held");
  // Each look moves engine time by 0.05, which lets the bounded wait for the modifiers run out.
  ASSERT_TRUE(waitForPasteWrite());
  EXPECT_GE(clock.continuous() - started, TextInserter::kModifierWaitBound) << "the paste waits for the modifiers first";
  // Engine time moves here only after a fetch has been counted, so the wait cannot run into the
  // fetch limit first.
  ASSERT_TRUE(finishPaste(handle));
  ASSERT_FALSE(error);
  EXPECT_TRUE(waitFor([&] { return window.fields().line == "held"; })) << window.fields().line;
}

TEST_F(PasteTest, APasteNobodyTakesFailsAndLeavesTheTextForTheUser) {
  ChildProcess owner({TOVIK_CLIPBOARD_TOOL, "own", "text/plain", "mine"});
  ASSERT_TRUE(owner.waitFor("READY\n"));
  // A focused button takes no paste: nothing fetches the text.
  TextFieldsApp window("button");
  ASSERT_TRUE(window.waitReady());
  auto inserter = makeInserter({}, clock);
  auto handle = insert(*inserter, "unfetched");
  // A step of 0 keeps engine time where it is, so the advances below count from the paste write.
  ASSERT_TRUE(waitForPasteWrite(0));
  clock.advance(1.0);
  EXPECT_FALSE(handle.isDone()) << "the insertion waits for the target to take the text";
  // Only the list of formats: a fetch of the data would count as the target's.
  EXPECT_TRUE(readClipboardElsewhere({})["formats"].toArray().contains("org.nspasteboard.ConcealedType"))
      << "past the settle delay the dictated text is still there";
  // With the 1.0 already passed this adds up to kFetchBound plus one poll interval, so the
  // inserter's last look falls beyond the limit.
  clock.advance(TextInserter::kFetchBound - 1.0 + TextInserter::kFetchPollInterval);
  ASSERT_TRUE(handle.isDone());
  EXPECT_TRUE(inserter->pendingRestore().isDone());
  EXPECT_EQ(insertErrorCase(), "pasteNotTaken");
  EXPECT_EQ(readClipboardElsewhere({"text/plain"})["data"].toObject()["text/plain"].toString(), "unfetched")
      << "the text waits on the clipboard for the user to paste";
  EXPECT_EQ(window.fields().line, "");
}

TEST_F(PasteTest, WithNothingInFrontNothingIsPastedAndTheClipboardStays) {
  ChildProcess owner({TOVIK_CLIPBOARD_TOOL, "own", "text/plain", "mine"});
  ASSERT_TRUE(owner.waitFor("READY\n"));
  auto inserter = makeInserter({}, clock);
  auto handle = insert(*inserter, "nowhere");
  // This wait pumps but never advances the clock, so the refusal has to come without any engine
  // delay.
  ASSERT_TRUE(waitFor([&] { return handle.isDone(); }));
  EXPECT_EQ(insertErrorCase(), "noTarget");
  // Unlike a paste that nobody took, this failure leaves the owner's text in place, not the
  // dictated one.
  EXPECT_EQ(readClipboardElsewhere({"text/plain"})["data"].toObject()["text/plain"].toString(), "mine");
}

TEST_F(PasteTest, AnOwnerThatDoesNotAnswerKeepsTheClipboardAndTheTextIsTypedAndSaidToBe) {
  // A client that takes the clipboard and never serves it: each read waits Qt's timeout.
  Display* silent = XOpenDisplay(nullptr);
  ASSERT_NE(silent, nullptr);
  // Never mapped: the window exists only to own the selection and cannot take the focus from the
  // target.
  const Window window = XCreateSimpleWindow(silent, DefaultRootWindow(silent), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(silent, "CLIPBOARD", False);
  // The server records the owner, but this client never handles events, so requests for the data
  // go unanswered.
  XSetSelectionOwner(silent, clipboard, window, CurrentTime);
  XSync(silent, False);

  TextFieldsApp window2("line");
  ASSERT_TRUE(window2.waitReady());
  // Typing needs real pauses, and the slow read is measured on the real clock.
  QtPasteboard realTimed(Clock::system());
  // The fixture's own board runs on the virtual clock, where a stalled read would seem to take no
  // time.
  auto inserter = makeInserter({}, Clock::system(), realTimed);
  auto handle = insert(*inserter, "без снимка ✓");
  // The stalled reads and the typing both take real time, hence 60 seconds instead of the
  // fixture's 20.
  ASSERT_TRUE(waitFor([&] { return handle.isDone(); }, std::chrono::seconds(60)));
  ASSERT_FALSE(error);
  EXPECT_TRUE(waitFor([&] { return window2.fields().line == "без снимка ✓"; })) << window2.fields().line;
  EXPECT_EQ(XGetSelectionOwner(silent, clipboard), window) << "the clipboard was never taken from its owner";
  EXPECT_EQ(inserter->insertionNote(), "typed (the clipboard could not be saved: a read stalled)")
      << "the dictation's log line says it was typed";
  XCloseDisplay(silent);
}

}  // namespace
}  // namespace tovik::e2e
