// Loading a model folder: its configuration checked, its weights compared with the model the
// configuration describes (by name, kind and shape, before anything is made), a stop during the
// load, load-time quantisation.
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "speech/WhisperModel.h"
#include "speech/tensor/BufferPool.h"
#include "speech/tensor/Int8Product.h"
#include "speech/tensor/Matmul.h"
#include "speech/tensor/MemoryAccounting.h"
#include "speech/tensor/Safetensors.h"
#include "speech/tensor/TensorError.h"
#include "tests/speech/ProcessStatus.h"
#include "tools/whisper/TestModel.h"

namespace tovik::speech {
namespace {

namespace fs = std::filesystem;

// The small test model in float16 and 8 bits, written once; each test's variants in a folder of
// its own.
class WhisperLoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("tovik-whisper-load-" + std::to_string(::getpid()));
    tools::TestModelOptions options;
    options.dims = tools::smallTestDimensions();
    tools::writeTestModel(root_ / "f16", options);
    options.quantization = WhisperQuantization{64, 8};
    tools::writeTestModel(root_ / "q8", options);
    // The same with 8 MB of metadata in its header.
    tools::writeTestModel(root_ / "q8-note", options);
    const std::string note(std::size_t{8} << 20, 'a');
    tools::extendWeightsHeader(root_ / "q8-note" / "weights.safetensors", 1,
                               [&](std::int64_t) { return "\"__metadata__\":{\"note\":\"" + note + "\"}"; });
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }
  void SetUp() override { setModelGemmType(GemmType::float32); }
  void TearDown() override {
    fs::remove_all(dir_);
    setModelProducts(defaultModelProducts());
  }

  static inline fs::path root_;
  fs::path dir_ = root_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // A copy of the float16 model with its config replaced and its weights passed through `edit`.
  template <class Edit>
  fs::path variant(const std::string& config, Edit edit, const char* form = "f16") {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "config.json") << config;
    auto weights = readSafetensors(root_ / form / "weights.safetensors");
    edit(weights);
    writeSafetensors(dir_ / "weights.safetensors", weights);
    return dir_;
  }
  fs::path variant(const std::string& config) {
    return variant(config, [](auto&) {});
  }
  static std::string config(const std::function<void(nlohmann::json&)>& change = {}) {
    tools::TestModelOptions options;
    options.dims = tools::smallTestDimensions();
    nlohmann::json j = nlohmann::json::parse(tools::testModelConfig(options));
    if (change) change(j);
    return j.dump();
  }
};

template <class E>
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return *e.caseName() + ": " + e.description();
  }
  return "no error";
}

std::string modelError(const fs::path& dir) {
  try {
    WhisperModel::load(dir);
  } catch (const WhisperModelError& e) {
    return *e.caseName() + " " + e.payload();
  }
  return "loaded";
}

TEST_F(WhisperLoadTest, ConfigurationErrors) {
  const auto erase = [](const char* key) { return [key](nlohmann::json& j) { j.erase(key); }; };
  const auto set = [](const char* key, nlohmann::json v) { return [key, v](nlohmann::json& j) { j[key] = v; }; };
  struct Case {
    const char* what;
    std::function<void(nlohmann::json&)> change;
    std::string expected;
  };
  const Case cases[] = {
      {"no n_mels", erase("n_mels"), "badConfig key \"n_mels\" is missing"},
      {"string dimension", set("n_vocab", "51866"), "badConfig key \"n_vocab\" is not an integer"},
      {"root is an array", [](nlohmann::json& j) { j = nlohmann::json::array({1}); }, "badConfig the root is not an object"},
      {"quantisation without group size", set("quantization", {{"bits", 8}}),
       "badConfig key \"group_size\" is missing in \"quantization\""},
      {"mode mxfp4", set("quantization", {{"group_size", 64}, {"bits", 4}, {"mode", "mxfp4"}}),
       "unsupportedQuantization mode mxfp4"},
      {"7 bits", set("quantization", {{"group_size", 64}, {"bits", 7}}), "unsupportedQuantization 7 bits"},
      {"group size 48", set("quantization", {{"group_size", 48}, {"bits", 8}}), "unsupportedQuantization group size 48"},
      {"vocabulary beyond the language table", set("n_vocab", 51867),
       "badConfig n_vocab 51867 implies 101 languages; the language table has 100"},
      {"vocabulary without special tokens", set("n_vocab", 1000), "badConfig n_vocab 1000 is smaller than the tokenizer's 51864"},
      {"heads do not divide the width", set("n_text_head", 5), "badConfig n_text_state is not a multiple of n_text_head"},
      {"zero heads", set("n_audio_head", 0), "badConfig n_audio_head = 0 is out of range"},
      {"odd mel count", set("n_mels", 81), "badConfig n_mels must be 80 or 128, not 81"},
      {"widths differ", set("n_audio_state", 128), "badConfig n_audio_state and n_text_state differ"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_);
    EXPECT_EQ(modelError(variant(config(c.change))), c.expected) << c.what;
  }
  // The description the user sees.
  fs::remove_all(dir_);
  const std::string described = errorOf<WhisperModelError>([&] { WhisperModel::load(variant(config(erase("n_mels")))); });
  EXPECT_EQ(described, "badConfig: Некорректный config.json: key \"n_mels\" is missing");
}

