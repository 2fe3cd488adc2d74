// No dictated text and no error message reaches the statistics: the store is fed the way the
// backend feeds it, from records and errors that carry a sentinel phrase, and neither file
// nor either encoding of the document may hold it.
#include <stdexcept>

#include "core/contracts/DictationRecord.h"
#include "core/error/Error.h"
#include "core/error/ErrorCode.h"
#include "core/telemetry/TelemetryMath.h"
#include "tests/core/telemetry/TelemetryStoreFixture.h"

namespace tovik {
namespace {

using testing::at;
using testing::TelemetryStoreTest;

const std::string sentinel = "Маяк-7Q secret phrase";

DictationRecord recordCarrying(const std::string& text, Date date, std::optional<std::string> language) {
  DictationRecord record;
  record.id = Uuid::random();
  record.date = date;
  record.rawText = "raw " + text;
  record.cleanedText = "Cleaned: " + text + " and more words";
  record.targetAppBundleID = text;
  record.audioDuration = 3.2;
  record.transcriptionDuration = 0.4;
  record.cleaningDuration = 0.05;
  record.insertionDuration = 0.02;
  record.cleaningPath = text;
  record.detectedLanguage = std::move(language);
  return record;
}

// What the backend does after a delivered dictation.
void recordDelivered(TelemetryStore& store, const DictationRecord& record, bool handsFree) {
  store.recordDictation(TelemetryMath::wordCount(record.cleanedText), record.audioDuration, handsFree,
                        record.detectedLanguage,
                        record.transcriptionDuration + record.cleaningDuration + record.insertionDuration,
                        record.date);
}

TEST_F(TelemetryStoreTest, NoDictatedTextOrErrorMessageReachesTheStatistics) {
  TelemetryStore store = open();
  const Date day = at("2024-03-05T10:00:00Z");
  recordDelivered(store, recordCarrying(sentinel, day, "ru"), false);
  recordDelivered(store, recordCarrying(sentinel, day, sentinel), true);  // even as a language code
  recordDelivered(store, recordCarrying(sentinel, day, std::nullopt), false);

  const std::exception_ptr errors[] = {
      std::make_exception_ptr(Error("InsertError", "pasteFailed", sentinel)),
      std::make_exception_ptr(Error("InsertError", sentinel, "case with spaces")),
      std::make_exception_ptr(Error::platform("POSIX", 28, sentinel)),
      std::make_exception_ptr(ErrorCode::urlError(-1009, sentinel)),
      std::make_exception_ptr(std::runtime_error(sentinel)),
  };
  for (const std::exception_ptr& error : errors) store.recordError(ErrorCode::code(error), day);
  store.recordCancel(day);

  std::optional<TelemetryPayload> payload = store.makePayload(context(), at("2024-03-06T10:00:00Z"));
  ASSERT_TRUE(payload);
  ASSERT_EQ(payload->days.size(), 1u);
  EXPECT_EQ(payload->days[0].dictations, 3);
  EXPECT_EQ(payload->days[0].words, 3 * 7);  // what was counted instead of the text
  EXPECT_EQ(payload->days[0].errors.size(), 5u);
  store.markSent(*payload, at("2024-03-06T10:05:00Z"));
  store.recordDictation(2, 1.0, false, "en", 0.5, at("2024-03-06T10:06:00Z"));  // an open day in the file too

  const std::string places[][2] = {
      {"queue.json", testing::readText(queueFile())},
      {"last-payload.json", testing::readText(folder() / "last-payload.json")},
      {"compact document", payload->encoded(false)},
      {"pretty document", payload->encoded(true)},
  };
  for (const auto& [where, text] : places) {
    ASSERT_FALSE(text.empty()) << where;
    EXPECT_EQ(text.find(sentinel), std::string::npos) << where;
    EXPECT_EQ(text.find("Маяк"), std::string::npos) << where;
    EXPECT_EQ(text.find("secret"), std::string::npos) << where;
  }
}

}  // namespace
}  // namespace tovik
