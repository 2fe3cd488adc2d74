/*
 * Follows a telemetry store from its first start through recording, closing days, sending and
 * reset. Recordings go into the open day, state().today; once the Berlin date differs, that day
 * becomes a summary in pendingDays, makePayload copies what is pending into a document, and
 * markSent removes what that document carried. The times are passed in as arguments, so a test
 * moves from day to day by its literals alone. Many tests open a second store on the same folder
 * and compare states, which proves that a change reached the file.
 */
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "core/support/JsonCoding.h"
#include "tests/core/telemetry/TelemetryStoreFixture.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::at;
using testing::TelemetryStoreTest;

// The state expected of a store that starts over: defaults except for the id, which is random and
// so has to be taken from the store under test.
TelemetryState freshWith(const Uuid& installID) {
  TelemetryState state;
  state.installID = installID;
  return state;
}

// The dates of the closed days in queue order, with repeated dates kept, since one date can be
// closed twice.
std::vector<std::string> pendingDates(const TelemetryStore& store) {
  std::vector<std::string> dates;
  for (const DaySummary& day : store.state().pendingDays) dates.push_back(day.date);
  return dates;
}

TEST_F(TelemetryStoreTest, WithoutAQueueFileItStartsFreshAndWritesNothingUntilAChange) {
  TelemetryStore store = open();
  EXPECT_FALSE(store.state().today);
  EXPECT_FALSE(store.hasPendingData());
  EXPECT_FALSE(store.state().lastSentAt || store.state().lastAttemptAt);
  EXPECT_NE(store.state().installID, Uuid());
  // Nothing has been saved yet, so a second store finds no id to take over and makes its own.
  EXPECT_NE(open().state().installID, store.state().installID);  // random each time
  // With no open day there is nothing to close, so neither this call nor the send check may create
  // the folder.
  store.rollOver(at("2024-03-07T10:00:00Z"));
  EXPECT_FALSE(store.shouldSend(at("2024-03-07T10:00:00Z")));
  EXPECT_FALSE(fs::exists(folder()));

  store.recordCancel(at("2024-03-06T10:00:00Z"));
  ASSERT_TRUE(fs::exists(queueFile()));
  // The mask leaves just the permission bits, which must be exactly read and write for the owner.
  EXPECT_EQ(fs::status(queueFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(TelemetryStore(folder(), berlin, clock).state(), store.state());  // read back equal
}

TEST_F(TelemetryStoreTest, TheFileHoldsTheCanonicalIdAndTheDocumentItsLowerCase) {
  TelemetryStore store = open();
  store.recordCancel(at("2024-03-05T10:00:00Z"));
  const std::string stored = queueInFile()["installID"];
  EXPECT_EQ(stored, store.state().installID.toString());
  EXPECT_EQ(stored.size(), 36u);
  // No lower-case hex digit: the file keeps the id in upper case, while the document below must
  // carry it in lower case.
  EXPECT_EQ(stored.find_first_of("abcdef"), std::string::npos);
  std::string lower = stored;
  // The cast matters because tolower is undefined for negative values other than EOF, and char may
  // be signed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Asking on the 6th closes the 5th, so there is a day to send and the payload exists.
  std::optional<TelemetryPayload> payload = store.makePayload(context(), at("2024-03-06T10:00:00Z"));
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->installID, lower);
  EXPECT_EQ(payload->installID.find_first_of("ABCDEF"), std::string::npos);
  EXPECT_EQ(store.preview(context(), at("2024-03-06T10:00:00Z")).installID, lower);

  store.regenerateInstallID();
  // A new id is saved at once, without waiting for the next recording.
  EXPECT_NE(queueInFile()["installID"], stored);
  EXPECT_EQ(store.state().pendingDays.size(), 1u);  // pending days stay
}

TEST_F(TelemetryStoreTest, LoadingKeepsOptionalPartsAbsentAndDiscardsAQueueMissingARequiredKey) {
  const std::string id = "0F8E1C2B-8A9D-4C3B-9E2F-0A1B2C3D4E5F";
  // Only the three required keys; the open day and both times may be missing and then stay empty.
  writeQueue(Json{{"installID", id}, {"pendingDays", Json::array()}, {"pendingCrashes", Json::array()}});
  {
    TelemetryStore store = open();
    EXPECT_EQ(store.state().installID.toString(), id);
    EXPECT_FALSE(store.state().today || store.state().lastSentAt || store.state().lastAttemptAt);
  }
  for (const char* required : {"installID", "pendingDays", "pendingCrashes"}) {
    Json queue{{"installID", id}, {"pendingDays", Json::array()}, {"pendingCrashes", Json::array()}};
    queue.erase(required);
    writeQueue(queue);
    TelemetryStore store = open();
    EXPECT_NE(store.state().installID.toString(), id) << required;
    // One missing key discards the whole queue: nothing is salvaged from the rest, and the store
    // starts over with a new id.
    EXPECT_EQ(store.state(), freshWith(store.state().installID)) << required;
    EXPECT_EQ(Json::parse(testing::readText(queueFile())), queue) << "loading writes nothing";

    // The first change is what moves the unusable file aside and writes a new queue in its place.
    store.recordCancel(at("2024-03-06T10:00:00Z"));
    EXPECT_EQ(queueInFile()["installID"], store.state().installID.toString());
    int setAside = 0;
    for (const auto& entry : fs::directory_iterator(folder())) {
      if (entry.path().filename().string().starts_with("queue.json.corrupt-")) {
        ++setAside;
        EXPECT_EQ(Json::parse(testing::readText(entry.path())), queue);
        // Removed so that the next pass counts only the copy it causes itself.
        fs::remove(entry.path());
      }
    }
    EXPECT_EQ(setAside, 1) << "the unreadable queue is kept aside, not overwritten";
  }
}

TEST_F(TelemetryStoreTest, RollOverClosesTheOpenDayWhenTheBerlinDateChangesEitherWay) {
  struct Case {
    const char* what;
    const char* first;
    const char* second;
    std::vector<std::string> closed;
    const char* open;
  };
  // Berlin is an hour ahead of UTC on these dates, so 22:59Z and 23:01Z lie on either side of its
  // midnight, while 23:30Z on the 5th and 22:30Z on the 6th are both the 6th there. A day closes
  // when the date differs, not only when it is later, so a clock set back closes it too. A gap of
  // a week adds no empty days in between.
  const Case cases[] = {
      {"next day", "2024-03-06T10:00:00Z", "2024-03-07T09:00:00Z", {"2024-03-06"}, "2024-03-07"},
      {"Berlin's midnight", "2024-03-06T22:59:00Z", "2024-03-06T23:01:00Z", {"2024-03-06"}, "2024-03-07"},
      {"same Berlin day", "2024-03-05T23:30:00Z", "2024-03-06T22:30:00Z", {}, "2024-03-06"},
      {"clock set back", "2024-03-06T10:00:00Z", "2024-03-05T10:00:00Z", {"2024-03-06"}, "2024-03-05"},
      {"a week later", "2024-03-06T10:00:00Z", "2024-03-13T10:00:00Z", {"2024-03-06"}, "2024-03-13"},
  };
  for (const Case& c : cases) {
    // Each case needs an empty folder, or the store would load the days of the case before.
    fs::remove_all(folder());
    TelemetryStore store = open();
    store.recordCancel(at(c.first));
    store.recordDictation(5, 2.0, false, "ru", 0.5, at(c.second));
    EXPECT_EQ(pendingDates(store), c.closed) << c.what;
    ASSERT_TRUE(store.state().today) << c.what;
    EXPECT_EQ(store.state().today->date, c.open) << c.what;
    EXPECT_EQ(store.state().today->dictations, 1) << c.what;
    // The cancel came with the first time, so it is in the open day only if that day was not
    // closed in between.
    EXPECT_EQ(store.state().today->cancels, c.closed.empty() ? 1 : 0) << c.what;
    EXPECT_EQ(open().state(), store.state()) << c.what << ": saved";
  }
}

TEST_F(TelemetryStoreTest, OnlyTheRecordingsAndTheSendChecksRollOver) {
  TelemetryStore store = open();
  store.recordCancel(at("2024-03-06T10:00:00Z"));
  const Date tomorrow = at("2024-03-07T10:00:00Z");
  // These three calls are given tomorrow's date and still leave the 6th open, even though two of
  // them change the state.
  store.preview(context(), tomorrow);
  store.addCrash({"Tovik-1.json", tomorrow, "report"});
  store.markAttempt(tomorrow);
  EXPECT_TRUE(store.state().today);
  EXPECT_TRUE(store.state().pendingDays.empty());
  // A preview shows closed days only, so the 6th is missing from it for as long as it is open.
  EXPECT_TRUE(store.preview(context(), tomorrow).days.empty());

  EXPECT_TRUE(store.makePayload(context(), tomorrow));
  EXPECT_EQ(pendingDates(store), std::vector<std::string>{"2024-03-06"});
  // Building the document closes the finished day but opens no new one; only a recording does
  // that.
  EXPECT_FALSE(store.state().today);
  EXPECT_EQ(open().state(), store.state());
}

TEST_F(TelemetryStoreTest, TheThirtyFirstClosedDayPushesOutTheOldest) {
  TelemetryStore store = open();
  Date day = at("2024-03-01T10:00:00Z");
  // 32 recordings run from 1 March to 1 April. Each closes the day before it, so 31 days are
  // closed and the last stays open.
  for (int i = 0; i < 32; ++i) {
    store.recordCancel(day);
    // The calendar steps the date, because the run passes 31 March 2024, a day of only 23 hours in
    // Berlin.
    day = berlin.addingDays(day, 1).value();
  }
  const std::vector<std::string> dates = pendingDates(store);
  ASSERT_EQ(dates.size(), TelemetryStore::maxPendingDays);
  EXPECT_EQ(dates.front(), "2024-03-02");  // 31 closed, the 1st dropped
  EXPECT_EQ(dates.back(), "2024-03-31");
  EXPECT_EQ(store.state().today->date, "2024-04-01");
  EXPECT_EQ(queueInFile()["pendingDays"].size(), 30u);
}

TEST_F(TelemetryStoreTest, LatencySamplesAreWholeMillisecondsHalvesAwayFromZero) {
  const double infinity = std::numeric_limits<double>::infinity();
  // 0.0125 s is 12.5 ms and becomes 13; 1.2344 s is 1234.4 ms and becomes 1234. A negative,
  // non-finite or too large value becomes 0 instead of being skipped, so every dictation here
  // still adds a sample. 9.2e15 s is 9.2e18 ms, just under the 64-bit maximum of about 9.22e18.
  const std::pair<double, std::int64_t> cases[] = {
      {0.0125, 13},     {1.2344, 1234},  {0.0005, 1},    {0.0004, 0},     {-0.5, 0},
      {0.0, 0},         {std::nan(""), 0}, {infinity, 0}, {-infinity, 0}, {1e300, 0},
      {9.2e15, 9200000000000000000}, {9.3e15, 0},  // 9.3e18 ms is past 64 bits
  };
  TelemetryStore store = open();
  std::vector<std::int64_t> expected;
  for (const auto& [seconds, milliseconds] : cases) {
    // The same time on each call keeps the samples in one day, in the order of the calls.
    store.recordDictation(1, 1.0, false, std::nullopt, seconds, at("2024-03-06T10:00:00Z"));
    expected.push_back(milliseconds);
  }
  EXPECT_EQ(store.state().today->latenciesMs, expected);
  EXPECT_EQ(open().state().today->latenciesMs, expected);
}

TEST_F(TelemetryStoreTest, RecordingCountsDictationsLanguagesAndSpeech) {
  TelemetryStore store = open();
  const Date now = at("2024-03-06T10:00:00Z");
  store.recordDictation(7, 3.5, false, "ru", 1.0, now);
  store.recordDictation(2, 1.25, true, "EN", 1.0, now);
  store.recordDictation(4, -2.0, false, "es", 1.0, now);  // a negative length adds nothing
  store.recordDictation(1, std::nan(""), true, "es", 1.0, now);
  store.recordDictation(1, std::numeric_limits<double>::infinity(), false, "pt", 1.0, now);
  store.recordDictation(3, 0.5, false, std::nullopt, 1.0, now);  // no language: other
  store.recordDictation(3, 0.5, false, "uk", 1.0, now);

  const DailyUsage& day = *store.state().today;
  EXPECT_EQ(day.date, "2024-03-06");
  EXPECT_EQ(day.dictations, 7);
  // The dictations with an unusable length still count, and so do their words: 7 + 2 + 4 + 1 + 1 +
  // 3 + 3.
  EXPECT_EQ(day.words, 21);
  // 3.5 + 1.25 + 0.5 + 0.5; had NaN or infinity been added once, the day's sum could not recover.
  EXPECT_DOUBLE_EQ(day.speechSeconds, 5.75);
  EXPECT_EQ(day.hold, 5);
  EXPECT_EQ(day.handsFree, 2);
  EXPECT_EQ(day.languageRU, 1);
  EXPECT_EQ(day.languageEN, 1);
  // The missing language and "uk", which has no bucket of its own.
  EXPECT_EQ(day.languageOther, 2);
  // An open day lists only the extra languages that occurred; the zeros for the others first
  // appear in its summary.
  EXPECT_EQ(day.languageMore, (std::map<std::string, std::int64_t>{{"es", 2}, {"pt", 1}}));
  EXPECT_EQ(queueInFile()["today"]["languageMore"], Json::parse(R"({"es":2,"pt":1})"));

  store.recordCancel(now);
  store.recordCancel(now);
  EXPECT_EQ(store.state().today->cancels, 2);
  EXPECT_EQ(store.state().today->dictations, 7);
}

TEST_F(TelemetryStoreTest, PerDayLimitsOfSamplesAndErrorCodes) {
  // Writing a nearly full day into the queue saves 1,999 recordings. Its date is that of the
  // recordings below, so the loaded day stays open and goes on counting.
  DailyUsage nearlyFull("2024-03-06");
  nearlyFull.dictations = 1999;
  nearlyFull.hold = 1999;
  nearlyFull.languageOther = 1999;
  nearlyFull.latenciesMs.assign(1999, 700);
  for (int i = 0; i < 50; ++i) nearlyFull.errors["Code." + std::to_string(i)] = 1;
  writeQueue(Json{{"installID", Uuid::random().toString()},
                  {"today", nearlyFull},
                  {"pendingDays", Json::array()},
                  {"pendingCrashes", Json::array()}});
  TelemetryStore store = open();
  const Date now = at("2024-03-06T12:00:00Z");

  store.recordDictation(1, 1.0, false, std::nullopt, 0.1, now);  // the 2,000th keeps its sample
  store.recordDictation(1, 1.0, false, std::nullopt, 0.2, now);  // the 2,001st does not
  store.recordError("Code.new", now);                           // the 51st code is not counted
  store.recordError("Code.7", now);                             // known codes still are
  store.recordError("Code.7", now);

  const DailyUsage& day = *store.state().today;
  EXPECT_EQ(day.dictations, 2001);
  ASSERT_EQ(day.latenciesMs.size(), DailyUsage::maxLatencySamples);
  // 100 ms is the sample of 0.1 s; a limit that dropped older samples instead would leave 200
  // here.
  EXPECT_EQ(day.latenciesMs.back(), 100);
  EXPECT_EQ(day.errors.size(), 50u);
  EXPECT_FALSE(day.errors.count("Code.new"));
  // 1 from the file and 2 more: the limit is on the number of different codes, not on their
  // counts.
  EXPECT_EQ(day.errors.at("Code.7"), 3);
  EXPECT_EQ(open().state(), store.state());
}

TEST_F(TelemetryStoreTest, ErrorCodesOnANewDayStartFromNothing) {
  TelemetryStore store = open();
  store.recordError("TimeoutError", at("2024-03-06T10:00:00Z"));
  store.recordError("TimeoutError", at("2024-03-06T11:00:00Z"));
  // \xFF never occurs in UTF-8, and JSON text cannot be written with it. The byte is replaced by
  // U+FFFD, the three bytes EF BF BD expected below, so one odd code does not stop the queue from
  // being saved.
  store.recordError("bad \xFF code", at("2024-03-06T11:00:00Z"));  // kept writable
  store.recordError("TimeoutError", at("2024-03-07T10:00:00Z"));
  EXPECT_EQ(store.state().pendingDays.at(0).errors,
            (std::map<std::string, std::int64_t>{{"TimeoutError", 2}, {"bad \xEF\xBF\xBD code", 1}}));
  // The limits and counts belong to a day: the closed day keeps its 2, and the new one starts
  // again at 1.
  EXPECT_EQ(store.state().today->errors, (std::map<std::string, std::int64_t>{{"TimeoutError", 1}}));
  EXPECT_EQ(open().state(), store.state());
}

TEST_F(TelemetryStoreTest, CrashEntriesIgnoreAKnownNameAndKeepTheLastThree) {
  TelemetryStore store = open();
  const Date when = at("2024-03-05T08:00:00Z");
  store.addCrash({"Tovik-a.json", when, "first"});
  // With the file gone, a write by the next call would show as a new file.
  fs::remove(queueFile());
  store.addCrash({"Tovik-a.json", at("2024-03-06T08:00:00Z"), "replacement"});
  EXPECT_FALSE(fs::exists(queueFile())) << "an ignored entry writes nothing";
  ASSERT_EQ(store.state().pendingCrashes.size(), 1u);
  EXPECT_EQ(store.state().pendingCrashes[0].report, "first");

  // With the first entry these make four, one more than is kept, so "Tovik-a.json" goes.
  for (const char* name : {"Tovik-b.json", "Tovik-c.json", "Tovik-d.json"}) store.addCrash({name, when, name});
  std::vector<std::string> names;
  for (const CrashEntry& entry : store.state().pendingCrashes) names.push_back(entry.fileName);
  EXPECT_EQ(names, (std::vector<std::string>{"Tovik-b.json", "Tovik-c.json", "Tovik-d.json"}));
  EXPECT_EQ(open().state().pendingCrashes, store.state().pendingCrashes);
  EXPECT_TRUE(store.hasPendingData());
  // A crash is something to send by itself, but it does not open a day.
  EXPECT_FALSE(store.state().today);
}

TEST_F(TelemetryStoreTest, TheSendRule) {
  const Date now = at("2024-03-06T12:00:00Z");
  // Whole milliseconds before now; a negative argument gives a time in the future.
  auto ago = [&](double seconds) { return now - std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)); };
  TelemetryState pending;
  // A summary with no activity: what counts as pending is that a closed day is in the list, not
  // what it holds.
  pending.pendingDays.push_back(DailyUsage("2024-03-05").summary());
  TelemetryState crashOnly;
  crashOnly.pendingCrashes.push_back({"Tovik-a.json", now, "r"});

  struct Case {
    const char* what;
    const TelemetryState* base;
    std::optional<Date> lastSentAt;
    std::optional<Date> lastAttemptAt;
    bool due;
  };
  const TelemetryState empty;
  // Something must be pending, and both waits must be over. After an attempt it is an hour,
  // inclusive: 3599 s is too early, 3600 s is due. After a delivery, 23 h is too early and 25 h is
  // due. A recent attempt blocks even when the last delivery is old enough. A time in the future
  // counts as not yet waited out, so a clock set back delays sending rather than causing it.
  const Case cases[] = {
      {"nothing pending, never sent", &empty, std::nullopt, std::nullopt, false},
      {"nothing pending, long ago", &empty, ago(30 * 86400), ago(30 * 86400), false},
      {"pending, never tried", &pending, std::nullopt, std::nullopt, true},
      {"a crash alone is pending", &crashOnly, std::nullopt, std::nullopt, true},
      {"attempt 10 minutes ago", &pending, std::nullopt, ago(600), false},
      {"attempt 59:59 ago", &pending, std::nullopt, ago(3599), false},
      {"attempt exactly an hour ago", &pending, std::nullopt, ago(3600), true},
      {"attempt 61 minutes ago", &pending, std::nullopt, ago(3660), true},
      {"attempt 61 minutes ago, delivery 23 h ago", &pending, ago(23 * 3600), ago(3660), false},
      {"delivery 23 h ago", &pending, ago(23 * 3600), ago(23 * 3600), false},
      {"delivery 25 h ago", &pending, ago(25 * 3600), ago(25 * 3600), true},
      {"delivery 25 h ago, attempt 10 minutes ago", &pending, ago(25 * 3600), ago(600), false},
      {"delivery in the future", &pending, ago(-3600), ago(25 * 3600), false},
      {"attempt in the future", &pending, std::nullopt, ago(-600), false},
  };
  for (const Case& c : cases) {
    TelemetryState state = *c.base;
    state.lastSentAt = c.lastSentAt;
    state.lastAttemptAt = c.lastAttemptAt;
    // This overload decides from the given state and time alone, so each row can be tried without
    // a file and without closing a day.
    EXPECT_EQ(TelemetryStore::shouldSend(state, now), c.due) << c.what;
  }
}