TEST_F(WhisperLoadTest, MissingFiles) {
  fs::create_directories(dir_);
  EXPECT_EQ(errorOf<WhisperModelError>([&] { WhisperModel::load(dir_); }),
            "missingFile: Файл модели не найден: config.json");
  std::ofstream(dir_ / "config.json") << config();
  EXPECT_EQ(modelError(dir_), "missingFile weights.safetensors");
}

// A model file that is there but is no regular file, or larger than any configuration, is
// named by what it is, not as missing.
TEST_F(WhisperLoadTest, AFileThatIsNoRegularFileOrTooLargeIsNamedByWhatItIs) {
  struct Case {
    const char* what;
    const char* file;
    std::function<void(const fs::path&)> make;
    std::string expected;
  };
  const auto folder = [](const fs::path& file) { fs::create_directory(file); };
  const auto pipe = [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); };
  const Case cases[] = {
      {"configuration folder", "config.json", folder,
       "notAFile: Файл модели не является обычным файлом: config.json"},
      {"configuration pipe", "config.json", pipe, "notAFile: Файл модели не является обычным файлом: config.json"},
      {"configuration of 1 MB and a byte", "config.json",
       [](const fs::path& file) { std::ofstream(file) << config() << std::string(1 << 20, ' '); },
       "tooLarge: Файл модели слишком большой: config.json"},
      {"weights folder", "weights.safetensors", folder,
       "notAFile: Файл модели не является обычным файлом: weights.safetensors"},
      {"weights pipe", "weights.safetensors", pipe,
       "notAFile: Файл модели не является обычным файлом: weights.safetensors"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "config.json") << config();
    fs::remove(dir_ / c.file);
    c.make(dir_ / c.file);
    EXPECT_EQ(errorOf<WhisperModelError>([&] { WhisperModel::load(dir_); }), c.expected) << c.what;
  }
}

TEST_F(WhisperLoadTest, WeightsThatDoNotFitAreRejectedWithTheirError) {
  using Weights = std::map<std::string, Tensor>;
  // Dimensions that do not fit the weights.
  EXPECT_EQ(errorOf<ParameterUpdateError>([&] { WhisperModel::load(variant(config([](auto& j) { j["n_text_ctx"] = 64; }))); }),
            "shapeMismatch: Веса не подходят к модели: \"decoder.positional_embedding\" has shape [32, 64], expected [64, 64]");
  fs::remove_all(dir_);
  EXPECT_EQ(errorOf<ParameterUpdateError>([&] {
              WhisperModel::load(variant(config(), [](Weights& w) { w.erase("decoder.blocks.1.mlp2.bias"); }));
            }),
            "missingKey: Веса не подходят к модели: no value for \"decoder.blocks.1.mlp2.bias\"");
  fs::remove_all(dir_);
  EXPECT_EQ(errorOf<ParameterUpdateError>([&] {
              WhisperModel::load(variant(config(), [](Weights& w) { w["encoder.extra"] = Tensor::zeros({2}, DType::float16); }));
            }),
            "unexpectedKey: Веса не подходят к модели: the file has \"encoder.extra\", which the model lacks");
  fs::remove_all(dir_);
  EXPECT_EQ(errorOf<ParameterUpdateError>([&] {
              WhisperModel::load(variant(config(), [](Weights& w) {
                w["encoder.ln_post.bias"] = Tensor::zeros({64}, DType::int32);
              }));
            }),
            "wrongType: Веса не подходят к модели: \"encoder.ln_post.bias\" has data type I32");
  // A quantised model whose group size does not fit the stored scales.
  fs::remove_all(dir_);
  EXPECT_EQ(errorOf<ParameterUpdateError>([&] {
              WhisperModel::load(variant(config([](auto& j) { j["quantization"] = {{"group_size", 32}, {"bits", 8}}; }),
                                         [](Weights&) {}, "q8"));
            }).substr(0, 14),
            "shapeMismatch:");
}

