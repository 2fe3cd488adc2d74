// The sound server as this program's own child: absent at first, then started, killed and
// started again. The connection is made once per process, so this program points it at its
// own socket before anything runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "audio/CaptureErrors.h"
#include "core/async/Executor.h"
#include "platform/alsa/AlsaInputUnit.h"
#include "platform/pulse/AudioInputDevices.h"
#include "platform/pulse/PulseCaptureHardware.h"
#include "platform/sound/CanberraCuePlayer.h"
#include "pulse/PulseTools.h"

// POSIX leaves this declaration to the program. OwnServer copies the list from it to build the
// child's environment.
extern char** environ;

namespace tovik::pulse {
namespace {

using e2e::waitUntil;

// Falls back to a path that does not exist when the variable is unset, because this also runs
// during static initialisation, where an exception would end the program before any test could
// report.
std::filesystem::path ownFolder() {
  const char* root = std::getenv("TOVIK_DESKTOP_ROOT");
  return std::filesystem::path(root ? root : "/nonexistent") / "own-pulse";
}

// Initialised before the tests run, so the first connection already sees the variable. The last
// argument of setenv replaces a value inherited from the harness, which would lead to the
// harness's server.
const bool pointedAtOwnServer = [] {
  ::setenv("PULSE_SERVER", ("unix:" + (ownFolder() / "native").string()).c_str(), 1);
  return true;
}();

// A PulseAudio server on the private socket, with one microphone "ownmic".
class OwnServer {
 public:
  // Returns as soon as the process is spawned, not when the server answers, so callers poll with
  // listsOwnMic. Throws when the spawn fails.
  OwnServer() {
    const auto folder = ownFolder();
    // Existing folders are accepted, which lets a second server reuse the paths of the first.
    std::filesystem::create_directories(folder / "run");
    ::chmod((folder / "run").c_str(), 0700);
    // The temporary stream closes at the end of the statement, so the script is complete before
    // the server reads it. Its order matters: the remap source needs own.monitor, which the null
    // sink brings, and the default can be set only once ownmic exists.
    std::ofstream(folder / "own.pa") << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                     << (folder / "native").string() << "\n"
                                     << "load-module module-null-sink sink_name=own\n"
                                     << "load-module module-remap-source master=own.monitor source_name=ownmic\n"
                                     << "set-default-source ownmic\n";
    // With --daemonize=no the spawned process is the server itself, so pid_ is the process that
    // kill() has to end. --exit-idle-time=-1 keeps it running without clients.
    std::vector<std::string> args{"pulseaudio",  "-n", "-F", (folder / "own.pa").string(), "--daemonize=no",
                                  "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit",
                                  "--log-target=file:" + (folder / "pa.log").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      // Its own runtime folder, and no session bus: the harness's server holds its bus name.
      if (std::string_view(*e).starts_with("XDG_RUNTIME_DIR=")) continue;
      if (std::string_view(*e).starts_with("DBUS_SESSION_BUS_ADDRESS=")) continue;
      env.emplace_back(*e);
    }
    // Added after the inherited entry was skipped, so the variable occurs once.
    env.push_back("XDG_RUNTIME_DIR=" + (folder / "run").string());
    // The pointers are taken only after the last push_back, since growth of env would move the
    // strings and leave them dangling.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawnp returns the error number itself, with zero for success.
    if (::posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) {
      throw std::runtime_error("cannot start pulseaudio");
    }
  }
  ~OwnServer() { kill(); }
  // As a crash would end it.
  void kill() {
    // Makes a second call harmless, such as the destructor's after an explicit kill. It also keeps
    // -1 away from ::kill, where it would signal every process this user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // Waiting reaps the child, so the server is really gone before its socket file is removed.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // SIGKILL leaves the server no chance to delete its socket, and the next server uses the same
    // path. A file that is already absent is no error here.
    std::filesystem::remove(ownFolder() / "native");
  }