TEST_F(TelemetryStoreTest, ShouldSendClosesAFinishedDayFirst) {
  TelemetryStore store = open();
  store.recordDictation(3, 1.0, false, "ru", 0.4, at("2024-03-06T10:00:00Z"));
  // 20:00Z is 21:00 in Berlin, still the same day, so nothing is closed and nothing is pending.
  EXPECT_FALSE(store.shouldSend(at("2024-03-06T20:00:00Z")));
  EXPECT_TRUE(store.shouldSend(at("2024-03-07T08:00:00Z")));
  EXPECT_EQ(pendingDates(store), std::vector<std::string>{"2024-03-06"});
  store.markAttempt(at("2024-03-07T08:00:00Z"));
  EXPECT_FALSE(store.shouldSend(at("2024-03-07T08:10:00Z")));
  // The attempt is saved as well, so a restart does not cut the hour's wait short.
  EXPECT_EQ(open().state().lastAttemptAt, at("2024-03-07T08:00:00Z"));
}

TEST_F(TelemetryStoreTest, NoDocumentWhileOnlyTheOpenDayHasActivity) {
  TelemetryStore store = open();
  const Date now = at("2024-03-06T10:00:00Z");
  store.recordDictation(3, 1.0, false, "ru", 0.4, now);
  // The open day is not finished, and sending it now would split its counts, so there is no
  // document yet.
  EXPECT_FALSE(store.makePayload(context(), now));
  // Unlike makePayload, a preview gives a document even when nothing is pending, with both lists
  // empty.
  const TelemetryPayload preview = store.preview(context(), now);
  EXPECT_TRUE(preview.days.empty());
  EXPECT_TRUE(preview.crashes.empty());
  EXPECT_EQ(preview.schema, 2);
  EXPECT_EQ(preview.sentAt, now);
}

