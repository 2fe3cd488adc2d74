// Random stories of a dictated word deleted while the user edits elsewhere in the field, read
// by the detector as the watch reads them and committed as the watch commits: a word beside
// the dictation deleted and brought back is never learned as the fix, however many other places
// were edited; a fix put where the dictated word stood always is.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/text/CorrectionCommitTracker.h"
#include "core/text/CorrectionDetector.h"

namespace tovik {
namespace {

const std::string kDictated = "гитхаб";
const std::string kFix = "GitHub";
// Terms beside the dictated word that would pass for its fix.
const std::vector<std::string> kTerms = {"GitLab", "Gitea"};
const std::vector<std::string> kWords = {"открой", "проверь", "сегодня", "потом", "новый", "код", "проект", "ветку"};

struct Reading {
  std::string field;
  bool checked;  // the dictated word is gone: no reading may give a candidate
};

struct Story {
  std::string baseline;
  std::vector<Reading> readings;
  std::optional<std::string> fix;  // what must be committed, if anything
  std::vector<std::string> told;   // the steps, to print a failing story
};

// The field as the user edits it: its text and the caret, where the dictated word stood.
class Teller {
 public:
  Teller(std::uint32_t seed, bool fixed) : random_(seed), fixed_(fixed) {}

  Story tell() {
    const std::size_t before = 1 + pick(3);
    const std::size_t after = pick(3);
    const std::string term = kTerms[pick(kTerms.size())];
    termLeft_ = after == 0 || coin();
    std::vector<std::string> words;
    for (std::size_t i = 0; i < before; ++i) words.push_back(kWords[pick(kWords.size())]);
    if (termLeft_) words.push_back(term);
    words.push_back(kDictated);
    if (!termLeft_) words.push_back(term);
    for (std::size_t i = 0; i < after; ++i) words.push_back(kWords[pick(kWords.size())]);
    for (const std::string& w : words) text_ += (text_.empty() ? "" : " ") + w;
    hasWordsAfter_ = after > 0;
    wordsBefore_ = before;
    term_ = term;
    story_.baseline = text_;
    story_.told.push_back("baseline «" + text_ + "»");

    // The other edits, each before the deletion, after it, or at the end.
    const std::size_t others = pick(4) == 0 ? 0 : 1 + pick(2);
    std::vector<std::size_t> when;
    for (std::size_t i = 0; i < others; ++i) when.push_back(pick(3));
    const auto othersAt = [&](std::size_t moment) {
      for (std::size_t w : when) {
        if (w == moment) otherEdit();
      }
    };
    othersAt(0);
    if (fixed_ && pick(2) == 0) wordBeside();
    const Deletion deletion = deleteTheWord();
    othersAt(1);
    if (!fixed_ || pick(2) == 0) termBack(deletion);
    othersAt(2);
    if (fixed_) {
      putTheFix();
      story_.fix = kDictated + "->" + kFix;
    }
    return std::move(story_);
  }

 private:
  enum class Deletion { atOnce, backspace, deleteKey };

  std::size_t pick(std::size_t n) { return random_() % n; }
  bool coin() { return pick(2) == 0; }

  void show(bool checked) { story_.readings.push_back({text_, checked}); }

  void insertAt(std::size_t at, const std::string& s) {
    text_.insert(at, s);
    if (at <= caret_ && gone_) caret_ += s.size();
  }
  void eraseAt(std::size_t at, std::size_t count) {
    text_.erase(at, count);
    if (at < caret_ && gone_) caret_ -= std::min(count, caret_ - at);
  }
  // Types `s` at `at` one UTF-8 character at a time, a reading after each; a word typed this way
  // is glued to the word after it until its space.
  void typeAt(std::size_t at, const std::string& s, bool letterByLetter) {
    if (!letterByLetter) {
      insertAt(at, s);
      show(gone_);
      return;
    }
    for (std::size_t i = 0; i < s.size();) {
      const std::size_t length = (static_cast<unsigned char>(s[i]) & 0xE0) == 0xC0 ? 2 : 1;
      insertAt(at + i, s.substr(i, length));
      i += length;
      show(gone_);
    }
  }

