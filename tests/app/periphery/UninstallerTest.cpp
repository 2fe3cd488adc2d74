/*
 * Runs the uninstall over a temporary home and checks what it deletes, what it keeps and what it
 * reports. The fixture gives the uninstaller callbacks for the Trash, the alert, showing a file,
 * quitting and both logs, which record their calls in members that the test then compares.
 * Uninstallers of one test share a single in-progress flag, so a test that runs several times has
 * to clear it in between. The later tests leave run() aside and check folder sizes, the choice of
 * what may be moved and the real move to the Trash in a private home.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "app/periphery/FileTrash.h"
#include "app/periphery/Uninstaller.h"
#include "core/error/Error.h"
#include "speech/ResourceBundle.h"
#include "tests/app/model/ViewModelHarness.h"
#include "tests/support/EnvironmentVariable.h"

namespace tovik::app {
namespace {

namespace fs = std::filesystem;
using tovik::testing::TempFolder;
using tovik::testing::writeText;

// A login item kept in memory. It starts out enabled, so a plain uninstall has something to
// unregister.
class RecordingLoginItem final : public LoginItem {
 public:
  Status current = Status::enabled;
  bool fails = false;
  int unregistered = 0;
  Status status() override { return current; }
  void registerItem() override { current = Status::enabled; }
  void unregisterItem() override {
    // Thrown before the count and the status change, so a refused removal leaves both as they
    // were. The first two arguments come back in the log joined by a dot, as
    // "LoginItemError.denied".
    if (fails) throw Error("LoginItemError", "denied", "нет");
    ++unregistered;
    current = Status::notRegistered;
  }
};

// A folder of the program's kind: an executable and the speech resources.
void makeInstallFolder(const fs::path& folder) {
  writeText(folder / "tovik", "#!/bin/sh\n");
  // The mode is replaced, not added to: it becomes 0711, so that another user may execute the file
  // too.
  fs::permissions(folder / "tovik", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  // The resource folder tells an install from a folder that merely holds a file called tovik:
  // NotOurs and Tovik2 below have no such folder and are not taken for one.
  writeText(folder / std::string(speech::ResourceBundle::folderName) / "mel_filters.bin", "x");
}

// The callbacks made here capture the fixture and write into its members, so an Uninstaller must
// not be used after its test has ended.
class UninstallerTest : public ::testing::Test {
 protected:
  app::testing::ViewModelHarness harness;
  // A reference into the harness, which therefore has to be declared, and so constructed, first.
  TempFolder& temp = harness.temp;
  // Shared with the uninstaller, so a test can set it up before the run and read its count
  // afterwards.
  std::shared_ptr<RecordingLoginItem> loginItem = std::make_shared<RecordingLoginItem>();
  std::vector<std::string> lines, systemLines, trashed, revealed, alerts;
  std::vector<UninstallAlertContent> alertContents;
  // Handed out by address to the uninstallers of a test. A run leaves it set, and a later run then
  // does nothing until the test stores false again.
  std::atomic<bool> flag{false};
  // The answer the alert gives: true for showing the program, false for "Готово". It stays true
  // even in runs whose alert has no reveal button, where nothing may be shown all the same.
  bool chooseReveal = true;
  bool trashFails = false;
  int quits = 0;

  fs::path home() const { return temp / "home"; }
  TovikPaths::Environment paths() const {
    TovikPaths::Environment environment;
    environment.home = home().string();
    return environment;  // every XDG folder from HOME
  }
  // Takes the program's path and the folders separately, so a test can pair a program outside the
  // temporary folder, such as /usr/bin/tovik, with data inside it.
  Uninstaller make(fs::path program, TovikPaths::Environment environmentPaths) {
    Uninstaller::Environment environment;
    environment.paths = std::move(environmentPaths);
    environment.telemetry = &harness.telemetry;
    environment.loginItem = loginItem;
    environment.program = std::move(program);
    // Only notes the location: the program file stays on disk. On failure it throws before noting
    // anything, so `trashed` lists just the moves that succeeded.
    environment.moveToTrash = [this](const fs::path& location) {
      if (trashFails) throw TrashError("no");
      trashed.push_back(location.string());
    };
    // The text is kept on its own for comparing whole lists, and the full content for checking
    // titles. A test clears only the list it reads, so the two need not have the same length.
    environment.showAlert = [this](const UninstallAlertContent& content) {
      alerts.push_back(content.informativeText);
      alertContents.push_back(content);
      return chooseReveal;
    };
    environment.reveal = [this](const fs::path& location) { revealed.push_back(location.string()); };
    environment.quit = [this] { ++quits; };
    // The level is dropped; only the text is compared. This log and the system log are kept apart
    // because they get different lines: the outcome of the move to the Trash is expected in the
    // system log alone.
    environment.log = [this](TovikLog::Level, const std::string& line) { lines.push_back(line); };
    environment.systemLog = [this](const std::string& line) { systemLines.push_back(line); };
    environment.inProgressFlag = &flag;
    return Uninstaller(std::move(environment));
  }
  Uninstaller make() { return make(appImage(), paths()); }
  // Only a path: the file is there once fillHome() or the test itself has written it.
  fs::path appImage() const { return temp / "Apps" / "Tovik-1.4-x86_64.AppImage"; }
  // What the program leaves in a HOME: models, caches, logs with a crash report, preferences.
  void fillHome() {
    writeText(home() / ".local/share/Tovik/Models/m/weights.safetensors", "w");
    writeText(home() / ".local/share/Tovik/history.json", "[]");
    writeText(home() / ".cache/app.tovik.mac/cache.bin", "c");
    writeText(home() / ".local/state/Tovik/tovik.log", "log");
    writeText(home() / ".local/state/Tovik/DiagnosticReports/Tovik-2026-01-01-000000.ips", "{}");
    writeText(home() / ".config/Tovik/defaults.json", "{}");
    writeText(appImage(), "ELF");
  }
  // Picks the backend's calls out of the harness's common event list. rfind with position 0 can
  // match at the very start only, so it is a test for the prefix.
  std::vector<std::string> backendCalls() const {
    std::vector<std::string> calls;
    for (const std::string& event : harness.events) {
      if (event.rfind("backend:", 0) == 0) calls.push_back(event);
    }
    return calls;
  }
};

// The second argument of run() marks the QA run. The home is filled first so that a run which went
// ahead would show, by a missing history, a set flag or a counted quit.
TEST_F(UninstallerTest, InAQARunOnlyOneLineIsWrittenAndTheFlagStays) {
  fillHome();
  make().run(*harness.backend, true);
  EXPECT_EQ(lines, std::vector<std::string>{"Uninstall skipped: QA run"});
  EXPECT_FALSE(flag.load());
  EXPECT_TRUE(backendCalls().empty());
  EXPECT_TRUE(fs::exists(home() / ".local/share/Tovik/history.json"));
  EXPECT_EQ(quits, 0);
}

TEST_F(UninstallerTest, AnUninstallRemovesOurFilesOnlyMovesTheProgramToTheTrashAndQuitsOnce) {
  fillHome();
  // Neighbours in the same parent folders as our own data, in share, .config and .cache: deleting
  // a parent instead of our folder would take them along.
  writeText(home() / ".local/share/Other/keep.txt", "other");
  writeText(home() / ".config/autostart/other.desktop", "[Desktop Entry]\n");
  writeText(home() / ".cache/other/keep", "k");
  // Switched on beforehand, so that finding it off afterwards is the work of the uninstall.
  harness.telemetry.setEnabled(true);
  Uninstaller uninstaller = make();
  uninstaller.run(*harness.backend, false);

  EXPECT_TRUE(flag.load());
  EXPECT_EQ(backendCalls(), std::vector<std::string>{"backend:willTerminate"});
  EXPECT_FALSE(harness.telemetry.isEnabled()) << "statistics off";
  EXPECT_EQ(loginItem->unregistered, 1);
  for (const char* gone : {".local/share/Tovik", ".cache/app.tovik.mac", ".local/state/Tovik", ".config/Tovik"}) {
    EXPECT_FALSE(fs::exists(home() / gone)) << gone;
  }
  for (const char* kept : {".local/share/Other/keep.txt", ".config/autostart/other.desktop", ".cache/other/keep"}) {
    EXPECT_TRUE(fs::exists(home() / kept)) << kept;
  }
  // The program's own log ends with the removal of the data; what follows, the move to the Trash,
  // is found in the system log only.
  EXPECT_EQ(lines, (std::vector<std::string>{"Uninstall started", "Uninstall: data removed (failures 0), tccutil exit -1"}));
  EXPECT_EQ(systemLines, (std::vector<std::string>{"Uninstall: data removed, failures 0", "Uninstall: app moved to Trash"}));
  EXPECT_EQ(trashed, std::vector<std::string>{appImage().string()});
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(quits, 1);

  // A second call while it is under way: nothing at all.
  lines.clear();
  systemLines.clear();
  uninstaller.run(*harness.backend, false);
  // This uninstaller is a new object, and what stops it is the shared flag the first run left set.
  // The guard therefore holds between objects, not just for repeated calls on one.
  make().run(*harness.backend, false);
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(systemLines.empty());
  EXPECT_EQ(backendCalls().size(), 1u);
  EXPECT_EQ(quits, 1);
}

// The home is not filled here, so none of our folders exists, and the count of failures must still
// be 0. With the status at notRegistered, unregisterItem() must not be called at all.
TEST_F(UninstallerTest, MissingItemsAreSuccessAndALoginItemNeverRegisteredIsLeftAlone) {
  writeText(appImage(), "ELF");
  loginItem->current = LoginItem::Status::notRegistered;
  make().run(*harness.backend, false);
  EXPECT_EQ(loginItem->unregistered, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"Uninstall started", "Uninstall: data removed (failures 0), tccutil exit -1"}));
  EXPECT_EQ(systemLines.front(), "Uninstall: data removed, failures 0");
}

TEST_F(UninstallerTest, ALoginItemThatCannotBeRemovedIsLoggedAndTheUninstallGoesOn) {
  fillHome();
  loginItem->fails = true;
  make().run(*harness.backend, false);
  // Stops the test here if the line is missing, since the next check reads index 1.
  ASSERT_GE(lines.size(), 2u);
  // Second in the log, so the login item is tried before the line about the data is written. Only
  // the error's domain and code appear, not its texts.
  EXPECT_EQ(lines[1], "Uninstall: login item not removed, error LoginItemError.denied");
  EXPECT_FALSE(fs::exists(home() / ".local/share/Tovik"));
  EXPECT_EQ(quits, 1);
}

// A folder of ours that is a link (the data, the models, the preferences kept in a dotfile
// folder, on another disk, or pointed at the home folder itself) loses only the link; what it
// led to stays as it was, and the alert says so instead of claiming the data is gone. It never
// asks the user to remove a folder that may hold their own files.
TEST_F(UninstallerTest, ALinkedFolderLosesOnlyItsLinkAndTheAlertSaysWhereItLedWasLeftAsItWas) {
  struct Case {
    const char* what;
    const char* link;                // below HOME
    const char* target;              // below the test's folder
    std::vector<const char*> files;  // in the target, all kept
  };
  // In three cases the link stands for a whole folder of ours; in the three with Models it lies
  // inside the data folder, which is itself deleted around it. The last one leads back to the home
  // that contains it, so a removal that followed links would wipe out everything there.
  const Case cases[] = {
      {"the data folder, to a folder of ours alone", ".local/share/Tovik", "elsewhere/Tovik",
       {"history.json", "session.json"}},
      {"the models, to another disk", ".local/share/Tovik/Models", "disk/Models", {"mlx-whisper/m/weights.safetensors"}},
      {"the preferences, to a folder of ours alone", ".config/Tovik", "dotfiles/tovik", {"defaults.json"}},
      {"the preferences, to a shared dotfiles folder", ".config/Tovik", "dotfiles",
       {"defaults.json", "bashrc", "vim/vimrc"}},
      {"the models, to a folder other programs keep models in", ".local/share/Tovik/Models", "ai/models",
       {"mlx-whisper/m/weights.safetensors", "llama/model.gguf"}},
      {"the models, to the home folder", ".local/share/Tovik/Models", "home",
       {"Documents/letter.txt", "mlx-whisper/m/weights.safetensors"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home());
    // Clears the target from its topmost folder: for "ai/models" that is "ai", so no file of an
    // earlier case is left. For "home" it is the folder just removed, and removing a missing one
    // is no error.
    fs::remove_all(temp / fs::path(c.target).begin()->string());
    // The previous case left the flag set; without this the run would return at once.
    flag = false;
    lines.clear();
    systemLines.clear();
    alertContents.clear();
    trashed.clear();
    fillHome();
    for (const char* file : c.files) writeText(temp / c.target / file, "mine");
    // fillHome() made a real folder or file tree at this place, and a link cannot be created over
    // it. The target was filled before, so it has its files when the run starts.
    fs::remove_all(home() / c.link);
    fs::create_directory_symlink(temp / c.target, home() / c.link);

    make().run(*harness.backend, false);
    // symlink_status looks at the link itself, whereas a plain exists() would follow it and ask
    // about the target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home() / c.link))) << "the link is gone";
    for (const char* file : c.files) EXPECT_EQ(tovik::testing::readText(temp / c.target / file), "mine") << file;
    EXPECT_EQ(systemLines.front(), "Uninstall: data removed, failures 0") << "removing a link is no failure";
    EXPECT_EQ(trashed, std::vector<std::string>{appImage().string()});
    ASSERT_EQ(alertContents.size(), 1u) << "the program went to the Trash, but what the link led to stayed";
    EXPECT_EQ(alertContents[0].message, "Не все данные Tovik удалены");
    // The alert gives the target's resolved path, so the expected one is resolved as well.
    // canonical() needs the path to exist, which it does because the target was kept.
    EXPECT_EQ(alertContents[0].informativeText, "Удалены только ссылки, а то, куда они вели, оставлено как было:\n" +
                                                    fs::canonical(temp / c.target).string());
    EXPECT_EQ(alertContents[0].informativeText.find("удалите сами"), std::string::npos);
    EXPECT_EQ(alertContents[0].revealTitle, std::nullopt);
    EXPECT_EQ(quits, 1);
    // Back to zero, so that the next case can again expect exactly one quit.
    quits = 0;
  }
}

// A link that leads nowhere, or into a folder the uninstall removed too, leaves nothing behind:
// the alert stays away.
TEST_F(UninstallerTest, ALinkWhoseTargetIsGoneLeavesNothingToName) {
  fillHome();
  fs::remove_all(home() / ".config/Tovik");
  // The preferences now lie inside the data folder, which is removed too. The target exists when
  // the run starts and is gone when it ends, so the alert has to go by what is left at the end,
  // whichever folder is removed first.
  fs::create_directory_symlink(home() / ".local/share/Tovik/preferences", home() / ".config/Tovik");
  writeText(home() / ".local/share/Tovik/preferences/defaults.json", "{}");
  // This target never existed. The link lies in the data folder and has to vanish with it, without
  // counting as something left behind.
  fs::create_symlink(temp / "nowhere", home() / ".local/share/Tovik/dangling");
  make().run(*harness.backend, false);
  EXPECT_FALSE(fs::exists(fs::symlink_status(home() / ".config/Tovik")));
  EXPECT_FALSE(fs::exists(home() / ".local/share/Tovik"));
  EXPECT_TRUE(alertContents.empty());
  EXPECT_EQ(quits, 1);
}

TEST_F(UninstallerTest, WithHomeAtTheRootNothingIsRemovedAndEveryItemCountsAsAFailure) {
  TovikPaths::Environment environment;
  environment.home = "/";
  // With the home at "/", the four folders are pointed into the temporary folder, so there are
  // real files that could be lost and none of them belongs to the machine.
  environment.xdgDataHome = (temp / "data").string();
  environment.xdgStateHome = (temp / "state").string();
  environment.xdgConfigHome = (temp / "config").string();
  environment.xdgCacheHome = (temp / "cache").string();
  for (const char* file : {"data/Tovik/history.json", "state/Tovik/tovik.log", "config/Tovik/defaults.json",
                           "cache/app.tovik.mac/c"}) {
    writeText(temp / file, "x");
  }
  writeText(appImage(), "ELF");
  make(appImage(), environment).run(*harness.backend, false);
  for (const char* file : {"data/Tovik/history.json", "state/Tovik/tovik.log", "config/Tovik/defaults.json",
                           "cache/app.tovik.mac/c"}) {
    EXPECT_TRUE(fs::exists(temp / file)) << file;
  }
  // Four folders are refused, and the system log gets one line for each. Its summary says 3, as
  // the preferences are not counted, while the program's own log says 2.
  EXPECT_EQ(lines.back(), "Uninstall: data removed (failures 2), tccutil exit -1");
  EXPECT_EQ(std::count(systemLines.begin(), systemLines.end(), "Uninstall: an item was not removed, error generic.1"), 4)
      << "the preferences too, though they are not counted";
  EXPECT_NE(std::find(systemLines.begin(), systemLines.end(), "Uninstall: data removed, failures 3"), systemLines.end());
}

// Whatever could not be removed is named in the alert, which never claims the data is gone: also
// when the program itself went to the Trash, and beside the program's location when it did not.
TEST_F(UninstallerTest, WhatCouldNotBeRemovedIsNamedInTheAlert) {
  TovikPaths::Environment environment;
  environment.home = "/";  // nothing below a home at the root is ever removed
  environment.xdgDataHome = (temp / "data").string();
  environment.xdgStateHome = (temp / "state").string();
  environment.xdgConfigHome = (temp / "config").string();
  environment.xdgCacheHome = (temp / "cache").string();
  // No cache folder is made this time, and `left` does not name one: an item that is not there is
  // not reported as left over, even though nothing below this home may be removed.
  for (const char* file : {"data/Tovik/history.json", "state/Tovik/tovik.log", "config/Tovik/defaults.json"}) {
    writeText(temp / file, "x");
  }
  writeText(appImage(), "ELF");
  // The order matters, since the whole text is compared: data, state, then preferences, one path
  // on each line. The preferences are named although the failure count leaves them out.
  const std::string left = "\n" + (temp / "data/Tovik").string() + "\n" + (temp / "state/Tovik").string() + "\n" +
                           (temp / "config/Tovik").string();

  make(appImage(), environment).run(*harness.backend, false);
  EXPECT_EQ(trashed, std::vector<std::string>{appImage().string()});
  ASSERT_EQ(alertContents.size(), 1u) << "the program went to the Trash, but not everything went";
  EXPECT_EQ(alertContents[0].message, "Не все данные Tovik удалены");
  EXPECT_EQ(alertContents[0].informativeText, "Не удалось удалить — удалите сами:" + left);
  EXPECT_EQ(alertContents[0].revealTitle, std::nullopt);
  EXPECT_TRUE(revealed.empty()) << "there is no program to show";
  EXPECT_EQ(quits, 1);

  // The first run removed nothing, so the same folders can serve a second one, this time with a
  // program that cannot be moved. `revealed` was just seen to be empty and needs no clearing.
  flag = false;
  alertContents.clear();
  make(fs::path("/usr/bin/tovik"), environment).run(*harness.backend, false);
  ASSERT_EQ(alertContents.size(), 1u);
  EXPECT_EQ(alertContents[0].message, "Не все данные Tovik удалены");
  // Both messages share one alert: the leftovers first, then a blank line and where the program
  // is. The reveal button is back because there is now a program to show.
  EXPECT_EQ(alertContents[0].informativeText,
            "Не удалось удалить — удалите сами:" + left +
                "\n\nTovik не смог переместить себя в Корзину. Перетащите его туда сами — он находится здесь: "
                "/usr/bin/tovik");
  EXPECT_EQ(alertContents[0].revealTitle, "Показать в папке");
  EXPECT_EQ(revealed, std::vector<std::string>{"/usr/bin/tovik"});
}

// A program in a folder of programs (~/.local/bin, /usr/local/bin, /usr/bin) stays where it
// is, writable folder or not: the alert names the program file, never the folder around it
// (which the user would take for ours to delete), and "Показать в папке" shows that file.
TEST_F(UninstallerTest, AProgramThatCannotGoToTheTrashIsNamedAsItsFileAndShownOnRequest) {
  const fs::path localBin = home() / ".local/bin/tovik";
  for (const fs::path& program : {localBin, fs::path("/usr/local/bin/tovik"), fs::path("/usr/bin/tovik")}) {
    SCOPED_TRACE(program.string());
    flag = false;
    systemLines.clear();
    alerts.clear();
    revealed.clear();
    quits = 0;
    fillHome();
    writeText(localBin, "ELF");
    writeText(home() / ".local/bin/other-program", "ELF");
    make(program, paths()).run(*harness.backend, false);
    EXPECT_TRUE(trashed.empty());
    // The text in brackets means that the move was not even tried, which the empty `trashed`
    // confirms. A move that was tried and failed is logged with its error instead, as in the next
    // test.
    EXPECT_EQ(systemLines.back(), "Uninstall: app not moved to Trash (not removable from where it runs)");
    EXPECT_EQ(alerts, std::vector<std::string>{"Tovik не смог переместить себя в Корзину. Перетащите его туда сами — он "
                                               "находится здесь: " +
                                               program.string()});
    EXPECT_EQ(revealed, std::vector<std::string>{program.string()});
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(fs::exists(home() / ".local/bin/other-program")) << "the folder's other programs are not ours";
  }
  // Called with the program alone and no leftovers, it gives the heading that says the data is
  // gone.
  const UninstallAlertContent content = Uninstaller::alertFor("/usr/bin/tovik");
  EXPECT_EQ(content.message, "Данные Tovik удалены");
  EXPECT_EQ(content.doneTitle, "Готово");
  EXPECT_EQ(content.revealTitle, "Показать в папке");
}

TEST_F(UninstallerTest, AFailedTrashMoveIsLoggedAndTheAlertNamesTheProgram) {
  fillHome();
  // The AppImage is one that may be moved, so the move is tried and the callback throws. The run
  // still has to show its alert and quit.
  trashFails = true;
  chooseReveal = false;
  make().run(*harness.backend, false);
  EXPECT_EQ(systemLines.back(), "Uninstall: app not moved to Trash, error TrashError.notMoved");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find(appImage().string()), std::string::npos);
  EXPECT_TRUE(revealed.empty()) << "«Готово» chosen";
  EXPECT_EQ(quits, 1);
}

TEST_F(UninstallerTest, TheSizeOfAFolderIsWhatItsFilesTakeOnDisk) {
  writeText(temp / "models" / "ten.bin", "0123456789");
  struct stat facts {};
  ASSERT_EQ(::lstat((temp / "models" / "ten.bin").c_str(), &facts), 0);
  // On Linux st_blocks counts units of 512 bytes, whatever the block size of the file system. With
  // blocks of 4096 bytes, the ten characters take 8 units, and 8 * 512 = 4096.
  EXPECT_EQ(Uninstaller::directorySize(temp / "models"), static_cast<std::int64_t>(facts.st_blocks) * 512);
  EXPECT_GT(Uninstaller::directorySize(temp / "models"), 10) << "its blocks, not its length";
  // Hidden files and subfolders count; a link is not followed.
  writeText(temp / "models" / "sub" / ".hidden", std::string(5000, 'x'));
  // These 100000 bytes can be reached from the models folder only through the link, so following
  // it would show in the sum.
  writeText(temp / "big" / "file", std::string(100000, 'x'));
  fs::create_directory_symlink(temp / "big", temp / "models" / "link");
  struct stat hidden {};
  ASSERT_EQ(::lstat((temp / "models" / "sub" / ".hidden").c_str(), &hidden), 0);
  // Just the two files add up: neither folders nor the link contribute anything of their own.
  EXPECT_EQ(Uninstaller::directorySize(temp / "models"), (facts.st_blocks + hidden.st_blocks) * 512);
  EXPECT_EQ(Uninstaller::directorySize(temp / "missing"), 0);
}

// Runs `check` as an unprivileged user when this test runs as root (root may write anywhere).
bool unprivileged(const std::function<bool()>& check) {
  if (::geteuid() != 0) return check();
  // A process that has given up root cannot take it back, so a child does it and reports through
  // its exit status: 0 for true, 1 for false, 2 when the user could not be changed.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, because after setuid the process may no longer change it. _exit leaves
    // without the exit handlers or a flush of the output buffers copied from the parent, so
    // nothing is printed twice.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Status 2 and death by a signal fail the test here. Otherwise they would pass for a plain
  // "false", which several cases expect.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not drop privileges";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(UninstallerTest, OnlyAnAppImageOrAnInstallFolderInAWritableFolderGoesToTheTrash) {
  // Others get the right to pass through the temporary folder, without which the unprivileged
  // child could not reach any path below it.
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path writable = temp / "writable";
  const fs::path readOnly = temp / "read-only";
  writeText(writable / "Tovik-1.4-x86_64.AppImage", "ELF");
  writeText(writable / "Other.AppImage", "ELF");
  makeInstallFolder(writable / "Tovik");
  writeText(writable / "NotOurs" / "tovik", "x");
  writeText(writable / "Tovik2" / "tovik", "x");
  writeText(readOnly / "Tovik-1.4-x86_64.AppImage", "ELF");
  makeInstallFolder(readOnly / "Tovik");
  // Under root these folders belong to root, so the child depends on the bits for others: all of
  // them here, read and execute only below. They are set last, as a folder without the write bit
  // takes no new files from an ordinary owner.
  fs::permissions(writable, fs::perms::all);
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  struct Case {
    fs::path bundle;
    bool movable;
  };
  // Other.AppImage lies beside ours and has the same ending, yet is refused, so the name counts.
  // The read-only pair matches the movable pair except for the folder around it: moving something
  // away needs write access to its parent.
  for (const Case& c : std::vector<Case>{{writable / "Tovik-1.4-x86_64.AppImage", true},
                                         {writable / "Tovik", true},
                                         {writable / "Other.AppImage", false},
                                         {writable / "NotOurs", false},
                                         {fs::path("/usr/bin"), false},
                                         {readOnly / "Tovik-1.4-x86_64.AppImage", false},
                                         {readOnly / "Tovik", false}}) {
    EXPECT_EQ(unprivileged([&] { return Uninstaller::canMoveToTrash(c.bundle); }), c.movable) << c.bundle;
  }
  // Maps the running executable to the thing that would be moved: an AppImage is itself, an
  // install is its whole folder, and anything else stays the bare file, so that a foreign folder
  // is never the answer.
  EXPECT_EQ(Uninstaller::bundleLocation(writable / "Tovik-1.4-x86_64.AppImage"), writable / "Tovik-1.4-x86_64.AppImage");
  EXPECT_EQ(Uninstaller::bundleLocation(writable / "Tovik" / "tovik"), writable / "Tovik");
  EXPECT_EQ(Uninstaller::bundleLocation("/usr/bin/tovik"), fs::path("/usr/bin/tovik"));
  EXPECT_EQ(Uninstaller::bundleLocation(writable / "NotOurs" / "tovik"), writable / "NotOurs" / "tovik");
  EXPECT_EQ(Uninstaller::bundleLocation(writable / "Tovik2" / "tovik"), writable / "Tovik2" / "tovik");
  // Gives the owner the write bit back, so that the folder's contents can be deleted during
  // cleanup.
  fs::permissions(readOnly, fs::perms::owner_all);
}

// Sets an environment variable for one test and puts the old value back.
using EnvironmentGuard = ::tovik::testing::EnvironmentVariable;

TEST_F(UninstallerTest, AMovedFolderLandsInTheHomeTrashWithItsTrashInfo) {
  // Qt finds the home Trash from the process's environment; a folder on the home's volume
  // goes there (a home that does not exist would send it to the volume's own Trash).
  fs::create_directories(home() / ".local/share");
  EnvironmentGuard homeVariable("HOME", home().string());
  EnvironmentGuard dataVariable("XDG_DATA_HOME", (home() / ".local/share").string());
  // Below the same temporary folder as the home, so both are on one volume and the home Trash is
  // the one used.
  makeInstallFolder(temp / "Apps" / "Tovik");
  moveToTrash(temp / "Apps" / "Tovik");
  EXPECT_FALSE(fs::exists(temp / "Apps" / "Tovik"));
  EXPECT_TRUE(fs::exists(home() / ".local/share/Trash/files/Tovik/tovik"));
  const std::string info = tovik::testing::readText(home() / ".local/share/Trash/info/Tovik.trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
  // The trash format percent-encodes this path, so the plain comparison needs a temporary path
  // with no characters to encode.
  EXPECT_NE(info.find("Path=" + (temp / "Apps" / "Tovik").string()), std::string::npos) << info;
  EXPECT_THROW(moveToTrash(temp / "Apps" / "Tovik"), TrashError) << "gone already";
}

}  // namespace
}  // namespace tovik::app