TEST_F(TelemetryStoreTest, TheDocumentCarriesTheContextAndEverythingPendingInOrder) {
  TelemetryStore store = open();
  store.recordDictation(3, 1.0, false, "ru", 0.4, at("2024-03-04T10:00:00Z"));
  store.recordCancel(at("2024-03-05T10:00:00Z"));
  store.addCrash({"Tovik-b.json", at("2024-03-05T09:00:00Z"), "b"});
  store.addCrash({"Tovik-a.json", at("2024-03-05T10:00:00Z"), "a"});
  const Date now = at("2024-03-06T10:00:00Z");
  // The 4th was closed by the cancel on the 5th; this call closes the 5th, so the document carries
  // both.
  std::optional<TelemetryPayload> payload = store.makePayload(context(), now);
  ASSERT_TRUE(payload);
  const TelemetryContext c = context();
  // Rebuilding a context from the payload compares its six fields in one step.
  EXPECT_EQ((TelemetryContext{payload->appVersion, payload->appBuild, payload->macOSMajor, payload->chipFamily,
                              payload->interfaceLanguage, payload->modelID}),
            c);
  EXPECT_EQ(payload->sentAt, now);
  EXPECT_EQ(payload->days, store.state().pendingDays);
  ASSERT_EQ(payload->days.size(), 2u);
  EXPECT_EQ(payload->days[0].date, "2024-03-04");
  EXPECT_EQ(payload->crashes, store.state().pendingCrashes);
  // Crashes go out in the order they were added; sorting by name would put "Tovik-a.json" first.
  EXPECT_EQ(payload->crashes[0].fileName, "Tovik-b.json");
  // Building the document took nothing out of the queue, so a preview at the same time is still
  // equal to it. Only markSent removes anything, which is why a failed upload loses nothing.
  EXPECT_EQ(store.preview(context(), now), *payload);
}