 private:
  pid_t pid_ = -1;
};

// True only once the script has run to its last line, since ownmic must also be the default. The
// empty check comes first because devices[0] needs an element.
bool listsOwnMic() {
  const auto devices = AudioInputDevices::list();
  return !devices.empty() && devices[0].uid == "ownmic" && devices[0].isDefault;
}

// Needs the socket to be unused; the test that starts a server is defined further down.
TEST(NoSoundServer, QueriesAnswerSoftlyAndUnitsFailWithACode) {
  EXPECT_TRUE(AudioInputDevices::list().empty());
  EXPECT_FALSE(AudioInputDevices::defaultInputDeviceID().has_value());
  EXPECT_FALSE(AudioInputDevices::device("ownmic").has_value());
  PulseCaptureHardware hardware;
  EXPECT_FALSE(hardware.defaultInputDevice().has_value());
  EXPECT_FALSE(hardware.isAlive(0));
  EXPECT_EQ(hardware.inputChannels(0), 0);
  EXPECT_FALSE(hardware.nominalSampleRate(0).has_value());
  EXPECT_EQ(hardware.kind(0), "unknown");
  // PulseAudio's error number is negated in the code: PA_ERR_CONNECTIONREFUSED is 6, so the text
  // is "hal.new.-6".
  EXPECT_EQ(e2e::captureCode([&] { hardware.makeDirectUnit(0, CaptureFormat{48000, 2}); }),
            "hal.new." + std::to_string(-PA_ERR_CONNECTIONREFUSED));
  // The same call with a rate of 7999 reports the format instead of the refused connection, so the
  // format is judged before the connection matters.
  EXPECT_EQ(e2e::captureCode([&] { hardware.makeDirectUnit(0, CaptureFormat{7999, 2}); }), "hal.formatMismatch");
  EXPECT_EQ(e2e::captureCode([&] { hardware.makeFallbackUnit(0, CaptureFormat{48000, 2}); }), "engine.deviceSelection");
  EXPECT_EQ(e2e::captureCode([&] { alsa::AlsaInputUnit(0, "ownmic", CaptureFormat{48000, 2}); }), "engine.deviceSelection");
  // This loop is never run. Observing without a server must still return an observation that can
  // be cancelled.
  RunLoopExecutor loop;
  auto observation = hardware.observeSystem(loop, [](CaptureChange) {});
  observation->cancel();
}

TEST(NoSoundServer, CuesAreSilentAndTheNextIsAccepted) {
  // Atomic because the queue's thread raises it while the test thread reads it.
  std::atomic<int> handed{0};
  sound::CanberraCuePlayer player(TOVIK_SOUNDS_DIR);
  auto queue = std::make_shared<RunLoopExecutor>();
  std::thread runner([&] { queue->run(); });
  SoundCues cues(true, 0.5f, [&](SoundCues::Cue cue, float volume) {
    player.play(cue, volume);
    ++handed;
  }, queue);
  cues.play(SoundCues::Cue::start);
  // The count rises inside the callback, when the cue may still be in progress, so the test also
  // waits for isBusy to clear before it plays the next one.
  EXPECT_TRUE(waitUntil([&] { return handed == 1 && !cues.isBusy(); }));
  cues.play(SoundCues::Cue::stop);
  EXPECT_TRUE(waitUntil([&] { return handed == 2 && !cues.isBusy(); }));
  // run() must be told to return first, or the join would wait forever.
  queue->stop();
  runner.join();
}

TEST(OwnSoundServer, TheConnectionComesBackAfterTheServerIsLost) {
  PulseCaptureHardware hardware;
  e2e::ChangeRecorder heard;
  auto observation = hardware.observeSystem(heard.executor(), heard.handler());
  auto server = std::make_unique<OwnServer>();
  // The connection tries again every second until the server answers.
  ASSERT_TRUE(waitUntil(listsOwnMic, std::chrono::seconds(15)));
  // The observation hears of the new connection on its own executor, maybe after a query saw it.
  EXPECT_TRUE(waitUntil([&] { return heard.count(CaptureChange::devices) >= 1; }));
  // Reports pile up in the recorder, so later steps compare against a count taken here; saw()
  // would already be true from the first connection.
  const long afterStart = heard.count(CaptureChange::devices);

  server->kill();
  ASSERT_TRUE(waitUntil([&] { return heard.count(CaptureChange::devices) > afterStart; }));
  EXPECT_TRUE(AudioInputDevices::list().empty());
  const long afterLoss = heard.count(CaptureChange::devices);

  // The new server is constructed before the old object is destroyed. The old destructor then
  // stops at its pid check; had the explicit kill not come first, it would delete the socket path
  // the new server uses.
  server = std::make_unique<OwnServer>();
  ASSERT_TRUE(waitUntil(listsOwnMic, std::chrono::seconds(15)));
  EXPECT_TRUE(waitUntil([&] { return heard.count(CaptureChange::devices) > afterLoss; }));
  // Asked for again, since an index from the first server means nothing to the second.
  const auto mic = AudioInputDevices::defaultInputDeviceID();
  ASSERT_TRUE(mic.has_value());
  auto unit = hardware.makeDirectUnit(*mic, CaptureFormat{*hardware.nominalSampleRate(*mic), 2});
  unit->start();
  EXPECT_TRUE(waitUntil([&] { return unit->ring().unread() > 0; }));
  // A unit whose server dies stays safe to stop and dispose.
  server->kill();
  unit->stop();
  unit->dispose();
}

}  // namespace
}  // namespace tovik::pulse