// The file's tensors against the model the configuration describes, by name, kind of data and
// shape, before anything is made: the update's errors and wording, and where a whole block is
// missing, how many the file holds.
TEST_F(WhisperLoadTest, WeightsAreComparedWithTheConfigurationBeforeAnythingIsMade) {
  using Weights = std::map<std::string, Tensor>;
  const Weights f16 = readSafetensors(root_ / "f16" / "weights.safetensors");
  const Weights q8 = readSafetensors(root_ / "q8" / "weights.safetensors");
  const auto layout = [](const Weights& weights, const std::function<void(Weights&)>& edit = {}) {
    Weights w = weights;
    if (edit) edit(w);
    SafetensorsLayout file;
    for (const auto& [name, t] : w) file.entries.push_back({name, t.dtype(), t.shape(), 0, 0});
    return file;
  };
  const auto dims = [](const std::function<void(WhisperDimensions&)>& change = {}) {
    WhisperDimensions d = tools::smallTestDimensions();
    if (change) change(d);
    return d;
  };
  const auto with = [](std::string name, Tensor t) { return [name, t](Weights& w) { w[name] = t; }; };
  const auto without = [](std::string prefix) {
    return [prefix](Weights& w) { std::erase_if(w, [&](const auto& kv) { return kv.first.starts_with(prefix); }); };
  };
  const auto padded = [](std::string part) {
    return [part](Weights& w) {
      for (int i = 2; i < 100000; ++i) w[part + ".blocks." + std::to_string(i) + ".mlp_ln.bias"] = Tensor::zeros({0}, DType::float16);
    };
  };
  const std::optional<WhisperQuantization> none, eightBit = WhisperQuantization{64, 8};
  const std::string mismatch = "Веса не подходят к модели: ";
  struct Case {
    const char* what;
    WhisperDimensions dims;
    std::optional<WhisperQuantization> quantization;
    SafetensorsLayout file;
    std::string expected;
  };
  const Case cases[] = {
      {"the model's own file", dims(), none, layout(f16), "no error"},
      {"its 8-bit file", dims(), eightBit, layout(q8), "no error"},
      {"far more decoder blocks", dims([](auto& d) { d.nTextLayer = 100000; }), none, layout(f16),
       "missingKey: " + mismatch +
           "no value for \"decoder.blocks.2.attn.query.weight\": the file holds 2 such blocks, config.json counts 100000"},
      {"one more encoder block", dims([](auto& d) { d.nAudioLayer = 3; }), none, layout(f16),
       "missingKey: " + mismatch +
           "no value for \"encoder.blocks.2.attn.query.weight\": the file holds 2 such blocks, config.json counts 3"},
      {"a block missing in between", dims(), none, layout(f16, without("decoder.blocks.0.")),
       "missingKey: " + mismatch +
           "no value for \"decoder.blocks.0.attn.query.weight\": the file holds 1 such blocks, config.json counts 2"},
      {"one empty tensor per block index up to 100000", dims([](auto& d) { d.nTextLayer = 100000; }), none,
       layout(f16, padded("decoder")),
       "shapeMismatch: " + mismatch + "\"decoder.blocks.10.mlp_ln.bias\" has shape [0], expected [64]"},
      {"the same in the encoder", dims([](auto& d) { d.nAudioLayer = 100000; }), none, layout(f16, padded("encoder")),
       "shapeMismatch: " + mismatch + "\"encoder.blocks.10.mlp_ln.bias\" has shape [0], expected [64]"},
      {"fewer decoder blocks", dims([](auto& d) { d.nTextLayer = 1; }), none, layout(f16),
       "unexpectedKey: " + mismatch + "the file has \"decoder.blocks.1.attn.key.weight\", which the model lacks"},
      {"an index the model never makes", dims(), none, layout(f16, with("decoder.blocks.01.mlp_ln.bias", f16.at("decoder.ln.bias"))),
       "unexpectedKey: " + mismatch + "the file has \"decoder.blocks.01.mlp_ln.bias\", which the model lacks"},
      {"a negative index", dims(), none, layout(f16, with("decoder.blocks.-1.mlp_ln.bias", f16.at("decoder.ln.bias"))),
       "unexpectedKey: " + mismatch + "the file has \"decoder.blocks.-1.mlp_ln.bias\", which the model lacks"},
      {"no index", dims(), none, layout(f16, with("encoder.blocks.x.y", f16.at("decoder.ln.bias"))),
       "unexpectedKey: " + mismatch + "the file has \"encoder.blocks.x.y\", which the model lacks"},
      {"a tensor of another shape", dims(), none, layout(f16, with("encoder.conv2.bias", Tensor::zeros({63}, DType::float16))),
       "shapeMismatch: " + mismatch + "\"encoder.conv2.bias\" has shape [63], expected [64]"},
      {"integers for floats", dims(), none, layout(f16, with("encoder.ln_post.bias", Tensor::zeros({64}, DType::int32))),
       "wrongType: " + mismatch + "\"encoder.ln_post.bias\" has data type I32"},
      {"scales of other groups than the configuration's", dims(), WhisperQuantization{32, 8}, layout(q8),
       "shapeMismatch: " + mismatch + "\"decoder.blocks.0.attn.key.biases\" has shape [64, 1], expected [64, 2]"},
      {"a quantised file whose configuration has no quantisation", dims(), none, layout(q8),
       "unexpectedKey: " + mismatch + "the file has \"decoder.blocks.0.attn.key.biases\", which the model lacks"},
      {"a quantised layer without its biases", dims(), eightBit, layout(q8, without("decoder.blocks.1.mlp2.biases")),
       "missingKey: " + mismatch + "no value for \"decoder.blocks.1.mlp2.biases\""},
      {"packed words stored as floats", dims(), eightBit,
       layout(q8, with("encoder.blocks.0.mlp1.weight", Tensor::zeros(q8.at("encoder.blocks.0.mlp1.weight").shape(), DType::float16))),
       "wrongType: " + mismatch + "\"encoder.blocks.0.mlp1.weight\" has data type F16"},
      {"a width that does not divide into the groups", dims(), WhisperQuantization{128, 8}, layout(q8),
       "badConfig: Некорректный config.json: a layer width does not divide into quantisation groups of 128 at 8 bits"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf<Error>([&] { WhisperModel::checkWeights(c.dims, c.quantization, c.file); }), c.expected) << c.what;
  }
}

