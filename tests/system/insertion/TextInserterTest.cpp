// The inserter against a fake pasteboard and poster in virtual time.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/TaskScope.h"
#include "core/async/VirtualClock.h"
#include "system/insertion/TextInserter.h"
#include "system/insertion/InsertionTarget.h"
#include "tests/system/insertion/FakePasteboard.h"

namespace tovik {
namespace {

using testing::FakePasteboard;
using testing::textItem;
using Item = Pasteboard::Item;
using Options = TextInserter::Options;

// What the posters did and how they should behave. It lives outside them because the inserter
// makes its own poster through a factory, so a test can't hold on to one.
struct PosterLog {
  int made = 0;
  std::vector<double> pastes;  // continuous time of each shortcut
  std::vector<PasteShortcut> shortcuts;
  std::vector<std::pair<std::string, double>> typed;
  std::vector<std::string> pasteboardAtPaste;
  std::function<void()> onPaste;  // what the target does at once (fetch the text)
  bool failPaste = false;
  std::optional<std::size_t> typingStopsAt;  // a byte of the text: typing stops there
  // Why it stops, with the text never typed.
  std::function<KeyEventPostingError(std::string)> stop = KeyEventPostingError::targetNotResponding;
};

// Records shortcuts and typing in the shared log instead of sending key events. It sees the board
// it was made with, so it can note what a target would find there at the moment of the paste.
class FakePoster final : public KeyEventPosting {
 public:
  FakePoster(PosterLog& log, Clock& clock, FakePasteboard& board) : log_(log), clock_(clock), board_(board) {
    ++log_.made;
  }
  void postPasteShortcut(PasteShortcut shortcut) override {
    // Thrown before anything is recorded, so a failed shortcut leaves the list of pastes empty.
    if (log_.failPaste) throw KeyEventPostingError::eventCreationFailed();
    log_.pastes.push_back(clock_.continuous());
    log_.shortcuts.push_back(shortcut);
    // Taken before onPaste runs, since that callback may set off changes to the board. It looks at
    // the first entry of the first item, which is where the plain text of a dictated item stands.
    log_.pasteboardAtPaste.push_back(board_.items.empty() ? "" : board_.items[0].entries[0].second.str());
    if (log_.onPaste) log_.onPaste();
  }
  Task<void> typeText(std::string text, double chunkDelay) override {
    // The stop is a byte offset and has to fall inside the text; at or past its end, everything is
    // typed. The part before it is logged as typed and the part after it travels in the error.
    if (log_.typingStopsAt && *log_.typingStopsAt < text.size()) {
      log_.typed.emplace_back(text.substr(0, *log_.typingStopsAt), chunkDelay);
      throw log_.stop(text.substr(*log_.typingStopsAt));
    }
    log_.typed.emplace_back(std::move(text), chunkDelay);
    co_return;
  }

 private:
  PosterLog& log_;
  Clock& clock_;
  FakePasteboard& board_;
};

// The target as the desktop reports it, with the number of reads.
class FakeTarget final : public InsertionTargetReading {
 public:
  InsertionTarget now;
  int reads = 0;
  Task<InsertionTarget> read() override {
    ++reads;
    co_return now;
  }
};

// Puts an inserter on virtual time with fakes around it. The tests change the fields between steps
// and the collaborators read them when called, so a change to canPost, held or target.now takes
// effect without a new inserter.
class TextInserterTest : public ::testing::Test {
 protected:
  // Unless a test says otherwise, the target takes the paste at once.
  TextInserterTest() {
    // The target is looked up at each paste, so the fetch lands on the board that target pastes
    // from.
    log.onPaste = [this] { pasted().fetch(); };
  }

  // Builds a new inserter in place of the previous one, so a reference returned earlier is no
  // longer valid after another call.
  TextInserter& inserter(Options options = {}) {
    inserter_.emplace(options, TextInserter::Collaborators{
                                   &clock, &executor, &board,
                                   [this]() -> std::unique_ptr<KeyEventPosting> {
                                     if (posterFails) throw KeyEventPostingError::eventSourceUnavailable();
                                     // The board is chosen when the inserter asks for a poster, so
                                     // target.now must be set before the insertion starts.
                                     return std::make_unique<FakePoster>(log, clock, pasted());
                                   },
                                   [this] { return canPost; }, [this] { return held; }, &target, &primary,
                                   [this](std::string line) { logged.push_back(std::move(line)); }});
    return *inserter_;
  }
  // The pasteboard the current target pastes from.
  FakePasteboard& pasted() { return target.now.paste == PasteShortcut::shiftInsert ? primary : board; }

