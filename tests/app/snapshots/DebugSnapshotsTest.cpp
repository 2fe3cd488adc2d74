// The snapshot run's switches, folder, wait and quit, and writing one shot (its pixels, its
// failure line).
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/snapshots/DebugSnapshots.h"
#include "app/snapshots/SnapshotCatalogue.h"
#include "core/async/TaskScope.h"
#include "tests/app/snapshots/SnapshotsFixture.h"
#include "tests/support/TempFolder.h"

namespace tovik::snapshots {
namespace {

using testing::SnapshotsTest;

// Puts a program path in front of the switches, because requested() is handed a whole argument
// list. {"-TovikSnapshotDir"} thus becomes two entries, with the switch last and nothing after it
// to serve as its value.
std::vector<std::string> arguments(std::vector<std::string> switches) {
  switches.insert(switches.begin(), "/usr/bin/tovik");
  return switches;
}

// --- deciding ------------------------------------------------------------------------------------

TEST(SnapshotRequestTest, TheSwitchesDecideTheRunTheFolderAndTheSuffix) {
  // Read once, before the table is built: the relative row expects "shots" to come back joined to
  // this path, so the process has to stay in the same folder for the whole test.
  const std::filesystem::path base = std::filesystem::current_path();
  struct Case {
    const char* what;
    std::vector<std::string> switches;
    bool qaBuild;
    std::optional<std::filesystem::path> folder;
    std::string suffix;
  };
  const Case cases[] = {
      {"without the QA flag", {"-TovikSnapshotDir", "/tmp/shots"}, false, std::nullopt, ""},
      {"an empty value", {"-TovikSnapshotDir", ""}, true, std::nullopt, ""},
      {"the switch as the last argument", {"-TovikSnapshotDir"}, true, std::nullopt, ""},
      {"no switch", {"-TovikAppearance", "dark"}, true, std::nullopt, ""},
      {"a folder", {"-TovikSnapshotDir", "/tmp/shots"}, true, "/tmp/shots", ""},
      {"twice: the last", {"-TovikSnapshotDir", "/tmp/a", "-TovikSnapshotDir", "/tmp/b"}, true, "/tmp/b", ""},
      {"relative: to the current folder", {"-TovikSnapshotDir", "shots"}, true, base / "shots", ""},
      {"dark", {"-TovikSnapshotDir", "/tmp/shots", "-TovikAppearance", "dark"}, true, "/tmp/shots", "-dark"},
      {"Dark is not dark", {"-TovikSnapshotDir", "/tmp/shots", "-TovikAppearance", "Dark"}, true, "/tmp/shots", ""},
      {"light", {"-TovikSnapshotDir", "/tmp/shots", "-TovikAppearance", "light"}, true, "/tmp/shots", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<DebugSnapshots::Request> request = DebugSnapshots::requested(arguments(c.switches), c.qaBuild);
    // Asserted, not merely expected: from here on both optionals agree, so *c.folder can be
    // dereferenced wherever the request has a value.
    ASSERT_EQ(request.has_value(), c.folder.has_value());
    if (!request) continue;
    EXPECT_EQ(request->folder, *c.folder);
    EXPECT_EQ(request->suffix, c.suffix);
    // The expected appearance is derived from the suffix and so has no column of its own. The
    // "Dark" row has an empty suffix and therefore expects light.
    EXPECT_EQ(request->appearance, c.suffix.empty() ? ui::Appearance::light : ui::Appearance::dark);
  }
}

class SnapshotRunTest : public SnapshotsTest {
 protected:
  // The callbacks write to the fixture's members through `this`, so a quit is counted while the
  // test process goes on, and failure lines are kept in the order they arrive.
  DebugSnapshots::Launch launch(std::vector<std::string> switches, bool qaBuild = true) {
    return DebugSnapshots::Launch{arguments(std::move(switches)), qaBuild, [this] { ++quits; },
                                  [this](const std::string& line) { failures.push_back(line); }};
  }
  // Keeps the path and draws nothing, so the run tests compare file names and their order without
  // looking for pictures on disk.
  ShotSaver recorder() {
    return [this](QWidget&, const std::filesystem::path& file) { saved.push_back(file); };
  }

  tovik::testing::TempFolder temp;
  std::vector<std::filesystem::path> saved;
  std::vector<std::string> failures;
  int quits = 0;
};

TEST_F(SnapshotRunTest, NoRunMakesNoFolderAndStartsNothing) {
  TaskScope scope(harness.executor);
  const std::string folder = (temp / "shots").string();
  const std::vector<std::string> refused[] = {{"-TovikSnapshotDir", ""}, {"-TovikSnapshotDir"}};
  for (const auto& switches : refused) {
    EXPECT_FALSE(DebugSnapshots::runIfRequested(context(recorder()), scope, launch(switches)));
  }
  // This folder is usable, so the refusal can come from the build flag alone.
  EXPECT_FALSE(DebugSnapshots::runIfRequested(context(recorder()), scope, launch({"-TovikSnapshotDir", folder}, false)));
  // Time moves on before the checks, since a run started by mistake would still be waiting and
  // would have saved nothing yet.
  harness.clock.advance(10);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(saved.empty());
  EXPECT_EQ(quits, 0);
}

TEST_F(SnapshotRunTest, ARunMakesTheFolderWithItsParentsWaitsThenRendersEveryShotAndQuitsOnce) {
  TaskScope scope(harness.executor);
  // None of the three levels exists yet, so making just the last folder would fail.
  const std::filesystem::path folder = temp / "a" / "b" / "shots";
  ASSERT_TRUE(DebugSnapshots::runIfRequested(context(recorder()), scope,
                                             launch({"-TovikSnapshotDir", folder.string(), "-TovikAppearance", "dark"})));
  // Checked before the executor is driven: the call itself makes the folder, not the task that
  // waits.
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  // Lets the task reach its wait. If the clock moved first, the delay would be counted from a
  // later moment and the two advances below would not add up to it.
  harness.executor.runUntilIdle();
  harness.clock.advance(DebugSnapshots::startDelaySeconds - 0.01);
  EXPECT_TRUE(saved.empty()) << "rendering waits for the launch to settle";
  EXPECT_EQ(quits, 0);

  // The remaining hundredth of a second completes the delay, and this one advance has to produce
  // the whole list and the quit.
  harness.clock.advance(0.01);
  std::vector<std::filesystem::path> expected;
  for (const std::string& name : catalogue::shotNames()) expected.push_back(folder / (name + "-dark.png"));
  EXPECT_EQ(saved, expected);
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(failures.empty());
}

TEST_F(SnapshotRunTest, ACancelledWaitRendersAtOnceAndStillQuits) {
  auto scope = std::make_unique<TaskScope>(harness.executor);
  ASSERT_TRUE(DebugSnapshots::runIfRequested(context(recorder()), *scope,
                                             launch({"-TovikSnapshotDir", (temp / "shots").string()})));
  // Brings the task to its wait, so that the cancellation meets a suspended task and not one that
  // has yet to begin.
  harness.executor.runUntilIdle();
  // The wait is the task's only suspension; cancelling the scope's tasks ends it early.
  scope->cancelAll();
  // The clock has not moved, so shots saved here show that the cancellation ended the wait, not
  // the delay running out.
  harness.executor.runUntilIdle();
  EXPECT_EQ(saved.size(), catalogue::shots().size());
  EXPECT_EQ(quits, 1);
}

// --- one shot ------------------------------------------------------------------------------------

TEST_F(SnapshotRunTest, ASavedShotIsAPngOfTwiceItsPointsAndReplacesAFileOfItsName) {
  const std::filesystem::path file = temp / "square.png";
  // The temporary stream closes at the end of the statement, so the old text is on disk before
  // save() meets the file.
  std::ofstream(file) << "old";
  QWidget view;
  view.setFixedSize(30, 20);
  view.setAutoFillBackground(true);
  DebugSnapshots::save(view, file, ui::Appearance::dark, [this](const std::string& line) { failures.push_back(line); });
  EXPECT_TRUE(failures.empty());
  QImageReader reader(QString::fromStdString(file.string()));
  EXPECT_EQ(reader.format(), "png");
  const QImage image = reader.read();
  EXPECT_EQ(image.size(), QSize(60, 40));
}

TEST_F(SnapshotRunTest, AShotThatCannotBeWrittenOrDrawnReportsOneLineByFileName) {
  // A regular file stands where a folder is needed, so the path below it cannot be created
  // whatever rights the test runs with.
  std::ofstream(temp / "file") << "a regular file";
  QWidget view;
  view.setFixedSize(30, 20);
  auto report = [this](const std::string& line) { failures.push_back(line); };
  DebugSnapshots::save(view, temp / "file" / "shots" / "settings-general.png", ui::Appearance::light, report);
  QWidget empty;
  // No points means no pixels: this second failure comes from drawing, while the first came from
  // writing.
  empty.setFixedSize(0, 0);
  DebugSnapshots::save(empty, temp / "empty.png", ui::Appearance::light, report);
  EXPECT_EQ(failures, (std::vector<std::string>{"Snapshot failed: settings-general.png", "Snapshot failed: empty.png"}));
  EXPECT_FALSE(std::filesystem::exists(temp / "empty.png"));
}

}  // namespace
}  // namespace tovik::snapshots
