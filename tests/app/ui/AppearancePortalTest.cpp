// Against a real D-Bus session bus (a private one: dbus-run-session or the desktop harness),
// with a stand-in for the desktop portal's settings interface on its own connection.
#include "app/ui/AppearancePortal.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMap>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/ui/Appearance.h"
#include "tests/app/support/TokenProbe.h"

namespace tovik::ui {
namespace {

// The two colours trade places with the appearance: ivory behind ink text when light, ink behind
// ivory text when dark. TokenProbe reports which pair was painted last.
const QColor kIvory(0xFA, 0xF9, 0xF5);
const QColor kInk(0x14, 0x14, 0x13);

// Answers Read from a table, as the portal does: the value inside one more variant; an
// unknown key is the portal's "not found" error. change() emits SettingChanged.
class FakePortal final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  // A connection of its own under a private name, apart from sessionBus(), so that the fake is a
  // separate peer on the bus even though it lives in the test's process and thread.
  explicit FakePortal(QMap<QString, QVariant> values)
      : values_(std::move(values)),
        bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"))) {}
  // Gives up the service name before the connection goes, so that another FakePortal can take the
  // name, and the connection name, straight after this one.
  ~FakePortal() override {
    bus_.unregisterObject(AppearancePortal::kPath);
    bus_.unregisterService(AppearancePortal::kService);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
  }

  // The object is registered before the name. A client that reads as soon as the name appears
  // would otherwise find a service with no object at the path. False means that one of the two
  // steps failed, for example because the name is already taken.
  bool publish() {
    return bus_.registerObject(AppearancePortal::kPath, this, QDBusConnection::ExportAllSlots) &&
           bus_.registerService(AppearancePortal::kService);
  }

  void change(const QString& nameSpace, const QString& key, const QVariant& value) {
    // The table changes before the signal goes out, so a Read made in answer to the signal returns
    // the new value too.
    values_[nameSpace + '/' + key] = value;
    QDBusMessage signal = QDBusMessage::createSignal(AppearancePortal::kPath, AppearancePortal::kInterface,
                                                     QStringLiteral("SettingChanged"));
    // The signal carries the value inside one variant, unlike the reply of Read, which has two.
    signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
    bus_.send(signal);
  }

 public slots:
  QDBusVariant Read(const QString& nameSpace, const QString& key) {
    auto found = values_.find(nameSpace + '/' + key);
    if (found == values_.end()) {
      // An error reply replaces the normal one, so the empty value returned below is not sent.
      sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such setting"));
      return {};
    }
    // The outer variant is the method's declared return type and the inner one is the extra layer,
    // so a reader has to unwrap twice to reach the value.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
  }

 private:
  QMap<QString, QVariant> values_;
  QDBusConnection bus_;
};

class AppearancePortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
        << "needs a session bus: run under dbus-run-session or tests/e2e/with-desktop";
    reset();
  }
  void TearDown() override { reset(); }
  // AppearanceState::shared() outlives each test, so it is put back to light with motion on both
  // before and after. TearDown runs even when SetUp stops at its ASSERT.
  static void reset() {
    AppearanceState::shared().setChoice(AppearanceChoice::system);
    AppearanceState::shared().setSystemAppearance(Appearance::light);
    AppearanceState::shared().setSystemReduceMotion(false);
  }

  // Waits for the portal's first reads to end (answered or failed).
  static bool readsFinish(AppearancePortal& portal) {
    // qWaitFor keeps the event loop running while it waits. Both sides need that: the fake's Read
    // is called from this thread's loop, and the replies to the portal arrive through it. It
    // returns as soon as the count is 0, at the latest after 10 seconds.
    return QTest::qWaitFor([&] { return portal.pendingReads() == 0; }, 10000);
  }
};

TEST_F(AppearancePortalTest, ADarkAnswerGivesDarkAndAChangeToZeroRepaintsLight) {
  // 1 stands for dark. The u suffix matters: it keeps the value an unsigned integer on the bus.
  // The animation key is left out on purpose, so its read ends in the NotFound error.
  FakePortal fake({{QStringLiteral("org.freedesktop.appearance/color-scheme"), QVariant::fromValue(1u)}});
  ASSERT_TRUE(fake.publish());
  QWidget window;
  auto* probe = new tovik::testing::TokenProbe;
  (new QVBoxLayout(&window))->addWidget(probe);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  AppearancePortal portal(AppearanceState::shared());
  portal.start();
  ASSERT_TRUE(readsFinish(portal));
  EXPECT_EQ(AppearanceState::shared().systemAppearance(), Appearance::dark);
  // The state is already dark here, but the repaint comes later from the event loop, so the test
  // waits for what the probe painted instead of reading it at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return probe->lastBackground == kInk; }, 5000)) << "the window repaints dark";
  EXPECT_EQ(probe->lastText, kIvory);
  EXPECT_FALSE(AppearanceState::shared().systemReduceMotion()) << "no animation setting: motion stays on";

  fake.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant::fromValue(0u));
  EXPECT_TRUE(QTest::qWaitFor([&] { return probe->lastBackground == kIvory; }, 5000)) << "and light after the change";
  EXPECT_EQ(probe->lastText, kInk);
  EXPECT_EQ(AppearanceState::shared().systemAppearance(), Appearance::light);

  // "Prefer light" (2) is light too; an application choice hides the system's from then on.
  fake.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant::fromValue(1u));
  // Dark first, because the window is already light: without this step the wait for light after
  // value 2 would succeed at once and prove nothing.
  EXPECT_TRUE(QTest::qWaitFor([&] { return probe->lastBackground == kInk; }, 5000));
  fake.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant::fromValue(2u));
  EXPECT_TRUE(QTest::qWaitFor([&] { return probe->lastBackground == kIvory; }, 5000));
}