  // A word typed away from the dictation, with an untouched word between: at the field's start,
  // after its first word, or at its end; an ordinary word, or now and then the term that stands
  // beside the dictation.
  void otherEdit() {
    bool letters = coin();
    const bool term = pick(4) == 0;
    std::size_t where = pick(3);
    if (where == 1 && wordsBefore_ < 2) where = 0;
    if (where == 2 && !hasWordsAfter_) where = 0;
    const std::string word = term ? term_ : where == 0 ? "Ну," : where == 1 ? "вот" : "сегодня";
    const std::string typed = where == 0 ? word + " " : " " + word;
    const std::size_t at = where == 0 ? 0 : where == 1 ? text_.find(' ') : text_.size();
    // Typed at the start letter by letter, the word is glued to the first until its space: that
    // one must not be the dictated word's neighbour.
    if (where == 0 && wordsBefore_ + (termLeft_ ? 1 : 0) < 2) letters = false;
    const std::string place = where == 0 ? "at the start" : where == 1 ? "after the first word" : "at the end";
    story_.told.push_back("«" + typed + "» typed " + place + (letters ? " letter by letter" : ""));
    typeAt(at, typed, letters);
  }

  // An ordinary word typed right beside the dictated word, while it stands.
  void wordBeside() {
    wordBeside_ = true;
    const std::size_t at = text_.find(kDictated);
    if (coin()) {
      story_.told.push_back("« вот» typed right after the dictated word");
      typeAt(at + kDictated.size(), " вот", coin());
    } else {
      story_.told.push_back("«вот » typed right before the dictated word");
      typeAt(at, "вот ", false);
    }
  }

  Deletion deleteTheWord() {
    const std::size_t at = text_.find(kDictated);
    const Deletion how = static_cast<Deletion>(pick(3));
    if (how == Deletion::atOnce) {
      story_.told.push_back("the dictated word deleted at once");
      text_.erase(at, kDictated.size());
    } else if (how == Deletion::backspace) {
      story_.told.push_back("the dictated word deleted by Backspace");
      for (std::size_t left = kDictated.size(); left > 0; left -= 2) {
        text_.erase(at + left - 2, 2);
        if (left > 2) show(false);
      }
    } else {
      story_.told.push_back("the dictated word deleted by Delete");
      for (std::size_t left = kDictated.size(); left > 0; left -= 2) {
        text_.erase(at, 2);
        if (left > 2) show(false);
      }
    }
    gone_ = true;
    caret_ = at;
    show(true);
    return how;
  }

  // The term beside the dictated word deleted by mistake and brought back as it stood.
  void termBack(Deletion deletion) {
    const bool overshoot = !wordBeside_ && ((deletion == Deletion::backspace && termLeft_) ||
                                            (deletion == Deletion::deleteKey && !termLeft_));
    const std::size_t how = pick(overshoot ? 3 : 2);
    if (how == 2) {
      // The key held one press too long: the space, then a letter of the term, typed again.
      story_.told.push_back("one letter of the term deleted too many and typed again");
      if (termLeft_) {
        eraseAt(caret_ - 1, 1);
        show(true);
        const char letter = text_[caret_ - 1];
        eraseAt(caret_ - 1, 1);
        show(true);
        insertAt(caret_, std::string(1, letter));
      } else {
        eraseAt(caret_, 1);
        show(true);
        const char letter = text_[caret_];
        eraseAt(caret_, 1);
        show(true);
        text_.insert(caret_, 1, letter);
      }
      overshot_ = true;
      show(true);
      return;
    }
    // The term nearest the gap: the user may have typed the same term elsewhere.
    const std::size_t at = termLeft_ ? text_.rfind(term_, caret_) : text_.find(term_, caret_);
    story_.told.push_back(how == 0 ? "the term deleted, then brought back by an undo"
                                   : "the term deleted and typed again");
    eraseAt(at, term_.size());
    show(true);
    insertAt(at, term_);
    show(true);
  }

  // The fix typed or pasted where the dictated word stood.
  void putTheFix() {
    std::string typed = kFix;
    std::size_t at = caret_;
    if (overshot_) typed = termLeft_ ? " " + kFix : kFix + " ";
    const bool letters = coin();
    story_.told.push_back(std::string("the fix put where the word stood") + (letters ? " letter by letter" : ""));
    typeAt(at, typed, letters);
  }

