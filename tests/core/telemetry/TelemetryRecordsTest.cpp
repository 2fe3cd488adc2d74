/*
 * Pins down the values that telemetry stores and sends, and their JSON forms. A DailyUsage holds a
 * day's raw counters and latency samples, summary() reduces it to a DaySummary, and a
 * TelemetryPayload carries such summaries together with crash entries. Reading is strict: a
 * missing required key or a value of the wrong type throws DecodingError, while optional parts
 * stay absent and are written back absent. Dates differ by form: a crash entry converted to JSON
 * keeps its milliseconds, while encoded() writes whole seconds.
 */
#include <gtest/gtest.h>

#include "core/support/JsonCoding.h"
#include "core/telemetry/DailyUsage.h"
#include "core/telemetry/TelemetryPayload.h"
#include "tests/support/Dates.h"

namespace tovik {
namespace {

using Json = nlohmann::json;

using tovik::testing::at;

// Counted in tenths, 12.25 is 122.5 and goes up to 123, giving 12.3; rounding halves to even would
// give 12.2. Likewise 0.05 becomes 0.1, and 3599.96 carries over into 3600.0.
TEST(DailyUsage, SummaryRoundsSpeechSecondsToOneDecimalHalvesAwayFromZero) {
  const std::pair<double, double> cases[] = {
      {12.25, 12.3}, {0.04, 0.0}, {0.05, 0.1}, {0.0, 0.0}, {3599.96, 3600.0}, {7.34, 7.3}, {1e9 + 0.15, 1e9 + 0.2},
  };
  for (const auto& [seconds, rounded] : cases) {
    DailyUsage day("2024-03-06");
    day.speechSeconds = seconds;
    EXPECT_DOUBLE_EQ(day.summary().speechSeconds, rounded) << seconds;
  }
}

TEST(DailyUsage, ACancelsOnlyDaySummarisesToZerosWithEveryLanguageAndNoLatency) {
  DailyUsage day("2024-03-06");
  day.cancels = 3;
  day.errors = {{"TimeoutError", 2}};
  const DaySummary summary = day.summary();

  DaySummary expected;
  expected.date = "2024-03-06";
  expected.cancels = 3;
  expected.errors = {{"TimeoutError", 2}};
  // The fields run ru, en, other, es, de, fr, pt. The last four are optional, so the zeros matter:
  // a summary made from a day states them, and an absent one would not compare equal.
  expected.languages = {0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(summary, expected);

  const Json json = summary;
  // Without samples there is no latency at all; a median of 0 would read as a measured value.
  EXPECT_FALSE(json.contains("latency_ms"));
  EXPECT_EQ(json["languages"], Json::parse(R"({"ru":0,"en":0,"other":0,"es":0,"de":0,"fr":0,"pt":0})"));
  EXPECT_EQ(json["dictations"], 0);
}

TEST(DailyUsage, SummaryCopiesTheCountersAndTakesNearestRankLatencies) {
  DailyUsage day("2024-03-06");
  day.dictations = 10;
  day.words = 120;
  day.hold = 7;
  day.handsFree = 3;
  day.languageRU = 4;
  day.languageEN = 2;
  day.languageOther = 1;
  day.languageMore = std::map<std::string, std::int64_t>{{"es", 1}, {"pt", 2}, {"xx", 9}};
  // Ten samples out of order. By nearest rank the median is the 5th of the sorted values, 500, and
  // p90 the 9th, 900; nothing is interpolated.
  day.latenciesMs = {900, 100, 500, 300, 700, 200, 800, 400, 1000, 600};
  const DaySummary summary = day.summary();
  EXPECT_EQ(summary.dictations, 10);
  EXPECT_EQ(summary.words, 120);
  EXPECT_EQ(summary.hold, 7);
  EXPECT_EQ(summary.handsFree, 3);
  EXPECT_EQ(summary.languages, (DaySummary::Languages{4, 2, 1, 1, 0, 0, 2}));  // "xx" is not carried
  ASSERT_TRUE(summary.latencyMs);
  EXPECT_EQ(*summary.latencyMs, (DaySummary::Latency{500, 900}));

  day.latenciesMs = {1234};
  EXPECT_EQ(day.summary().latencyMs, (DaySummary::Latency{1234, 1234}));  // one sample: median = p90
}

TEST(DailyUsage, ReadsStrictlyWithOnlyTheExtraLanguagesOptional) {
  const char* full = R"({"date":"2024-03-06","dictations":2,"words":9,"speechSeconds":4.5,"hold":1,
    "handsFree":1,"cancels":0,"errors":{"X.y":1},"languageRU":1,"languageEN":0,"languageOther":1,
    "languageMore":{"de":1},"latenciesMs":[120,340],"unknownKey":true})";
  // The text also has an unknown key, which the reader passes over rather than rejects.
  const DailyUsage day = Json::parse(full).get<DailyUsage>();
  EXPECT_EQ(day.words, 9);
  EXPECT_EQ(day.languageMore, (std::map<std::string, std::int64_t>{{"de", 1}}));
  EXPECT_EQ(day.latenciesMs, (std::vector<std::int64_t>{120, 340}));
  EXPECT_EQ(Json(day).get<DailyUsage>(), day);

