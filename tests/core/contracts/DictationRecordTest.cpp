/*
 * Pins the JSON form of a DictationRecord and how strictly it is read back. Four keys are
 * required: id, date, rawText and cleanedText; the others fall back to defaults when they are
 * missing or null. fullRecord() and minimal() supply the starting points, and the table tests
 * change one thing at a time in the minimal JSON. Other tests write lists of records to a file in
 * a temporary folder and read them through JSONFile, where one bad entry makes the whole read
 * fail.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/contracts/DictationRecord.h"
#include "core/support/JSONFile.h"
#include "core/support/JsonCoding.h"
#include "tests/support/TempFolder.h"

namespace tovik {
namespace {

using Json = nlohmann::json;
using Kind = DecodingError::Kind;

// Upper case, because this is the form in which an id is written and the tests compare the text
// directly.
const char* kId = "6F9619FF-8B86-4D11-B42D-00C04FC964FF";

// The values are given in field order. The time is 2026-03-01T09:05:07.042Z in milliseconds, and
// the durations are binary fractions, so they print exactly in the expected JSON.
DictationRecord fullRecord() {
  return DictationRecord{*Uuid::parse(kId),
                         Date(std::chrono::milliseconds(1772355907042)),
                         "ну привет мир",
                         "Привет, мир.",
                         "org.gnome.TextEditor",
                         2.5,
                         0.75,
                         0.125,
                         0.0625,
                         "rules",
                         false,
                         "ru"};
}

// Holds just the required keys, so removing any one of them must make decoding fail.
Json minimal() {
  return {{"id", kId}, {"date", "2026-03-01T09:05:07.042Z"}, {"rawText", "a"}, {"cleanedText", "A."}};
}

TEST(DictationRecord, WritesEveryKeyInSortedOrderWithAUtcMillisecondDate) {
  Json json = fullRecord();
  // The JSON library keeps object keys sorted, so the full text can be compared and does not
  // depend on the order of the fields.
  EXPECT_EQ(json.dump(),
            "{\"audioDuration\":2.5,\"cleanedText\":\"Привет, мир.\",\"cleaningDuration\":0.125,"
            "\"cleaningPath\":\"rules\",\"date\":\"2026-03-01T09:05:07.042Z\",\"detectedLanguage\":\"ru\","
            "\"id\":\"6F9619FF-8B86-4D11-B42D-00C04FC964FF\",\"inserted\":false,\"insertionDuration\":0.0625,"
            "\"rawText\":\"ну привет мир\",\"targetAppBundleID\":\"org.gnome.TextEditor\","
            "\"transcriptionDuration\":0.75}");
  DictationRecord noOptionals = fullRecord();
  noOptionals.targetAppBundleID.reset();
  noOptionals.cleaningPath.reset();
  noOptionals.detectedLanguage.reset();
  Json written = noOptionals;
  EXPECT_FALSE(written.contains("targetAppBundleID"));
  EXPECT_FALSE(written.contains("cleaningPath"));
  EXPECT_FALSE(written.contains("detectedLanguage"));
  // Of the 12 keys, the three empty optionals are left out and not written as null, which leaves
  // 9.
  EXPECT_EQ(written.size(), 9u);
}

TEST(DictationRecord, RoundTripsThroughAFileEqualToTheMillisecond) {
  testing::TempFolder temp;
  DictationRecord exact = fullRecord();
  DictationRecord fine = fullRecord();
  fine.id = Uuid::random();
  // Makes the time 7.042789 seconds past the minute, finer than the file can hold.
  fine.date += std::chrono::microseconds(789);
  JSONFile::write(std::vector<DictationRecord>{exact, fine}, temp / "history.json");
  auto back = JSONFile::read<std::vector<DictationRecord>>(temp / "history.json");
  // Stops the test here if the read failed, since the lines below dereference the result.
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0], exact);
  // The file holds .042, so the record read back differs from the one with .042789 and matches it
  // only once that is cut to whole milliseconds.
  EXPECT_NE((*back)[1], fine);
  fine.date = std::chrono::floor<std::chrono::milliseconds>(fine.date);
  EXPECT_EQ((*back)[1], fine);
}

TEST(DictationRecord, ReadsMissingOptionalKeysAsTheirDefaults) {
  // Each case merges a patch into the minimal JSON and applies the matching change to the expected
  // record. An empty function means that the patch must make no difference.
  struct Case {
    const char* name;
    Json patch;
    std::function<void(DictationRecord&)> expect;
  };
  DictationRecord base = minimal().get<DictationRecord>();
  EXPECT_EQ(base.audioDuration, 0);
  EXPECT_EQ(base.transcriptionDuration, 0);
  EXPECT_EQ(base.cleaningDuration, 0);
  EXPECT_EQ(base.insertionDuration, 0);
  // Unlike the durations, which default to 0, a missing inserted flag means true.
  EXPECT_TRUE(base.inserted);
  EXPECT_FALSE(base.targetAppBundleID);
  EXPECT_FALSE(base.cleaningPath);
  EXPECT_FALSE(base.detectedLanguage);
  EXPECT_EQ(base.id.toString(), kId);

  // Null counts as missing for these keys, and unknown keys are ignored. "ID" is one of those,
  // since key names are case-sensitive. A whole number is accepted as a duration, and a lower-case
  // id reads as the same id.
  const Case cases[] = {
      {"inserted false", {{"inserted", false}}, [](DictationRecord& r) { r.inserted = false; }},
      {"inserted null", {{"inserted", nullptr}}, [](DictationRecord&) {}},
      {"bundle null", {{"targetAppBundleID", nullptr}}, [](DictationRecord&) {}},
      {"integer duration", {{"audioDuration", 2}}, [](DictationRecord& r) { r.audioDuration = 2.0; }},
      {"null duration", {{"cleaningDuration", nullptr}}, [](DictationRecord&) {}},
      {"extra key", {{"notes", "x"}, {"ID", "y"}}, [](DictationRecord&) {}},
      {"date without fraction", {{"date", "2026-03-01T09:05:07Z"}},
       [](DictationRecord& r) { r.date = Date(std::chrono::seconds(1772355907)); }},
      {"lower-case id", {{"id", "6f9619ff-8b86-4d11-b42d-00c04fc964ff"}}, [](DictationRecord&) {}},
  };
  for (const Case& c : cases) {
    Json json = minimal();
    json.update(c.patch);
    DictationRecord expected = base;
    c.expect(expected);
    EXPECT_EQ(json.get<DictationRecord>(), expected) << c.name;
  }
}

TEST(DictationRecord, RejectsMissingKeysWrongTypesAndOtherDateForms) {
  // Keys to delete are listed apart from the patch, because merging can add or replace a key but
  // not remove one.
  struct Case {
    const char* name;
    Json patch;
    std::vector<std::string> remove;
    Kind kind;
  };
  // The error kind tells the causes apart: a missing required key, a null in its place, a value of
  // the wrong JSON type, or the right type with unreadable content. Nothing is converted, so
  // neither "true" nor 1 passes as a boolean. A date needs the T, the time and the zone.
  const Case cases[] = {
      {"no id", {}, {"id"}, Kind::keyNotFound},
      {"no date", {}, {"date"}, Kind::keyNotFound},
      {"no rawText", {}, {"rawText"}, Kind::keyNotFound},
      {"no cleanedText", {}, {"cleanedText"}, Kind::keyNotFound},
      {"null cleanedText", {{"cleanedText", nullptr}}, {}, Kind::valueNotFound},
      {"ID instead of id", {{"ID", kId}}, {"id"}, Kind::keyNotFound},
      {"id not a UUID", {{"id", "42"}}, {}, Kind::dataCorrupted},
      {"id a number", {{"id", 42}}, {}, Kind::typeMismatch},
      {"string duration", {{"audioDuration", "2"}}, {}, Kind::typeMismatch},
      {"number text", {{"rawText", 5}}, {}, Kind::typeMismatch},
      {"string inserted", {{"inserted", "true"}}, {}, Kind::typeMismatch},
      {"number inserted", {{"inserted", 1}}, {}, Kind::typeMismatch},
      {"number language", {{"detectedLanguage", 1}}, {}, Kind::typeMismatch},
      {"bool path", {{"cleaningPath", true}}, {}, Kind::typeMismatch},
      {"date with space", {{"date", "2026-03-01 09:05:07.042Z"}}, {}, Kind::dataCorrupted},
      {"date without zone", {{"date", "2026-03-01T09:05:07.042"}}, {}, Kind::dataCorrupted},
      {"date as day", {{"date", "2026-03-01"}}, {}, Kind::dataCorrupted},
      {"date as number", {{"date", 1772355907}}, {}, Kind::typeMismatch},
  };
  for (const Case& c : cases) {
    Json json = minimal();
    for (const std::string& key : c.remove) json.erase(key);
    // A case with an empty patch holds a null JSON value, and update() throws when given one.
    if (!c.patch.is_null()) json.update(c.patch);
    // Decoding goes straight into a filled record whose values differ from the minimal JSON. A
    // field written before the error would therefore show up in the comparison after the catch.
    DictationRecord untouched = fullRecord();
    try {
      from_json(json, untouched);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind) << c.name << ": " << error.description();
    }
    EXPECT_EQ(untouched, fullRecord()) << c.name << ": partly filled";
  }
  // The top level must be an object; an array is refused even when it is empty.
  EXPECT_THROW(Json::array().get<DictationRecord>(), DecodingError);
}

TEST(DictationRecord, OneBadRecordMakesTheWholeHistoryUnreadable) {
  testing::TempFolder temp;
  Json good = minimal();
  Json bad = minimal();
  bad["date"] = "01.03.2026 09:05";
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is read.
  std::ofstream(temp / "history.json") << Json::array({good, bad}).dump();
  // The good first record is not returned on its own: the result is empty as a whole.
  EXPECT_FALSE(JSONFile::read<std::vector<DictationRecord>>(temp / "history.json"));
  std::ofstream(temp / "history.json", std::ios::trunc) << Json::array({good, good}).dump();
  auto read = JSONFile::read<std::vector<DictationRecord>>(temp / "history.json");
  ASSERT_TRUE(read);
  // Both entries have the same id, and reading keeps them both.
  EXPECT_EQ(read->size(), 2u);
}

TEST(DictationRecord, EqualityIncludesEveryField) {
  DictationRecord a = fullRecord();
  DictationRecord b = a;
  EXPECT_EQ(a, b);
  b.cleaningPath.reset();
  EXPECT_NE(a, b);
  b = a;
  // Durations are compared without tolerance, so a difference of one millisecond is enough.
  b.insertionDuration += 0.001;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tovik