  // Runs one insertion as a task and keeps its outcome. It is static and takes pointers, so the
  // coroutine frame holds all it needs. The error is stored before done is set, so whoever sees
  // done can rely on the error.
  static Task<void> run(TextInserter* inserter, std::string text, std::exception_ptr* error, bool* done) {
    try {
      co_await inserter->insert(std::move(text));
    } catch (...) {
      *error = std::current_exception();
    }
    *done = true;
  }

  // Starts an insertion; runs what is ready now. Returns whether it has returned.
  bool start(std::string text) {
    // Cleared for each run, so an earlier insertion's outcome can't pass for this one's.
    done = false;
    error = nullptr;
    scope.spawn(run(&*inserter_, std::move(text), &error, &done));
    // Runs what is ready at the current virtual time without moving the clock. An insertion that
    // waits for a fetch or a released key therefore leaves done false, and the test goes on by
    // advancing the clock.
    executor.runUntilIdle();
    return done;
  }

  // Asks the inserter what refuses the text after a lost focus; true once it has answered.
  static Task<void> lookAtFocus(TextInserter* inserter, std::exception_ptr* refusal, bool* done) {
    *refusal = co_await inserter->refusalOfFocused();
    *done = true;
  }
  bool askRefusal(std::exception_ptr* refusal) {
    bool answered = false;
    scope.spawn(lookAtFocus(&*inserter_, refusal, &answered));
    // No time passes here either, so an answer within this call means the look at the focus needed
    // no waiting.
    executor.runUntilIdle();
    return answered;
  }

  // The case of the stored error if it is an E. No error and an error of another type both give
  // nothing, so tests that expect success check the error itself as well.
  template <class E>
  std::optional<typename E::Case> errorCase() {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const E& e) {
      return e.errorCase();
    } catch (...) {
    }
    return std::nullopt;
  }

  double since(double t) const { return t - t0; }