// A configuration that counts far more blocks than the file holds is refused before the model
// is made: the same error as any other mismatch, without building a hundred thousand blocks
// first (before: 1.9 GB and 42 s before the error).
TEST_F(WhisperLoadTest, AHugeBlockCountIsRefusedBeforeAnythingIsMade) {
  for (const char* key : {"n_text_layer", "n_audio_layer"}) {
    SCOPED_TRACE(key);
    fs::remove_all(dir_);
    const fs::path dir = variant(config([key](auto& j) { j[key] = 100000; }));
    memory::clearCache();
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::int64_t resident = statusBytes("VmRSS");
    const std::string error = errorOf<ParameterUpdateError>([&] { WhisperModel::load(dir); });
    EXPECT_LT(statusBytes("VmHWM") - resident, std::int64_t{32} << 20) << "no memory in proportion to the claim";
    EXPECT_EQ(error.substr(0, error.find(':')), "missingKey") << error;
    EXPECT_NE(error.find("config.json counts 100000"), std::string::npos) << error;
  }
}

// The weights file's header is compared with the model as it is read: it ends at the first
// tensor the model lacks, or once the header has named more tensors than the model holds (one
// name given a million times, which a document reader keeps as one), with the rest of the
// header neither read nor kept, and a stop asked for while it is read ends it. Before, the
// whole header was read and kept first (400 MB and 9 s for a million names) without asking,
// and the repeated name loaded.
TEST_F(WhisperLoadTest, TheWeightsHeaderIsComparedAsItIsRead) {
  const std::int64_t parameters = static_cast<std::int64_t>(
      WhisperModel(tools::smallTestDimensions(), DType::float16, std::nullopt, WhisperAttentionImplementation::reference)
          .parameters()
          .size());
  const SafetensorsLayout own = [&] {
    const MappedFile file(root_ / "f16" / "weights.safetensors");
    return parseSafetensors(file.bytes());
  }();
  const auto norm = std::find_if(own.entries.begin(), own.entries.end(),
                                 [](const SafetensorsEntry& e) { return e.name == "encoder.ln_post.bias"; });
  ASSERT_NE(norm, own.entries.end());
  const std::string again = "\"encoder.ln_post.bias\":{\"dtype\":\"F16\",\"shape\":[64],\"data_offsets\":[" +
                            std::to_string(norm->begin) + "," + std::to_string(norm->end) + "]}";
  struct Case {
    const char* what;
    std::function<std::string(std::int64_t)> entry;
    std::string expected;
  };
  const Case cases[] = {
      {"one name a million times", [&](std::int64_t) { return again; },
       "unexpectedKey: Веса не подходят к модели: the file names more tensors than the " + std::to_string(parameters) +
           " the model holds"},
      {"a million blocks after the model's own", [](std::int64_t i) { return tools::paddedBlockEntry("decoder", i + 2); },
       "unexpectedKey: Веса не подходят к модели: the file has \"decoder.blocks.2.mlp_ln.bias\", which the model lacks"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    const fs::path dir = variant(config());
    tools::extendWeightsHeader(dir / "weights.safetensors", 1 << 20, c.entry);
    memory::clearCache();
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::int64_t resident = statusBytes("VmRSS");
    EXPECT_EQ(errorOf<ParameterUpdateError>([&] { WhisperModel::load(dir); }), c.expected) << c.what;
    EXPECT_LT(statusBytes("VmHWM") - resident, std::int64_t{16} << 20) << c.what << ": the rest was neither read nor kept";
  }

  // A configuration that counts blocks enough to hold every name: the header is read to its
  // end, asking whether to stop as it goes, and a stop (a quit) ends it there.
  fs::remove_all(dir_);
  const fs::path dir = variant(config([](auto& j) { j["n_text_layer"] = 1 << 20; }));
  tools::extendWeightsHeader(dir / "weights.safetensors", 1 << 20, cases[0].entry);
  WhisperModel::LoadControl control;
  int asked = 0;
  control.stopRequested = [&] { return ++asked == 100; };
  EXPECT_THROW(WhisperModel::load(dir, WhisperAttentionImplementation::fused, std::nullopt, control), CancellationError);
  EXPECT_EQ(asked, 100) << "asked while the header is read, and nothing after the stop";
}

// A stop asked for during a load (a quit) ends it at once: at every place the load asks, the
// load ends there with the cancellation and gives back what it took. It asks as it compares the
// weights file's header (every few dozen tensors), before the weights are read, between slices
// of the file, before each layer it quantises and each block it prepares, so that no part
// between two asks is larger than one layer or block (or a megabyte of the header).
TEST_F(WhisperLoadTest, AStopEndsTheLoadWhereItIsAsked) {
  using Quantization = WhisperModel::LoadTimeQuantization;
  struct Form {
    const char* what;
    fs::path dir;
    std::optional<Quantization> onLoad;
  };
  const Form forms[] = {{"8-bit", root_ / "q8", std::nullopt},
                        {"8-bit with megabytes of metadata", root_ / "q8-note", std::nullopt},
                        {"16-bit quantised while it loads", root_ / "f16", Quantization{Quantization::Scope::all, 64, 8}}};
  for (const Form& form : forms) {
    SCOPED_TRACE(form.what);
    WhisperModel::LoadControl control;
    int asks = 0;
    control.stopRequested = [&] { return ++asks < 0; };
    const auto model = WhisperModel::load(form.dir, WhisperAttentionImplementation::fused, form.onLoad, control);
    const WhisperDimensions& d = model->dims();
    int layers = 0;
    for (auto& [path, module] : model->modules()) layers += dynamic_cast<QuantizableModule*>(module) != nullptr;
    EXPECT_GE(asks, 1 + layers + d.nAudioLayer + d.nTextLayer);
    for (int stopAt = 1; stopAt <= asks; ++stopAt) {
      memory::clearCache();
      const std::int64_t active = memory::activeBytes();
      int asked = 0;
      control.stopRequested = [&] { return ++asked == stopAt; };
      EXPECT_THROW(WhisperModel::load(form.dir, WhisperAttentionImplementation::fused, form.onLoad, control), CancellationError)
          << stopAt;
      EXPECT_EQ(asked, stopAt) << "nothing after the stop";
      memory::clearCache();
      EXPECT_EQ(memory::activeBytes(), active) << stopAt;
    }
  }
}

// Metadata of megabytes in the weights file's header: the header is read once, asking whether
// to stop after every megabyte of it (a quit during it ends there), not read whole a second time
// when the weights are read.
TEST_F(WhisperLoadTest, ALongHeaderIsReadOnceAskingAsItGoes) {
  const auto asksOfALoad = [](const fs::path& dir) {
    WhisperModel::LoadControl control;
    int asks = 0;
    control.stopRequested = [&] { return ++asks < 0; };
    WhisperModel::load(dir, WhisperAttentionImplementation::fused, std::nullopt, control);
    return asks;
  };
  EXPECT_EQ(asksOfALoad(root_ / "q8-note") - asksOfALoad(root_ / "q8"), 8) << "one ask per megabyte, of one reading";
}

TEST_F(WhisperLoadTest, TruncatedOrForgedWeightsFileIsAnError) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "config.json") << config();
  std::ifstream in(root_ / "f16" / "weights.safetensors", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const std::size_t keep : {std::size_t{0}, std::size_t{5}, std::size_t{200}, bytes.size() / 2, bytes.size() - 1}) {
    std::ofstream(dir_ / "weights.safetensors", std::ios::binary | std::ios::trunc) << bytes.substr(0, keep);
    EXPECT_EQ(errorOf<SafetensorsError>([&] { WhisperModel::load(dir_); }).substr(0, 10), "truncated:") << keep;
  }
}