TEST_F(TelemetryStoreTest, ADeliveryRemovesWhatItCarriedAndKeepsItsDocument) {
  TelemetryStore store = open();
  store.recordCancel(at("2024-03-04T10:00:00Z"));
  store.addCrash({"Tovik-a.json", at("2024-03-04T11:00:00Z"), "see /usr/lib"});
  std::optional<TelemetryPayload> payload = store.makePayload(context(), at("2024-03-05T09:00:00Z"));
  ASSERT_TRUE(payload);
  store.markAttempt(at("2024-03-05T09:00:00Z"));

  // In flight: another day closes and another crash arrives.
  store.recordCancel(at("2024-03-05T10:00:00Z"));
  // This recording closes the 5th after the document was built, so the 5th is pending but not part
  // of it.
  store.recordCancel(at("2024-03-06T10:00:00Z"));
  store.addCrash({"Tovik-b.json", at("2024-03-06T11:00:00Z"), "b"});
  const Date delivered = at("2024-03-06T12:00:00Z");
  // Only what the payload carried may go: the 4th and the first crash. Clearing the lists would
  // lose the day and the crash that came in meanwhile.
  store.markSent(*payload, delivered);

  EXPECT_EQ(pendingDates(store), std::vector<std::string>{"2024-03-05"});
  ASSERT_EQ(store.state().pendingCrashes.size(), 1u);
  EXPECT_EQ(store.state().pendingCrashes[0].fileName, "Tovik-b.json");
  EXPECT_EQ(store.state().lastSentAt, delivered);
  // A delivery also moves the time of the last attempt, which until now was that of markAttempt on
  // the 5th.
  EXPECT_EQ(store.state().lastAttemptAt, delivered);
  EXPECT_EQ(open().state(), store.state());

  const fs::path last = folder() / "last-payload.json";
  EXPECT_EQ(testing::readText(last), payload->encoded(true));
  EXPECT_EQ(store.lastSentPayload(), payload->encoded(true));
  // The bare slash shows that the readable layout is the one kept, since the compact one would
  // have \/ here.
  EXPECT_NE(store.lastSentPayload()->find("see /usr/lib"), std::string::npos);
  EXPECT_EQ(fs::status(last).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Text that is not UTF-8 gives no payload, the same answer as for a missing file.
  testing::writeText(last, "not \xFF text");
  EXPECT_FALSE(store.lastSentPayload());
  fs::remove(last);
  EXPECT_FALSE(store.lastSentPayload());
}

TEST_F(TelemetryStoreTest, ASameDateDayClosedAfterTheDocumentWasBuiltStaysPending) {
  TelemetryStore store = open();
  store.recordDictation(4, 1.0, false, "ru", 0.4, at("2024-03-05T10:00:00Z"));
  std::optional<TelemetryPayload> payload = store.makePayload(context(), at("2024-03-06T10:00:00Z"));
  ASSERT_TRUE(payload);
  // The clock is set back while the upload runs: the 5th is open again, then closed again.
  store.recordCancel(at("2024-03-05T20:00:00Z"));
  // Closes the 5th a second time, with one cancel and no dictations, beside the first closing with
  // its 4 dictations.
  store.recordCancel(at("2024-03-06T11:00:00Z"));
  ASSERT_EQ(pendingDates(store), (std::vector<std::string>{"2024-03-05", "2024-03-05"}));

  // The date alone cannot tell the two days apart, so removing every day dated the 5th would drop
  // counts that were never sent.
  store.markSent(*payload, at("2024-03-06T12:00:00Z"));
  ASSERT_EQ(pendingDates(store), std::vector<std::string>{"2024-03-05"});
  EXPECT_EQ(store.state().pendingDays[0].cancels, 1) << "the day closed later was not sent and stays";
  EXPECT_EQ(store.state().pendingDays[0].dictations, 0);
}

TEST_F(TelemetryStoreTest, TwoSameDateDaysBothCarriedBothGo) {
  TelemetryStore store = open();
  store.recordCancel(at("2024-03-05T10:00:00Z"));
  store.recordCancel(at("2024-03-04T10:00:00Z"));  // clock set back
  // Closes the 4th and opens the 5th anew, and the next line closes it again. The two summaries of
  // the 5th are then equal in every field, one cancel each, and since the document carries both,
  // both have to be removed.
  store.recordCancel(at("2024-03-05T10:00:00Z"));
  store.recordCancel(at("2024-03-06T10:00:00Z"));
  ASSERT_EQ(pendingDates(store), (std::vector<std::string>{"2024-03-05", "2024-03-04", "2024-03-05"}));
  std::optional<TelemetryPayload> payload = store.makePayload(context(), at("2024-03-06T11:00:00Z"));
  ASSERT_TRUE(payload);
  store.markSent(*payload, at("2024-03-06T12:00:00Z"));
  EXPECT_TRUE(store.state().pendingDays.empty());
  EXPECT_FALSE(store.hasPendingData());
}

TEST_F(TelemetryStoreTest, ResetDeletesOnlyTheStoresOwnFilesAndThenAnEmptyFolder) {
  // Leaves the queue, the last payload and two leftover temporary files, whose names carry an id
  // once in upper and once in lower case. The payload exists because asking for it on the 5th
  // closes the 4th.
  auto prepare = [&](TelemetryStore& store) {
    store.recordCancel(at("2024-03-04T10:00:00Z"));
    std::optional<TelemetryPayload> payload = store.makePayload(context(), at("2024-03-05T10:00:00Z"));
    store.markSent(*payload, at("2024-03-05T10:00:00Z"));
    testing::writeText(folder() / ".queue.json.0F8E1C2B-8A9D-4C3B-9E2F-0A1B2C3D4E5F.tmp", "{");
    testing::writeText(folder() / ".last-payload.json.0f8e1c2b-8a9d-4c3b-9e2f-0a1b2c3d4e5f.tmp", "{");
  };
  {
    TelemetryStore store = open();
    prepare(store);
    const Uuid before = store.state().installID;
    store.reset();
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_FALSE(store.lastSentPayload());
    // Nothing of the old state remains, neither the times of the delivery nor, as the next line
    // checks, the id.
    EXPECT_EQ(store.state(), freshWith(store.state().installID));
    EXPECT_NE(store.state().installID, before);
    store.recordCancel(at("2024-03-06T10:00:00Z"));  // usable at once
    EXPECT_TRUE(fs::exists(queueFile()));
  }
  fs::remove_all(folder());
  {
    TelemetryStore store = open();
    prepare(store);
    testing::writeText(folder() / "notes.txt", "mine");
    // Shaped like the store's temporary files but for another document, so the pattern alone must
    // not be enough to delete it.
    testing::writeText(folder() / ".other.json.0F8E1C2B-8A9D-4C3B-9E2F-0A1B2C3D4E5F.tmp", "{");
    store.reset();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder())) left.push_back(entry.path().filename());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".other.json.0F8E1C2B-8A9D-4C3B-9E2F-0A1B2C3D4E5F.tmp", "notes.txt"}));
  }
}

TEST_F(TelemetryStoreTest, AFailedWriteLeavesTheStateInMemory) {
  // A regular file with the folder's name keeps the folder from being created, so every save of
  // this store fails.
  testing::writeText(temp / "Telemetry", "a file where the folder should be");
  TelemetryStore store = open();
  store.recordCancel(at("2024-03-06T10:00:00Z"));
  store.recordCancel(at("2024-03-06T11:00:00Z"));
  EXPECT_EQ(store.state().today->cancels, 2);
  std::optional<TelemetryPayload> payload = store.makePayload(context(), at("2024-03-07T10:00:00Z"));
  ASSERT_TRUE(payload);
  // Closing, building and removing all work on the state in memory, so the delivered day goes even
  // though the queue cannot be written.
  store.markSent(*payload, at("2024-03-07T10:00:00Z"));
  EXPECT_FALSE(store.hasPendingData());
  // The sent document is read back from its file, and that file could not be written either.
  EXPECT_FALSE(store.lastSentPayload());
}

}  // namespace
}  // namespace tovik
