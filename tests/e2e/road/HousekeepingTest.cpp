// The backend's housekeeping on the harness's desktop: its permission poll reading the AT-SPI
// launcher's switch, and the quit during a take.
#include "pulse/PulseTools.h"
#include "road/BackendRoadFixture.h"

namespace tovik::e2e {
namespace {

void setAccessibilitySwitch(bool on) {
  run(std::string("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                  "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:") +
      (on ? "true" : "false"));
}

TEST_F(BackendRoadTest, ThePollReadsAccessibilityDeniedThenGrantedAfterTheRequest) {
  startBackend();
  EXPECT_EQ(model->permissions.get().accessibility, app::PermissionStatus::denied);
  EXPECT_EQ(model->permissions.get().microphone, app::PermissionStatus::granted);
  backend->requestPermission(app::PermissionKind::accessibility);
  EXPECT_EQ(model->permissions.get().accessibility, app::PermissionStatus::granted);
  // The desktop's own switch turned off again: the next poll sees it.
  setAccessibilitySwitch(false);
  EXPECT_TRUE(waitFor([&] { return model->permissions.get().accessibility == app::PermissionStatus::denied; }))
      << logText();
}

TEST_F(BackendRoadTest, QuitDuringATakeReturnsAndLeavesNoRecordStream) {
  TextFieldsApp window("line");
  ASSERT_TRUE(window.waitReady());
  startBackend();
  key(dictationKey(), true);
  ASSERT_TRUE(waitFor([&] { return state() == DictationState::Kind::recording && clientSourceOutputs() > 0; }))
      << logText();
  backend->willTerminate();
  keys.send(dictationKey(), false);  // the key watch is stopped: nothing waits for it to see this
  EXPECT_NE(state(), DictationState::Kind::recording);
  EXPECT_TRUE(waitFor([&] { return clientSourceOutputs() == 0; })) << "the record stream is closed";
  EXPECT_EQ(window.fields().line, "");
}

}  // namespace
}  // namespace tovik::e2e