// Weights no trained model has are refused as such, in the 16-bit and the 8-bit form: a
// normalisation that gains nothing (every value zero behind an intact header, as a file zeroed in
// place leaves it, or one norm's gains), and a value that is not finite in a checked small
// tensor. A bias of zeros is no sign: scripted models are made of them.
TEST_F(WhisperLoadTest, WeightsNoTrainedModelHasAreRefused) {
  using Weights = std::map<std::string, Tensor>;
  const auto copyOf = [](const Tensor& t) {
    Tensor copy = Tensor::empty(t.shape(), t.dtype());
    std::memcpy(copy.mutableData<std::byte>(), t.bytes(), t.nbytes());
    return copy;
  };
  const auto zero = [](const char* name) {
    return [name](Weights& w) { w[name] = Tensor::zeros(w.at(name).shape(), w.at(name).dtype()); };
  };
  const auto zeroEveryNorm = [](Weights& w) {
    for (auto& [name, t] : w) {
      if (name.ends_with("ln.weight") || name.ends_with("ln_post.weight")) t = Tensor::zeros(t.shape(), t.dtype());
    }
  };
  // Half-float bits: a quiet NaN and +infinity.
  const auto poison = [&](const char* name, std::uint16_t bits) {
    return [&copyOf, name, bits](Weights& w) {
      Tensor t = copyOf(w.at(name));
      t.mutableData<std::uint16_t>()[t.numel() / 2] = bits;
      w[name] = t;
    };
  };
  struct Case {
    const char* what;
    std::function<void(Weights&)> edit;
    std::string error;
  };
  const Case cases[] = {
      {"every norm zeroed", zeroEveryNorm, "untrained decoder.blocks.0.attn_ln.weight: all zero"},
      {"one norm zeroed", zero("encoder.blocks.1.mlp_ln.weight"), "untrained encoder.blocks.1.mlp_ln.weight: all zero"},
      {"the final norm zeroed", zero("decoder.ln.weight"), "untrained decoder.ln.weight: all zero"},
      {"NaN in a position", poison("decoder.positional_embedding", 0x7e00),
       "untrained decoder.positional_embedding: not finite"},
      {"infinity in a convolution's bias", poison("encoder.conv1.bias", 0x7c00),
       "untrained encoder.conv1.bias: not finite"},
      {"NaN in a norm's bias", poison("encoder.ln_post.bias", 0xfe00), "untrained encoder.ln_post.bias: not finite"},
      {"a zero bias", zero("encoder.conv2.bias"), "loaded"},
  };
  const std::string q8 = config([](auto& j) { j["quantization"] = {{"group_size", 64}, {"bits", 8}}; });
  for (const char* form : {"f16", "q8"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(form) + ": " + c.what);
      fs::remove_all(dir_);
      EXPECT_EQ(modelError(variant(std::string(form) == "q8" ? q8 : config(), c.edit, form)), c.error);
    }
    // Every value zeroed in place behind the header, as the file was: same size, same header.
    SCOPED_TRACE(std::string(form) + ": zeroed in place");
    fs::remove_all(dir_);
    const fs::path dir = variant(std::string(form) == "q8" ? q8 : config(), [](Weights&) {}, form);
    std::fstream file(dir / "weights.safetensors", std::ios::binary | std::ios::in | std::ios::out);
    std::uint64_t headerLength = 0;
    file.read(reinterpret_cast<char*>(&headerLength), sizeof headerLength);
    const std::uint64_t size = fs::file_size(dir / "weights.safetensors");
    file.seekp(static_cast<std::streamoff>(8 + headerLength));
    const std::string zeros(size - 8 - headerLength, '\0');
    file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    file.close();
    EXPECT_EQ(fs::file_size(dir / "weights.safetensors"), size);
    EXPECT_EQ(modelError(dir).substr(0, 10), "untrained ");
    EXPECT_TRUE(modelError(dir).ends_with(".weight: all zero")) << modelError(dir);
  }
}