  Json withoutMore = Json::parse(full);
  withoutMore.erase("languageMore");
  const DailyUsage plain = withoutMore.get<DailyUsage>();
  EXPECT_FALSE(plain.languageMore);
  EXPECT_FALSE(Json(plain).contains("languageMore"));  // written back without it

  // Each pass starts again from the full text, so the removed key is the only thing wrong with it.
  for (const char* key : {"date", "dictations", "words", "speechSeconds", "hold", "handsFree", "cancels", "errors",
                          "languageRU", "languageEN", "languageOther", "latenciesMs"}) {
    Json missing = Json::parse(full);
    missing.erase(key);
    EXPECT_THROW(missing.get<DailyUsage>(), DecodingError) << key;
  }
  // Each case replaces one top-level value. A fraction is not cut to a whole number, one bad
  // element spoils its whole list or map, and 9223372036854775808 is one more than a signed 64-bit
  // integer can hold.
  for (const char* wrong : {R"({"words":"9"})", R"({"words":9.5})", R"({"errors":[1]})", R"({"errors":{"a":"1"}})",
                            R"({"latenciesMs":[1,"2"]})", R"({"languageMore":{"es":true}})", R"({"date":6})",
                            R"({"dictations":9223372036854775808})"}) {
    Json changed = Json::parse(full);
    changed.update(Json::parse(wrong));
    EXPECT_THROW(changed.get<DailyUsage>(), DecodingError) << wrong;
  }
}

// A consistent day used by the summary and payload tests: 3 held and 1 hands-free make the 4
// dictations, and so do the languages, 2 + 1 + 1. The extra languages are present even at zero, so
// they are written.
DaySummary sampleSummary() {
  DaySummary summary;
  summary.date = "2024-03-05";
  summary.dictations = 4;
  summary.words = 31;
  summary.speechSeconds = 12.3;
  summary.hold = 3;
  summary.handsFree = 1;
  summary.cancels = 1;
  summary.errors = {{"URLError.-1009", 1}, {"InsertError.emptyText", 2}};
  summary.languages = {2, 1, 0, 1, 0, 0, 0};
  summary.latencyMs = DaySummary::Latency{640, 910};
  return summary;
}

TEST(DaySummary, OptionalPartsAreLeftOutAndMayBeMissing) {
  const Json written = sampleSummary();
  EXPECT_EQ(written.get<DaySummary>(), sampleSummary());
  EXPECT_EQ(written["speech_seconds"], 12.3);
  EXPECT_EQ(written["hands_free"], 1);
  EXPECT_EQ(written["latency_ms"], Json::parse(R"({"median":640,"p90":910})"));

  // A queued summary of an older writer: no extra languages, no latency.
  const Json old = Json::parse(R"({"date":"2024-03-05","dictations":1,"words":2,"speech_seconds":1.5,"hold":1,
    "hands_free":0,"cancels":0,"errors":{},"languages":{"ru":1,"en":0,"other":0}})");
  const DaySummary read = old.get<DaySummary>();
  // These test for presence, not for a count: an extra language holding 0 would count as present
  // and fail here.
  EXPECT_FALSE(read.languages.es || read.languages.de || read.languages.fr || read.languages.pt);
  EXPECT_FALSE(read.latencyMs);
  EXPECT_EQ(Json(read), old);  // written back without them

  for (const char* key : {"date", "dictations", "words", "speech_seconds", "hold", "hands_free", "cancels", "errors",
                          "languages"}) {
    Json missing = written;
    missing.erase(key);
    EXPECT_THROW(missing.get<DaySummary>(), DecodingError) << key;
  }
  // The latency may be missing as a whole, but once it is there it needs both of its values; ru
  // and other are required inside the languages.
  for (const char* path : {"/languages/ru", "/languages/other", "/latency_ms/p90"}) {
    Json missing = written;
    // Splits the path into its parent object and last key: for /latency_ms/p90 it erases "p90"
    // from the object at /latency_ms.
    missing.at(Json::json_pointer(path).parent_pointer()).erase(Json::json_pointer(path).back());
    EXPECT_THROW(missing.get<DaySummary>(), DecodingError) << path;
  }
  Json wrongType = written;
  wrongType["languages"]["es"] = "1";
  EXPECT_THROW(wrongType.get<DaySummary>(), DecodingError);
}

