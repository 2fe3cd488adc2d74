// Pasting the last text again with Control+Alt+V (on the road as DictationRoad assembles it).
#include "road/RoadFixture.h"

namespace tovik::e2e {
namespace {

TEST_F(RoadTest, ControlAltVPastesTheLastTextAgainIntoTheFieldThatHasFocusNow) {
  TextFieldsApp window("line");
  ASSERT_TRUE(window.waitReady());
  startRoad();
  ASSERT_TRUE(road->pasteLastRegistered());

  holdToTalk();
  ASSERT_TRUE(waitFor([&] { return window.fields().line == kCleaned; })) << window.fields().line;
  ASSERT_TRUE(waitFor([&] { return idle() && road->inserter().pendingRestore().isDone(); }));

  tap(xkey::tab);
  ASSERT_TRUE(waitFor([&] { return window.fields().focused == "text"; }));
  key(xkey::controlL, true);
  key(xkey::altL, true);
  tap(xkey::v);
  key(xkey::altL, false);
  key(xkey::controlL, false);
  ASSERT_TRUE(waitFor([&] { return window.fields().text == kCleaned; })) << window.fields().text;
  EXPECT_EQ(window.fields().line, kCleaned) << "the first field keeps its text only";
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  EXPECT_EQ(logLinesWith("Paste last: reinserting"), 1u) << logText();
}

}  // namespace
}  // namespace tovik::e2e