TEST_F(AppearancePortalTest, AnimationsSwitchedOffMeanReduceMotionAndFollowChanges) {
  FakePortal fake({{QStringLiteral("org.freedesktop.appearance/color-scheme"), QVariant::fromValue(0u)},
                   {QStringLiteral("org.gnome.desktop.interface/enable-animations"), false}});
  ASSERT_TRUE(fake.publish());
  AppearancePortal portal(AppearanceState::shared());
  portal.start();
  ASSERT_TRUE(readsFinish(portal));
  // The setting is the opposite of the state: enable-animations false gives reduce motion true.
  EXPECT_TRUE(AppearanceState::shared().systemReduceMotion());
  // Created after the first reads have ended, so the signal it waits for can only come from the
  // change below.
  QSignalSpy changes(&AppearanceState::shared(), &AppearanceState::reduceMotionChanged);
  fake.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), true);
  ASSERT_TRUE(changes.wait(5000));
  EXPECT_FALSE(AppearanceState::shared().systemReduceMotion());
  EXPECT_EQ(AppearanceState::shared().systemAppearance(), Appearance::light);
}

TEST_F(AppearancePortalTest, WithoutAPortalTheAppearanceIsLightAndStartDoesNotWait) {
  AppearancePortal portal(AppearanceState::shared());
  portal.start();
  // Checked before the event loop runs again, so both reads, colour scheme and animations, are
  // still open.
  EXPECT_EQ(portal.pendingReads(), 2) << "start() returned before any answer";
  EXPECT_EQ(AppearanceState::shared().application(), Appearance::light);
  // With no service on the bus the reads end by failing, and a failed read must count as finished
  // and leave the defaults in place.
  ASSERT_TRUE(readsFinish(portal));
  EXPECT_EQ(AppearanceState::shared().application(), Appearance::light);
  EXPECT_FALSE(AppearanceState::shared().systemReduceMotion());
}

// A portal that takes its name after the program started (a session whose portal starts late,
// or one restarted) announces nothing for what it already holds: it is read when it appears.
TEST_F(AppearancePortalTest, APortalThatAppearsLaterIsReadWhenItTakesItsName) {
  AppearancePortal portal(AppearanceState::shared());
  portal.start();
  ASSERT_TRUE(readsFinish(portal));
  ASSERT_EQ(AppearanceState::shared().systemAppearance(), Appearance::light) << "no portal yet";

  // Motion is on at this point, so the spy sees one signal when the late portal switches it off
  // and one when it comes back on.
  QSignalSpy changes(&AppearanceState::shared(), &AppearanceState::reduceMotionChanged);
  {
    // The inner block sets how long this portal lives: its destructor frees the bus name at the
    // closing brace, and the later publish() relies on that.
    FakePortal late({{QStringLiteral("org.freedesktop.appearance/color-scheme"), QVariant::fromValue(1u)},
                     {QStringLiteral("org.gnome.desktop.interface/enable-animations"), false}});
    ASSERT_TRUE(late.publish());
    EXPECT_TRUE(QTest::qWaitFor([] { return AppearanceState::shared().systemAppearance() == Appearance::dark; }, 5000))
        << "read on its arrival, without a change signal";
    EXPECT_TRUE(QTest::qWaitFor([] { return AppearanceState::shared().systemReduceMotion(); }, 5000));
  }
  // Gone, then back with other values: read again.
  FakePortal restarted({{QStringLiteral("org.freedesktop.appearance/color-scheme"), QVariant::fromValue(0u)},
                        {QStringLiteral("org.gnome.desktop.interface/enable-animations"), true}});
  // These values are the reverse of the first portal's, so both waits below need a fresh read;
  // values remembered from before would leave the state dark with motion reduced.
  ASSERT_TRUE(restarted.publish());
  EXPECT_TRUE(QTest::qWaitFor([] { return AppearanceState::shared().systemAppearance() == Appearance::light; }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([] { return !AppearanceState::shared().systemReduceMotion(); }, 5000));
  EXPECT_EQ(changes.count(), 2) << "on, then off";
}

}  // namespace
}  // namespace tovik::ui

#include "AppearancePortalTest.moc"
