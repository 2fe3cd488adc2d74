// Loading through the runtime, as the program does: a folder whose weights or configuration do
// not fit fails before the model is made and leaves nothing behind, and a quit during a load
// ends it at its next part.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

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

std::string codeOf(const std::exception_ptr& error) {
  if (!error) return "loaded";
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    return e.typeName() + "." + e.caseName().value_or("");
  } catch (...) {
    return "another error";
  }
}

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
  // model's own are 0 and 1) up to 100000.
  fs::path variant(const std::string& name, const std::function<void(WhisperDimensions&)>& change,
                   const std::string& padded = "") {
    const fs::path dir = dir_ / name;
    fs::create_directories(dir);
    tools::TestModelOptions o = options();
    change(o.dims);
    std::ofstream(dir / "config.json") << tools::testModelConfig(o);
    if (padded.empty()) {
      fs::copy_file(root_ / "model" / "weights.safetensors", dir / "weights.safetensors");
      return dir;
    }
    auto weights = readSafetensors(root_ / "model" / "weights.safetensors");
    for (int i = 2; i < 100000; ++i) {
      weights[padded + ".blocks." + std::to_string(i) + ".mlp_ln.bias"] = Tensor::zeros({0}, DType::float16);
    }
    writeSafetensors(dir / "weights.safetensors", weights);
    return dir;
  }

  // Starts a load of `folder`; `done` is set when it has ended, with its error in `error`.
  void startLoad(const fs::path& folder, std::exception_ptr& error, bool& done) {
    WhisperRuntime::Options o;
    o.bundle = ResourceBundle(TOVIK_SPEECH_BUNDLE_DIR);
    scope.spawn(ending(WhisperRuntime::load(folder, o, &gate, &clock), &error, &done));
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

// The quit closes the work gate while the load reads the configuration (a pipe in its place, so
// the test knows the load is there); the load sees it at its next part and ends with the
// cancellation, and the gate drains, instead of the quit waiting for the whole model.
TEST_F(WhisperRuntimeLoadTest, AQuitDuringALoadEndsItAtItsNextPart) {
  const fs::path dir = variant("quit", [](WhisperDimensions&) {});
  const std::string config = tools::testModelConfig(options());
  fs::remove(dir / "config.json");
  ASSERT_EQ(::mkfifo((dir / "config.json").c_str(), 0600), 0);
  std::exception_ptr error;
  bool done = false;
  startLoad(dir, error, done);
  const int pipe = ::open((dir / "config.json").c_str(), O_WRONLY);  // returns once the load opened it
  ASSERT_GE(pipe, 0);
  EXPECT_FALSE(gate.close(0)) << "the load is inside the gate";
  ASSERT_EQ(::write(pipe, config.data(), config.size()), static_cast<ssize_t>(config.size()));
  ::close(pipe);
  ASSERT_TRUE(executor.runUntil([&] { return done; }, std::chrono::seconds(300)));
  EXPECT_TRUE(isCancellation(error)) << codeOf(error);
  EXPECT_EQ(gate.activeJobs(), 0);
}

}  // namespace
}  // namespace tovik::speech