  // Members are destroyed in reverse order. The inserter stands after the clock, boards and log it
  // points to, and the scope after the inserter, so the scope goes first, while what its tasks
  // point to is still there.
  ManualExecutor executor;
  VirtualClock clock{executor};
  // The start that since() measures from; tests with several insertions set it again.
  double t0 = clock.continuous();
  FakePasteboard board{&clock};
  FakePasteboard primary{&clock};
  FakeTarget target;
  PosterLog log;
  bool canPost = true;
  bool posterFails = false;
  KeyModifiers held;
  std::optional<TextInserter> inserter_;
  TaskScope scope{executor};
  bool done = false;
  std::exception_ptr error;
  std::vector<std::string> logged;
};

// The item as a marked restore writes it: the marker comes after the user's own entries, and the
// order matters because items are compared whole.
Item withTransient(Item item) {
  item.entries.emplace_back(PasteboardSnapshot::transientType, "");
  return item;
}

// Walks one insertion per case through five seconds of virtual time and checks when it returned,
// what was written and what is on the board at the end. Contents are put back only after the
// target has fetched the text and the settle delay has passed, and not at all once the user has
// copied something else.
TEST_F(TextInserterTest, RestoresTheUsersContentsOnlyWhenTheyAreStillOursToRestore) {
  const Item previous{{{"text/html", "<b>prev</b>"}, {"text/plain", "prev"}}};
  const Item userCopy = textItem("copied later");
  const Item concealed{{{"text/plain", "pw"}, {PasteboardSnapshot::concealedType, ""}}};
  const Item hinted{{{"text/plain", "pw"}, {"x-kde-passwordManagerHint", "secret"}}};
  struct Case {
    const char* name;
    std::vector<Item> before;
    Options options;
    std::optional<double> fetchAt = 0.0;  // when the target fetches the text; nothing: never
    std::optional<double> userCopyAt = std::nullopt;
    std::optional<double> secondPasteAt = std::nullopt;
    std::optional<double> restoredAt;  // the moment of the last write; nothing: no write after the paste(s)
    std::vector<Item> after;
    std::optional<double> returnedAt = 0.0;  // when insert returned; nothing: it failed
  };
  Options off;
  off.restoreClipboard = false;
  Options settleZero;
  settleZero.pasteSettleDelay = 0;
  // The text with the markers that ask clipboard managers not to keep it. Where no restore
  // happens, this is exactly what stays.
  const std::vector<Item> dictated{
      Item{{{PasteboardSnapshot::plainTextType, "текст"},
            {PasteboardSnapshot::transientType, ""},
            {PasteboardSnapshot::concealedType, ""},
            {"x-kde-passwordManagerHint", "secret"}}}};
  // With the default settle delay of 0.6 s, a second paste at 0.3 s moves the restore to 0.3 + 0.6
  // = 0.9 s. It must bring back the user's contents, not the first dictated text that the second
  // paste found on the board. A fetch at 1.5 s comes after the delay has run out, so the restore
  // follows at once, at 1.5 s.
  const std::vector<Case> cases{
      {"restored after the settle delay, marked transient", {previous}, {}, 0.0, {}, {}, 0.6, {withTransient(previous)}},
      {"a user copy at 0.3 s survives", {previous}, {}, 0.0, 0.3, {}, std::nullopt, {userCopy}},
      {"concealed previous contents are cleared", {concealed}, {}, 0.0, {}, {}, 0.6, {}},
      {"hinted previous contents are cleared", {hinted}, {}, 0.0, {}, {}, 0.6, {}},
      {"restore off: the text stays", {previous}, off, 0.0, {}, {}, std::nullopt, dictated},
      {"empty stays empty", {}, {}, 0.0, {}, {}, 0.6, {}},
      {"settle 0 restores once the target has fetched", {previous}, settleZero, 0.0, {}, {}, 0.0,
       {withTransient(previous)}},
      {"two pastes within 0.6 s bring the original back", {previous}, {}, 0.0, {}, 0.3, 0.9,
       {withTransient(previous)}},
      {"a fetch at 1.5 s restores then, and the insertion returns then", {previous}, {}, 1.5, {}, {}, 1.5,
       {withTransient(previous)}, 1.5},
      {"nobody fetches: the text stays for the user and the insertion fails", {previous}, {}, std::nullopt, {}, {},
       std::nullopt, dictated, std::nullopt},
      {"a user copy while nobody fetched: theirs stays, the paste is out of our hands", {previous}, {}, std::nullopt,
       0.3, {}, std::nullopt, {userCopy}, 0.3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigned in place, so the address the inserter uses stays the same while the count and the
    // write log start afresh.
    board = FakePasteboard(&clock);
    board.userWrites(c.before);
    log = PosterLog{};
    // The fresh log has no paste handler, so unless the case fetches at once nobody takes the text
    // until the loop below does it.
    if (c.fetchAt == 0.0) log.onPaste = [this] { board.fetch(); };
    // Virtual time runs on from case to case, so each one measures from its own start.
    t0 = clock.continuous();
    inserter(c.options);
    const std::size_t writesBefore = board.writes.size();
    start("текст");
    ASSERT_EQ(log.pastes.size(), 1u);
    EXPECT_EQ(log.pasteboardAtPaste[0], "текст") << "the text is on the pasteboard when the shortcut goes";
    std::optional<double> returnedAt;
    if (done) returnedAt = 0.0;

    // Walk virtual time in 10 ms steps to 5 s, doing what the case does on the way.
    for (int step = 1; step <= 500; ++step) {
      clock.advance(0.01);
      const double now = clock.continuous() - t0;
      if (done && !returnedAt) returnedAt = now;
      // Half a step of tolerance makes each moment match one step despite rounding. Moments at 0
      // are left out because they were dealt with during the paste.
      auto due = [&](const std::optional<double>& at) { return at && *at > 0 && std::abs(now - *at) < 0.005; };
      if (due(c.fetchAt)) board.fetch();
      if (due(c.userCopyAt)) board.userWrites({userCopy});
      if (due(c.secondPasteAt)) {
        // The second insertion has to return at once, with the first one's restore still waiting.
        ASSERT_TRUE(start("текст"));
        board.fetch();
      }
    }
    // Five seconds are enough for an insertion whose text nobody fetches to give up as well.
    ASSERT_TRUE(done);
    if (c.returnedAt) {
      EXPECT_FALSE(error);
      ASSERT_TRUE(returnedAt);
      // The tolerance is two of the 10 ms steps and a little for rounding.
      EXPECT_NEAR(*returnedAt, *c.returnedAt, 0.021);
    } else {
      EXPECT_EQ(errorCase<TextInserter::InsertError>(), TextInserter::InsertError::Case::pasteNotTaken);
    }
    // Each paste writes the text once, so two pastes and their single restore make three writes.
    // The user's own copies are not in the log.
    const std::size_t pastes = c.secondPasteAt ? 2 : 1;
    ASSERT_EQ(log.pastes.size(), pastes);
    EXPECT_EQ(board.items, c.after);
    const auto& last = board.writes.back();
    if (c.restoredAt) {
      ASSERT_EQ(board.writes.size(), writesBefore + pastes + 1) << "one restore was written";
      EXPECT_NEAR(since(last.at), *c.restoredAt, 0.021);
      // Being late by a step is allowed, being early is not: the target might then paste the old
      // contents instead of the text.
      EXPECT_GE(since(last.at), *c.restoredAt - 1e-9) << "never before the target could have fetched";
    } else {
      EXPECT_EQ(board.writes.size(), writesBefore + pastes) << "nothing written after the paste";
    }
    // Checked in each case, also where nothing was put back, so no restore is left waiting for the
    // next one.
    EXPECT_TRUE(inserter_->pendingRestore().isDone());
  }
}

// Leaving the program must not lose the user's contents to a settle delay that is still running.
// The restore is done at once, under the same conditions as the delayed one, and must not happen a
// second time.
TEST_F(TextInserterTest, AQuitPutsBackWhatARestoreStillWaitsToPutBack) {
  const Item previous{{{"text/html", "<b>prev</b>"}, {"text/plain", "prev"}}};
  const Item concealed{{{"text/plain", "pw"}, {PasteboardSnapshot::concealedType, ""}}};
  const Item userCopy = textItem("copied later");
  struct Case {
    const char* name;
    Item before;
    bool userCopiesFirst;
    double quitAt;  // seconds after the paste
    std::vector<Item> after;
    bool writtenAtQuit;
  };
  // A quit at 0.1 s falls within the settle delay of 0.6 s, so the restore is still due. At 1.0 s
  // it has already run, and the call must write nothing.
  const std::vector<Case> cases{
      {"the user's contents come back at once", previous, false, 0.1, {withTransient(previous)}, true},
      {"concealed contents are cleared rather than left beside the text", concealed, false, 0.1, {}, true},
      {"a copy made since stays", previous, true, 0.1, {userCopy}, false},
      {"a restore already done is not done again", previous, false, 1.0, {withTransient(previous)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board = FakePasteboard(&clock);
    board.userWrites({c.before});
    log = PosterLog{};
    log.onPaste = [this] { board.fetch(); };
    inserter();
    ASSERT_TRUE(start("текст"));
    // The copy raises the change count, which shows that the board no longer holds the dictated
    // text.
    if (c.userCopiesFirst) board.userWrites({userCopy});
    clock.advance(c.quitAt);
    // Counted after the clock has moved, so a restore that ran on time is not taken for one made
    // by the quit.
    const std::size_t writesBefore = board.writes.size();
    inserter_->restorePendingNow();
    EXPECT_EQ(board.items, c.after);
    EXPECT_EQ(board.writes.size(), writesBefore + (c.writtenAtQuit ? 1 : 0));
    // Goes well past the moment the delayed restore was due.
    clock.advance(5);  // the waiting task wakes and writes nothing more
    EXPECT_EQ(board.items, c.after);
    EXPECT_EQ(board.writes.size(), writesBefore + (c.writtenAtQuit ? 1 : 0));
    EXPECT_TRUE(inserter_->pendingRestore().isDone());
  }
}

// Pasting overwrites the clipboard, so it is allowed only if the contents can be brought back.
// When the snapshot fails, the text is typed instead, and the note says why.
TEST_F(TextInserterTest, ContentsThatCannotBeSavedWholeStayAndTheTextIsTypedAndSaidToBe) {
  struct Case {
    const char* name;
    std::function<void(FakePasteboard&)> before;
    const char* note;
  };
  const std::vector<Case> cases{
      {"over 16 MiB", [](FakePasteboard& b) {
         // One byte over the default limit of 16777216.
         b.userWrites({textItem(std::string(PasteboardSnapshot::defaultMaxBytes + 1, 'h'))});
       }, "typed (the clipboard could not be saved: over 16777216 bytes)"},
      {"an owner that does not answer", [](FakePasteboard& b) {
         b.userWrites({textItem("mine")});
         b.stallOnData = true;
       }, "typed (the clipboard could not be saved: a read stalled)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board = FakePasteboard(&clock);
    c.before(board);
    // Read after the setup, whose own write raises the count too.
    const auto count = board.changeCount();
    log = PosterLog{};
    inserter();
    ASSERT_TRUE(start("текст\nдальше"));
    EXPECT_FALSE(error);
    EXPECT_TRUE(log.pastes.empty());
    ASSERT_EQ(log.typed.size(), 1u);
    EXPECT_EQ(log.typed[0].first, "текст\nдальше");
    EXPECT_EQ(board.changeCount(), count) << "the user's clipboard is never touched";
    EXPECT_TRUE(board.writes.empty());
    EXPECT_EQ(inserter_->insertionNote(), c.note);
  }

  // A paste notes nothing; typing by choice is noted as typed.
  board = FakePasteboard(&clock);
  // The counterpart: contents that can be saved are pasted over, and the note stays empty.
  board.userWrites({textItem("mine")});
  log = PosterLog{};
  log.onPaste = [this] { board.fetch(); };
  inserter();
  ASSERT_TRUE(start("текст"));
  EXPECT_EQ(log.pastes.size(), 1u);
  EXPECT_EQ(inserter_->insertionNote(), "");
  Options typing;
  typing.mode = TextInserter::Mode::type;
  // Typing chosen in the options gives the bare note, without a reason, unlike typing as a way
  // out.
  inserter(typing);
  ASSERT_TRUE(start("текст"));
  EXPECT_EQ(inserter_->insertionNote(), "typed");
}

// Image conversions that could not be saved (a stalled read, the limit) are not restored: the
// log names them. A restore of everything logs nothing.
TEST_F(TextInserterTest, ARestoreThatLacksConversionsNamesThemInTheLog) {
  const Item screenshot{{{"image/png", "PNG"}, {"image/jpeg", "JPG"}, {"image/tiff", "TIFF"}, {"image/x-icon", "ICO"},
                         {"image/x-bmp", "BMP"}}};
  struct Case {
    const char* name;
    std::set<std::string> stalling;
    std::int64_t limit;
    std::vector<std::string> lines;
  };
  // With a limit of 9 bytes, PNG and JPG take 3 + 3 = 6 and TIFF would make 10. It is left out,
  // and so are the icon and BMP after it, although 3 more bytes would have fitted. That gives the
  // same list as the stalled read, with another reason.
  const std::vector<Case> cases{
      {"a stalled read", {"image/tiff"}, PasteboardSnapshot::defaultMaxBytes,
       {"Clipboard: restored without image/tiff, image/x-icon, image/x-bmp (a read stalled)"}},
      {"the limit", {}, 9, {"Clipboard: restored without image/tiff, image/x-icon, image/x-bmp (over 9 bytes)"}},
      {"all saved", {}, PasteboardSnapshot::defaultMaxBytes, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board = FakePasteboard(&clock);
    board.userWrites({screenshot});
    board.stallingTypes = c.stalling;
    logged.clear();
    Options options;
    options.maxSnapshotBytes = c.limit;
    inserter(options);
    ASSERT_TRUE(start("текст"));
    EXPECT_TRUE(logged.empty()) << "nothing is lost before the restore";
    // The owner answers again before the restore, yet the log must still name what the capture
    // could not save.
    board.stallingTypes.clear();
    // Passes the settle delay of 0.6 s, so the restore has run.
    clock.advance(1);
    ASSERT_TRUE(inserter_->pendingRestore().isDone());
    EXPECT_EQ(logged, c.lines);
  }
}

// Sends the same text with three line breaks' worth of risk to each kind of target, pasting and
// typing. The target decides whether it is refused, which shortcut and which selection are used,
// and whether breaks become spaces.
TEST_F(TextInserterTest, TheTargetDecidesWhetherAndHowTheTextGoes) {
  struct Case {
    const char* name;
    InsertionTarget target;
    TextInserter::Mode mode;
    std::optional<TextInserter::InsertError::Case> refused;
    std::optional<PasteShortcut> shortcut;  // pasted with; nothing: typed or refused
    const char* typed;
  };
  using Kind = TextInserter::InsertError::Case;
  const auto paste = TextInserter::Mode::paste;
  const auto type = TextInserter::Mode::type;
  // For a terminal the LF and the CR LF each become one space, giving "ls -l rm x". A field gets
  // the text unchanged, breaks included.
  const std::vector<Case> cases{
      {"nothing in front", InsertionTarget::nothing(), paste, Kind::noTarget, {}, ""},
      {"nothing in front, typing", InsertionTarget::nothing(), type, Kind::noTarget, {}, ""},
      {"a password field", InsertionTarget::passwordField(), paste, Kind::passwordField, {}, ""},
      {"a password field, typing", InsertionTarget::passwordField(), type, Kind::passwordField, {}, ""},
      {"a field", InsertionTarget::field(), paste, {}, PasteShortcut::controlV, ""},
      {"a terminal: no line break runs the line", InsertionTarget::terminal(PasteShortcut::controlShiftV), paste, {},
       PasteShortcut::controlShiftV, ""},
      {"xterm: no line break either", InsertionTarget::terminal(PasteShortcut::shiftInsert), paste, {},
       PasteShortcut::shiftInsert, ""},
      {"a field, typing", InsertionTarget::field(), type, {}, {}, "ls -l\nrm\r\nx"},
      {"a terminal, typing: no line break runs the line", InsertionTarget::terminal(PasteShortcut::controlShiftV), type,
       {}, {}, "ls -l rm x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board = FakePasteboard(&clock);
    board.userWrites({textItem("clipboard")});
    primary = FakePasteboard(&clock);
    // Both selections hold something of the user's, so the test can tell that one was restored and
    // the other not touched.
    primary.userWrites({textItem("selected")});
    log = PosterLog{};
    // The new log lost the handler set by the fixture; without this one, the paste would wait for
    // a fetch and start would not return.
    log.onPaste = [this] { pasted().fetch(); };
    target.now = c.target;
    Options options;
    options.mode = c.mode;
    inserter(options);
    ASSERT_TRUE(start("ls -l\nrm\r\nx"));
    if (c.refused) {
      EXPECT_EQ(errorCase<TextInserter::InsertError>(), c.refused);
      // The target is checked before the poster is made, so a refusal can't have sent any key.
      EXPECT_EQ(log.made, 0) << "refused before a poster was made";
    } else {
      EXPECT_FALSE(error);
    }
    if (c.shortcut) {
      EXPECT_EQ(log.shortcuts, std::vector<PasteShortcut>{*c.shortcut});
      const bool terminal = c.target.kind == InsertionTarget::Kind::terminal;
      EXPECT_EQ(log.pasteboardAtPaste.at(0), terminal ? "ls -l rm x" : "ls -l\nrm\r\nx")
          << "a pasted line break would run the line in a terminal without bracketed paste";
      // Shift+Insert pastes from the primary selection and the other shortcuts from the clipboard,
      // so the one not pasted from must show no write.
      FakePasteboard& other = c.shortcut == PasteShortcut::shiftInsert ? board : primary;
      EXPECT_TRUE(other.writes.empty()) << "the other selection is left alone";
      clock.advance(1);
      // Just the text is compared, since the restored item also carries the transient marker.
      EXPECT_EQ(pasted().items.at(0).entries.at(0).second.str(),
                c.shortcut == PasteShortcut::shiftInsert ? "selected" : "clipboard")
          << "and the one pasted from comes back";
    } else {
      EXPECT_TRUE(log.pastes.empty());
      EXPECT_TRUE(board.writes.empty());
      EXPECT_TRUE(primary.writes.empty());
    }
    // An empty string in the table stands for nothing typed.
    if (*c.typed) {
      ASSERT_EQ(log.typed.size(), 1u);
      EXPECT_EQ(log.typed[0].first, c.typed);
    } else {
      EXPECT_TRUE(log.typed.empty());
    }
  }
}

// After a failure, the text goes where the target's own paste finds it; a password field
// gets it nowhere, and an insertion that failed before it read the target leaves it to Ctrl+V.
TEST_F(TextInserterTest, AFailureNamesWhereTheTargetPastesByHand) {
  struct Case {
    const char* name;
    InsertionTarget target;
    bool failsBeforeTheRead;
    InsertionFallback expected;
  };
  // The order matters: the case that fails before the read follows the password field and keeps
  // the same target. An answer left over from the previous insertion would be nowhere, so
  // clipboard shows that each insertion starts afresh.
  const Case cases[] = {
      {"a field", InsertionTarget::field(), false, InsertionFallback::clipboard},
      {"nothing in front", InsertionTarget::nothing(), false, InsertionFallback::clipboard},
      {"a password field", InsertionTarget::passwordField(), false, InsertionFallback::nowhere},
      {"then a failure before the read: not the last target's", InsertionTarget::passwordField(), true,
       InsertionFallback::clipboard},
      {"a terminal", InsertionTarget::terminal(PasteShortcut::controlShiftV), false,
       InsertionFallback::terminalClipboard},
      {"xterm", InsertionTarget::terminal(PasteShortcut::shiftInsert), false, InsertionFallback::primarySelection},
  };
  // Makes the shortcut fail for the targets that accept the text; the other two are refused before
  // it comes to that.
  log.failPaste = true;
  // One inserter serves all cases, so that a stale fallback would show.
  inserter();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    target.now = c.target;
    // Without permission to post, the insertion ends before it looks at the target.
    canPost = !c.failsBeforeTheRead;
    ASSERT_TRUE(start("text"));
    ASSERT_TRUE(error);
    EXPECT_EQ(inserter_->fallback(), c.expected);
  }
}

// The focus moved on before the insertion: a password field in front now refuses a copy of the
// text (the clipboard would paste it there next); anything else, or no reader, leaves it where
// the paste of what is in front finds it (a terminal's clipboard, xterm's primary selection).
// Nothing is touched either way.
TEST_F(TextInserterTest, AfterALostFocusOnlyAPasswordFieldInFrontRefusesTheText) {
  struct Case {
    const char* name;
    InsertionTarget target;
    bool refused;
    InsertionFallback paste;
  };
  const Case cases[] = {
      {"a password field", InsertionTarget::passwordField(), true, InsertionFallback::nowhere},
      {"a field", InsertionTarget::field(), false, InsertionFallback::clipboard},
      {"nothing in front", InsertionTarget::nothing(), false, InsertionFallback::clipboard},
      {"a terminal", InsertionTarget::terminal(PasteShortcut::controlShiftV), false,
       InsertionFallback::terminalClipboard},
      {"xterm", InsertionTarget::terminal(PasteShortcut::shiftInsert), false, InsertionFallback::primarySelection},
  };
  board.userWrites({textItem("mine")});
  inserter();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    target.now = c.target;
    const int reads = target.reads;
    // The refusal goes into the fixture's error, so errorCase can read it like the error of an
    // insertion.
    ASSERT_TRUE(askRefusal(&error));
    // One new read per question: the focus has moved, so an earlier answer says nothing about the
    // window in front now.
    EXPECT_EQ(target.reads, reads + 1) << "the target as it is now";
    EXPECT_EQ(errorCase<TextInserter::InsertError>(),
              c.refused ? std::optional(TextInserter::InsertError::Case::passwordField) : std::nullopt);
    EXPECT_EQ(inserter_->fallback(), c.paste);
  }
  // Asking makes no poster and writes nothing; it only tells the caller where the text may go.
  EXPECT_EQ(log.made, 0);
  EXPECT_TRUE(board.writes.empty());

  // Just the clock, executor and pasteboard are set, which is enough for the question because
  // nothing gets posted.
  TextInserter::Collaborators withoutReader;
  withoutReader.clock = &clock;
  withoutReader.executor = &executor;
  withoutReader.pasteboard = &board;
  inserter_.emplace(Options{}, withoutReader);
  // Starts from a real error, so that finding none afterwards proves the answer was stored.
  error = std::make_exception_ptr(std::runtime_error("not asked"));
  ASSERT_TRUE(askRefusal(&error));
  EXPECT_FALSE(error) << "no reader: nothing known to refuse";
  EXPECT_EQ(inserter_->fallback(), InsertionFallback::clipboard);
}

// Goes through the checks in their order: the text, the permission to post, then the poster. Each
// failure has to come before the first write, so the user's contents are still there at the end.
TEST_F(TextInserterTest, ErrorsComeBeforeAnythingIsTouched) {
  board.userWrites({textItem("mine")});
  inserter();
  ASSERT_TRUE(start(""));
  EXPECT_EQ(errorCase<TextInserter::InsertError>(), TextInserter::InsertError::Case::emptyText);
  EXPECT_EQ(log.made, 0) << "no poster for empty text";

  canPost = false;
  ASSERT_TRUE(start("text"));
  EXPECT_EQ(errorCase<TextInserter::InsertError>(), TextInserter::InsertError::Case::accessibilityNotGranted);
  canPost = true;

  posterFails = true;
  ASSERT_TRUE(start("text"));
  EXPECT_EQ(errorCase<KeyEventPostingError>(), KeyEventPostingError::Case::eventSourceUnavailable);
  // The poster is made before the pasteboard is written, so a factory that fails costs the user
  // nothing.
  EXPECT_TRUE(board.writes.empty());
  EXPECT_EQ(board.items, std::vector<Item>{textItem("mine")});
}

// The shortcut fails after the text was written. The text then stays so that the user can paste it
// by hand, and a later restore would take it away again.
TEST_F(TextInserterTest, AFailedShortcutLeavesTheTextAndStartsNoRestore) {
  board.userWrites({textItem("mine")});
  log.failPaste = true;
  inserter();
  ASSERT_TRUE(start("text"));
  EXPECT_EQ(errorCase<KeyEventPostingError>(), KeyEventPostingError::Case::eventCreationFailed);
  // Long enough for a restore to show up as a second write if one had been started.
  clock.advance(5);
  ASSERT_EQ(board.writes.size(), 1u);
  EXPECT_EQ(board.items.at(0).entries.at(0).second, "text");
  EXPECT_FALSE(inserter_->pendingRestore());
}

// A modifier the user still holds would combine with the paste shortcut, so the inserter waits for
// its release, but for half a second at most.
TEST_F(TextInserterTest, HeldModifiersDelayThePasteAtMostTheBound) {
  inserter();
  held = KeyModifiers::control;
  EXPECT_FALSE(start("one"));
  clock.advance(0.2);
  EXPECT_TRUE(log.pastes.empty()) << "nothing pasted while Control is down";
  EXPECT_TRUE(board.writes.empty()) << "nor captured or written";
  held = {};
  // The release is noticed within 20 ms, so the paste goes at about 0.22 s.
  clock.advance(0.02);
  ASSERT_TRUE(done);
  ASSERT_EQ(log.pastes.size(), 1u);
  EXPECT_NEAR(since(log.pastes[0]), 0.22, 0.021);

  // Lets the first insertion's restore finish, so it doesn't mix with the second one.
  clock.advance(5);
  held = KeyModifiers::shift | KeyModifiers::option;
  t0 = clock.continuous();
  EXPECT_FALSE(start("two"));
  // Just short of the bound; the next 20 ms reach 0.51 s and pass it, with both modifiers still
  // down.
  clock.advance(0.49);
  EXPECT_FALSE(done);
  clock.advance(0.02);
  ASSERT_TRUE(done) << "the wait ends at its bound; the poster releases what is still held";
  EXPECT_NEAR(since(log.pastes.at(1)), 0.5, 0.021);
}

TEST_F(TextInserterTest, AppendSpaceAndTypeMode) {
  Options typing;
  typing.mode = TextInserter::Mode::type;
  typing.appendSpace = true;
  typing.typingChunkDelay = 0.004;
  board.userWrites({textItem("mine")});
  const auto count = board.changeCount();
  inserter(typing);
  ASSERT_TRUE(start("ends with space "));
  ASSERT_EQ(log.typed.size(), 1u);
  // The space is added even after text that already ends in one, so two follow the last word. The
  // chunk delay reaches the poster unchanged.
  EXPECT_EQ(log.typed[0], (std::pair<std::string, double>{"ends with space  ", 0.004}));
  EXPECT_EQ(board.changeCount(), count) << "typing leaves the pasteboard alone";
  EXPECT_FALSE(inserter_->pendingRestore());

  Options pasting;
  pasting.appendSpace = true;
  inserter(pasting);
  // Text made of nothing but a line break isn't empty: it is pasted, with the space after it.
  ASSERT_TRUE(start("\n"));
  EXPECT_EQ(log.pasteboardAtPaste.at(0), "\n ");
  pasting.appendSpace = false;
  inserter(pasting);
  ASSERT_TRUE(start("  tail \n"));
  // The log runs on over both inserters, so this is its second paste. Spaces at either end and the
  // break must not be trimmed.
  EXPECT_EQ(log.pasteboardAtPaste.at(1), "  tail \n") << "inserted unchanged";
}

// Typing that stops part-way (the target stopped answering, no key was free for the next
// characters, or the focus left the target) keeps the text never typed, of the text as it was typed (a terminal's without its
// line break), for the caller to leave on the clipboard.
TEST_F(TextInserterTest, TypingStoppedPartWayKeepsTheUnsentRest) {
  struct Case {
    std::function<KeyEventPostingError(std::string)> stop;
    KeyEventPostingError::Case error;
    bool lostTarget;  // the rest then goes where a lost focus puts text
  };
  for (const auto& [stop, expected, lostTarget] : std::vector<Case>{
           {KeyEventPostingError::targetNotResponding, KeyEventPostingError::Case::targetNotResponding, false},
           {KeyEventPostingError::typingCannotContinue, KeyEventPostingError::Case::typingCannotContinue, false},
           {KeyEventPostingError::targetLost, KeyEventPostingError::Case::targetLost, true},
       }) {
    Options options;
    options.mode = TextInserter::Mode::type;
    // The reference holds for this round; the next one builds a new inserter.
    TextInserter& typing = inserter(options);
    // A terminal, so that the rest shows the line break already turned into a space.
    target.now = InsertionTarget::terminal(PasteShortcut::controlShiftV);
    // The offset is in bytes: three Cyrillic letters of two bytes each and a space make 7. Typing
    // stops after the first word, and "два три" is left.
    log.typingStopsAt = std::string("раз ").size();
    log.stop = stop;
    ASSERT_TRUE(start("раз два\nтри"));
    EXPECT_EQ(errorCase<KeyEventPostingError>(), expected);
    EXPECT_EQ(typing.unsentRest(), "два три");
    EXPECT_EQ(typing.lostTarget(), lostTarget);

    // The same inserter then types a text to its end, which must clear both the rest and the lost
    // target of the failed run.
    log.typingStopsAt.reset();
    ASSERT_TRUE(start("четыре"));
    EXPECT_FALSE(error);
    EXPECT_EQ(typing.unsentRest(), std::nullopt) << "the latest insertion's";
    EXPECT_FALSE(typing.lostTarget()) << "the latest insertion's";
  }
}

}  // namespace
}  // namespace tovik