// Chosen to strain the encoder: both dates have a fraction of a second, and the report holds
// slashes, quotes, a backslash and a line break.
TelemetryPayload samplePayload() {
  TelemetryPayload payload;
  payload.installID = "6f1c2b1e-8a9d-4c3b-9e2f-0a1b2c3d4e5f";
  payload.sentAt = at("2024-03-06T11:20:45.789Z");
  payload.appVersion = "1.4.2";
  payload.appBuild = "118";
  payload.macOSMajor = 12;
  payload.chipFamily = "Intel";
  payload.interfaceLanguage = "ru";
  payload.modelID = "whisper-large-v3-turbo";
  payload.days = {sampleSummary()};
  payload.crashes = {CrashEntry{"Tovik-2024-03-05-101010.json", at("2024-03-05T10:10:10.500Z"),
                                "Crashed in /usr/lib/x86_64-linux-gnu/libc.so.6 \"quoted\" \\ back\n"}};
  return payload;
}

TEST(TelemetryPayload, EncodingsSortKeysWriteWholeSecondsAndDifferOnlyInLayoutAndSlashes) {
  const TelemetryPayload payload = samplePayload();
  const std::string compact = payload.encoded(false);
  const std::string pretty = payload.encoded(true);

  EXPECT_EQ(compact, payload.encoded(false));  // same payload, same bytes
  EXPECT_EQ(pretty, payload.encoded(true));
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  EXPECT_NE(pretty.find("\n  \"app_build\""), std::string::npos);

  // The compact form writes each slash as \/ and the pretty form leaves it bare; quotes, backslash
  // and line break are escaped alike in both.
  EXPECT_NE(compact.find(R"(in \/usr\/lib\/x86_64-linux-gnu\/libc.so.6 \"quoted\" \\ back\n)"), std::string::npos);
  EXPECT_EQ(compact.find(" /usr"), std::string::npos);
  EXPECT_NE(pretty.find(R"(in /usr/lib/x86_64-linux-gnu/libc.so.6 \"quoted\" \\ back\n)"), std::string::npos);
  EXPECT_EQ(pretty.find("\\/"), std::string::npos);

  // The fraction is cut off, not rounded: 45.789 seconds become 45, not 46.
  EXPECT_NE(compact.find(R"("sent_at":"2024-03-06T11:20:45Z")"), std::string::npos);
  EXPECT_NE(compact.find(R"("captured_at":"2024-03-05T10:10:10Z")"), std::string::npos);

  // The document's keys in alphabetical order, and the error codes too.
  const char* order[] = {"\"app_build\"", "\"app_version\"", "\"chip_family\"", "\"crashes\"", "\"days\"",
                         "\"install_id\"", "\"interface_language\"", "\"macos_major\"", "\"model_id\"",
                         "\"schema\"", "\"sent_at\""};
  // Each search starts where the previous key was found, so finding them all proves their order.
  // The colon keeps a value with the same text from matching.
  std::size_t last = 0;
  for (const char* key : order) {
    std::size_t found = compact.find(std::string(key) + ":", last);
    ASSERT_NE(found, std::string::npos) << key;
    last = found;
  }
  // The sample lists URLError first, so this order comes from sorting.
  EXPECT_LT(compact.find("InsertError.emptyText"), compact.find("URLError.-1009"));
  EXPECT_NE(compact.find(R"("schema":2)"), std::string::npos);

  // Both forms read back as the same document (dates now whole seconds).
  TelemetryPayload expected = payload;
  expected.sentAt = at("2024-03-06T11:20:45Z");
  expected.crashes[0].capturedAt = at("2024-03-05T10:10:10Z");
  EXPECT_EQ(Json::parse(compact).get<TelemetryPayload>(), expected);
  EXPECT_EQ(Json::parse(pretty).get<TelemetryPayload>(), expected);
}

TEST(TelemetryPayload, TextThatIsNotUtf8FailsToEncode) {
  TelemetryPayload payload = samplePayload();
  // \xC3 opens a two-byte sequence, but \x28 is a plain parenthesis and cannot continue it. Both
  // layouts must throw rather than write a changed report.
  payload.crashes[0].report = "bad \xC3\x28 bytes";
  EXPECT_THROW(payload.encoded(true), EncodingError);
  EXPECT_THROW(payload.encoded(false), EncodingError);
}

TEST(CrashEntry, StoredFormKeepsMillisecondsAndEveryKeyIsRequired) {
  const CrashEntry entry{"Tovik-1.json", at("2024-03-05T10:10:10.500Z"), "report"};
  const Json json = entry;
  // The milliseconds have to survive here, or an entry read back would no longer equal the one
  // written.
  EXPECT_EQ(json, Json::parse(R"({"file_name":"Tovik-1.json","captured_at":"2024-03-05T10:10:10.500Z","report":"report"})"));
  EXPECT_EQ(json.get<CrashEntry>(), entry);
  for (const char* key : {"file_name", "captured_at", "report"}) {
    Json missing = json;
    missing.erase(key);
    EXPECT_THROW(missing.get<CrashEntry>(), DecodingError) << key;
  }
  Json badDate = json;
  badDate["captured_at"] = "yesterday";
  EXPECT_THROW(badDate.get<CrashEntry>(), DecodingError);
}

}  // namespace
}  // namespace tovik
