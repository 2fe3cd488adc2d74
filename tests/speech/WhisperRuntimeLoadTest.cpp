// Loading through the runtime, as the program does: a folder whose weights or configuration do
// not fit fails before the model is made and leaves nothing behind, a configuration that is not
// a small regular file is refused unread, and a quit during a load ends it at its next part.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "core/error/ErrorCode.h"
#include "speech/WhisperRuntime.h"
#include "speech/tensor/MemoryAccounting.h"
#include "speech/tensor/Safetensors.h"
#include "tests/core/async/RuntimeFixture.h"
#include "tests/speech/ProcessStatus.h"
#include "tools/whisper/TestModel.h"

namespace tovik::speech {
namespace {

namespace fs = std::filesystem;

Task<void> ending(Task<std::shared_ptr<WhisperRuntime>> task, std::exception_ptr* error, bool* done) {
  try {
    co_await std::move(task);
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
}

std::string codeOf(const std::exception_ptr& error) { return error ? ErrorCode::code(error) : "loaded"; }

// The small test model with the runtime's 1500 audio positions, written once; each test's
// variants in a folder of its own.
class WhisperRuntimeLoadTest : public tovik::testing::RuntimeTest {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("tovik-runtime-load-" + std::to_string(::getpid()));
    tools::writeTestModel(root_ / "model", options());
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }
  void TearDown() override { fs::remove_all(dir_); }

  static tools::TestModelOptions options() {
    tools::TestModelOptions o;
    o.dims = tools::smallTestDimensions();
    o.dims.nAudioCtx = 1500;
    return o;
  }

  // The model with its configuration's dimensions changed and, when `padded` names a part
  // ("encoder" or "decoder"), one empty tensor per block index of that part from 2 (the
  // model's own are 0 and 1) up to `blocks`.
  fs::path variant(const std::string& name, const std::function<void(WhisperDimensions&)>& change,
                   const std::string& padded = "", std::int64_t blocks = 100000) {
    const fs::path dir = dir_ / name;
    fs::create_directories(dir);
    tools::TestModelOptions o = options();
    change(o.dims);
    std::ofstream(dir / "config.json") << tools::testModelConfig(o);
    fs::copy_file(root_ / "model" / "weights.safetensors", dir / "weights.safetensors");
    if (!padded.empty()) {
      tools::extendWeightsHeader(dir / "weights.safetensors", blocks - 2,
                                 [&](std::int64_t i) { return tools::paddedBlockEntry(padded, i + 2); });
    }
    return dir;
  }

  // Starts a load of `folder` inside `gate` (none: the fixture's); `done` is set when it has
  // ended, with its error in `error`.
  void startLoad(const fs::path& folder, std::exception_ptr& error, bool& done, GPUWorkGate* inside = nullptr) {
    WhisperRuntime::Options o;
    o.bundle = ResourceBundle(TOVIK_SPEECH_BUNDLE_DIR);
    scope.spawn(ending(WhisperRuntime::load(folder, o, inside ? inside : &gate, &clock), &error, &done));
    executor.runUntilIdle();  // the load is handed to its thread
  }
  std::exception_ptr load(const fs::path& folder) {
    std::exception_ptr error;
    bool done = false;
    startLoad(folder, error, done);
    EXPECT_TRUE(executor.runUntil([&] { return done; }, std::chrono::seconds(300)));
    return error;
  }

  GPUWorkGate gate;
  static inline fs::path root_;
  fs::path dir_ = root_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

// The address sanitizer quarantines what is freed and pads every allocation: what stays
// resident says nothing there, and a peak takes about twice the room.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// Each claim costs in proportion to itself if the model is made before it is compared: a
// hundred thousand blocks built (1.9 GB, 10 s) before the update finds the empty tensors, and
// 1048576 audio positions (a 384 MB positional table at this width) before the runtime finds that it
// decodes 1500. Refused before, the load takes next to nothing and gives back what it took.
TEST_F(WhisperRuntimeLoadTest, AFolderThatDoesNotFitFailsBeforeTheModelIsMade) {
  struct Case {
    const char* what;
    fs::path folder;
    std::string expected;
  };
  const Case cases[] = {
      {"1048576 audio positions", variant("context", [](WhisperDimensions& d) { d.nAudioCtx = 1048576; }),
       "WhisperModelError.badConfig"},
      {"decoder blocks padded to 100000",
       variant("decoder", [](WhisperDimensions& d) { d.nTextLayer = 100000; }, "decoder"),
       "ParameterUpdateError.shapeMismatch"},
      {"encoder blocks padded to 100000",
       variant("encoder", [](WhisperDimensions& d) { d.nAudioLayer = 100000; }, "encoder"),
       "ParameterUpdateError.shapeMismatch"},
      // The most blocks a configuration may count: the whole header read and kept before the
      // comparison took 413 MB and 9 s; compared as it is read, it ends at the first padded one.
      {"decoder blocks padded to 2^20",
       variant("million", [](WhisperDimensions& d) { d.nTextLayer = 1 << 20; }, "decoder", 1 << 20),
       "ParameterUpdateError.shapeMismatch"},
  };
  for (const Case& c : cases) {
    memory::clearCache();
    const std::int64_t active = memory::activeBytes();
    const std::int64_t resident = statusBytes("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    EXPECT_EQ(codeOf(load(c.folder)), c.expected) << c.what;
    const std::int64_t peakBound = std::int64_t{kUnderAddressSanitizer ? 128 : 64} << 20;
    EXPECT_LT(statusBytes("VmHWM") - resident, peakBound) << c.what << ": no memory in proportion to the claim";
    // Before, what the load took stayed resident (1.9 GB); the loader's thread may keep a few
    // MB of its heap, which the next load reuses.
    if (!kUnderAddressSanitizer) {
      EXPECT_LT(statusBytes("VmRSS") - resident, std::int64_t{32} << 20) << c.what << ": nothing stays";
    }
    EXPECT_EQ(memory::activeBytes(), active) << c.what;
  }
}

// A configuration that is not a small regular file is refused unread, at once, with the
// loader's clear error naming what it is (not a regular file, too large, missing), and nothing
// is left inside the gate for the quit to wait on. Before, a pipe held the load (and the quit)
// for ever, a link to /dev/zero was read until memory ran out and a file of any size was read
// whole; then each was told as missing.
TEST_F(WhisperRuntimeLoadTest, AConfigurationThatIsNotASmallRegularFileIsRefusedAtOnce) {
  const std::string config = tools::testModelConfig(options());
  const auto written = [](std::string text) {
    return [text](const fs::path& file) { std::ofstream(file, std::ios::binary) << text; };
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string expected;
  };
  const Case cases[] = {
      {"a pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "WhisperModelError.notAFile"},
      {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
       "WhisperModelError.notAFile"},
      {"a folder", [](const fs::path& file) { fs::create_directory(file); }, "WhisperModelError.notAFile"},
      // A configuration that would load, were it read: spaces after the object up to 1 MB and one byte.
      {"larger than any configuration", written(config + std::string((1 << 20) + 1 - config.size(), ' ')),
       "WhisperModelError.tooLarge"},
      {"gone", [](const fs::path&) {}, "WhisperModelError.missingFile"},
      {"empty", written(""), "WhisperModelError.badConfig"},
      {"cut short", written(config.substr(0, config.size() / 2)), "WhisperModelError.badConfig"},
  };
  for (const Case& c : cases) {
    const fs::path dir = variant(std::string("config ") + c.what, [](WhisperDimensions&) {});
    fs::remove(dir / "config.json");
    c.make(dir / "config.json");
    GPUWorkGate quit;
    std::exception_ptr error;
    bool done = false;
    startLoad(dir, error, done, &quit);
    const bool ended = executor.runUntil([&] { return done; }, std::chrono::seconds(60));
    EXPECT_TRUE(ended) << c.what << ": the load still waits";
    EXPECT_TRUE(quit.close(0)) << c.what << ": the quit would wait";
    if (!ended) {
      // A writer that comes and goes lets a load blocked on the pipe go on.
      const int pipe = ::open((dir / "config.json").c_str(), O_WRONLY | O_NONBLOCK);
      if (pipe >= 0) ::close(pipe);
      ASSERT_TRUE(executor.runUntil([&] { return done; }, std::chrono::seconds(300))) << c.what;
    }
    EXPECT_EQ(codeOf(error), c.expected) << c.what;
  }
}

// The quit closes the work gate as soon as the load is inside it (a header that names one
// tensor hundreds of thousands of times, which its configuration's blocks could all hold, keeps
// the load there for a while): the load sees the gate at its next part and ends with the
// cancellation, and the gate drains, instead of the quit waiting for the whole load.
TEST_F(WhisperRuntimeLoadTest, AQuitDuringALoadEndsItAtItsNextPart) {
  const fs::path dir = variant("quit", [](WhisperDimensions& d) { d.nTextLayer = 1 << 20; });
  const SafetensorsLayout layout = [&] {
    std::ifstream in(dir / "weights.safetensors", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseSafetensors({reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()});
  }();
  const auto norm = std::find_if(layout.entries.begin(), layout.entries.end(),
                                 [](const SafetensorsEntry& e) { return e.name == "encoder.ln_post.bias"; });
  ASSERT_NE(norm, layout.entries.end());
  const std::string again = "\"encoder.ln_post.bias\":{\"dtype\":\"F16\",\"shape\":[" + std::to_string(norm->shape[0]) +
                            "],\"data_offsets\":[" + std::to_string(norm->begin) + "," + std::to_string(norm->end) + "]}";
  tools::extendWeightsHeader(dir / "weights.safetensors", 400000, [&](std::int64_t) { return again; });

  std::exception_ptr error;
  bool done = false;
  startLoad(dir, error, done);
  while (gate.activeJobs() == 0 && !done) std::this_thread::yield();
  ASSERT_FALSE(done) << "the load ended before it was inside the gate: " << codeOf(error);
  // Whether the close finds the gate drained is a race: the load asks the gate so often that
  // it may see the close and leave while the close lets go of the gate's lock. Only the
  // cancellation tells that the load ended at its next part rather than loading whole.
  gate.close(0);
  ASSERT_TRUE(executor.runUntil([&] { return done; }, std::chrono::seconds(300)));
  EXPECT_TRUE(isCancellation(error)) << codeOf(error);
  EXPECT_EQ(gate.activeJobs(), 0);
}

}  // namespace
}  // namespace tovik::speech