TEST_F(WhisperLoadTest, PartlyQuantisedFileAndLoadTimeScopes) {
  // A stored quantisation whose file lacks ".scales" for one layer loads it in full precision.
  const auto dir = variant(config([](auto& j) { j["quantization"] = {{"group_size", 64}, {"bits", 8}}; }), [this](auto& w) {
    const auto full = readSafetensors(root_ / "f16" / "weights.safetensors");
    for (const char* part : {"weight", "scales", "biases"}) w.erase(std::string("encoder.blocks.0.mlp1.") + part);
    w["encoder.blocks.0.mlp1.weight"] = full.at("encoder.blocks.0.mlp1.weight");
  }, "q8");
  const auto model = WhisperModel::load(dir);
  // Load-time quantisation is ignored for a model stored quantised: that layer stays full.
  const auto asked = WhisperModel::load(dir, WhisperAttentionImplementation::fused,
                                        WhisperModel::LoadTimeQuantization{WhisperModel::LoadTimeQuantization::Scope::all, 64, 8});
  for (auto* m : {model.get(), asked.get()}) {
    for (auto& [path, module] : m->modules()) {
      if (auto* q = dynamic_cast<QuantizableModule*>(module)) {
        EXPECT_EQ(q->isQuantized(), path != "encoder.blocks.0.mlp1") << path;
      }
    }
  }
  // Scope decoder quantises the decoder's layers (the token embedding too), not the encoder's.
  const auto decoderOnly = WhisperModel::load(root_ / "f16", WhisperAttentionImplementation::fused,
                                              WhisperModel::LoadTimeQuantization{WhisperModel::LoadTimeQuantization::Scope::decoder, 64, 8});
  int quantized = 0;
  for (auto& [path, module] : decoderOnly->modules()) {
    if (auto* q = dynamic_cast<QuantizableModule*>(module)) {
      EXPECT_EQ(q->isQuantized(), path.starts_with("decoder.")) << path;
      quantized += q->isQuantized();
    }
  }
  EXPECT_EQ(quantized, 1 + 2 * 10);  // embedding + per block 8 attention projections and 2 MLP layers
}

}  // namespace
}  // namespace tovik::speech