  std::mt19937 random_;
  Story story_;
  bool fixed_;
  std::string text_;
  std::string term_;
  bool termLeft_ = true;
  bool hasWordsAfter_ = false;
  std::size_t wordsBefore_ = 0;
  bool gone_ = false;
  bool overshot_ = false;
  bool wordBeside_ = false;
  std::size_t caret_ = 0;
};

struct Outcome {
  bool candidateWhereNone = false;
  std::optional<std::string> committed;
  std::vector<CorrectionObservation> seen;  // per reading of the story
};

std::string describe(const CorrectionObservation& o) {
  static const char* const kinds[] = {"candidate", "unchanged", "noCandidate", "vanished"};
  std::string out = kinds[static_cast<int>(o.kind)];
  if (o.candidate) out += " " + o.candidate->oldText + "->" + o.candidate->newText;
  return out;
}

// The readings 0.2 s apart, a key press before each, then two more of the last text and Return.
Outcome play(const Story& story) {
  Outcome outcome;
  std::optional<CorrectionDetector> detector = CorrectionDetector::make(kDictated);
  if (!detector || !detector->captureBaseline(story.baseline)) throw std::runtime_error("no baseline");
  CorrectionCommitTracker tracker(0.3, 0.1, 0.05);
  double t = 0;
  const auto decided = [&](const CorrectionCommitTracker::Decision& d) {
    if (d.kind == CorrectionCommitTracker::Decision::Kind::commit && !outcome.committed) {
      outcome.committed = d.candidate->oldText + "->" + d.candidate->newText;
    }
  };
  const auto read = [&](const std::string& field) {
    const CorrectionObservation seen = detector->observe(field);
    decided(tracker.observe(seen, t));
    return seen;
  };
  for (const Reading& reading : story.readings) {
    tracker.keyDown(t + 0.1);
    t += 0.2;
    const CorrectionObservation seen = read(reading.field);
    outcome.seen.push_back(seen);
    if (reading.checked && seen.kind == CorrectionObservation::Kind::candidate) outcome.candidateWhereNone = true;
  }
  const std::string last = story.readings.empty() ? story.baseline : story.readings.back().field;
  for (int i = 0; i < 2; ++i) {
    t += 0.2;
    read(last);
  }
  t += 0.1;
  decided(tracker.returnPressed(t));
  t += 0.1;
  read(last);
  return outcome;
}

std::string toldOf(const Story& story, const Outcome& outcome) {
  std::ostringstream out;
  for (const std::string& step : story.told) out << "\n  " << step;
  out << "\n  readings:";
  for (std::size_t i = 0; i < story.readings.size(); ++i) {
    const Reading& r = story.readings[i];
    out << "\n    «" << r.field << "»: " << describe(outcome.seen[i]) << (r.checked ? "" : " (on the way)");
  }
  return out.str();
}

struct Tally {
  int stories = 0;
  int wrong = 0;
  int committedWrong = 0;  // of those, a wrong pair (or nothing) committed
};

Tally playAll(bool fixed, std::uint32_t firstSeed, int count) {
  Tally tally;
  for (int i = 0; i < count; ++i) {
    const Story story = Teller(firstSeed + static_cast<std::uint32_t>(i), fixed).tell();
    const Outcome outcome = play(story);
    ++tally.stories;
    const bool right = fixed ? outcome.committed == story.fix : !outcome.committed && !outcome.candidateWhereNone;
    if (right) continue;
    ++tally.wrong;
    if (outcome.committed != story.fix) ++tally.committedWrong;
    ADD_FAILURE() << "seed " << firstSeed + static_cast<std::uint32_t>(i) << ": committed "
                  << outcome.committed.value_or("nothing") << ", expected " << story.fix.value_or("nothing")
                  << (outcome.candidateWhereNone ? ", and a candidate once the word was gone" : "")
                  << toldOf(story, outcome);
  }
  return tally;
}

TEST(CorrectionStoriesTest, ATermDeletedAndBroughtBackIsNeverLearnedWhateverElseWasEdited) {
  const Tally tally = playAll(false, 1000, 300);
  std::cout << tally.committedWrong << " of " << tally.stories << " stories learned a wrong pair, "
            << tally.wrong - tally.committedWrong << " more offered one once the word was gone\n";
}

TEST(CorrectionStoriesTest, AFixPutWhereTheWordStoodIsLearnedWhateverElseWasEdited) {
  const Tally tally = playAll(true, 5000, 300);
  std::cout << tally.wrong << " of " << tally.stories << " stories lost the fix\n";
}

}  // namespace
}  // namespace tovik
