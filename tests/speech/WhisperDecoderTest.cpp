#include "speech/WhisperDecoder.h"

#include <gtest/gtest.h>

#include <numeric>

#include "speech/CompressionRatio.h"
#include "speech/GPUWorkGate.h"
#include "speech/WhisperAudio.h"
#include "ScriptedModels.h"

namespace tovik::speech {
namespace {

using testing::bundleTokenizer;
using testing::kScriptText;
using testing::scripted;
using testing::ScriptedModelFolder;
using testing::scriptTokens;
using Variant = tools::ScriptedModelOptions::Variant;

// One scripted model loaded, its decoder, and the features of a silent window.
struct Loaded {
  explicit Loaded(const tools::ScriptedModelOptions& options, const std::string& name,
                  std::function<bool()> closing = nullptr)
      : folder(options, name),
        model(WhisperModel::load(folder.path())),
        decoder(*model, bundleTokenizer(), std::move(closing), TokenSampler(42)),
        features(decoder.encode(Tensor::zeros({WhisperAudio::nFrames, 80}, DType::float32))) {}
  ScriptedModelFolder folder;
  std::unique_ptr<WhisperModel> model;
  WhisperDecoder decoder;
  Tensor features;
};

WhisperDecodeOptions options(int sampleLength = 224, std::vector<int> prompt = {}) {
  WhisperDecodeOptions o;
  o.language = "ru";
  o.promptTokens = std::move(prompt);
  o.sampleLength = sampleLength;
  return o;
}

class WhisperDecoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { script_ = new Loaded(scripted(scriptTokens()), "decoder"); }
  static void TearDownTestSuite() { delete script_; }
  static inline Loaded* script_ = nullptr;
};

TEST_F(WhisperDecoderTest, GreedyDecodingReturnsTheScriptAndItsText) {
  const WhisperDecodeResult result = script_->decoder.decode(script_->features, options());
  EXPECT_EQ(result.tokens, scriptTokens());
  EXPECT_EQ(result.text, "Hello world, this is a test.") << "trimmed of the leading space";
  EXPECT_FALSE(result.hitTokenBudget);
  EXPECT_GT(result.avgLogprob, -0.01f);
  EXPECT_LT(result.noSpeechProb, 0.01f);
  EXPECT_EQ(result.compressionRatio, compressionRatio(result.text));
  EXPECT_EQ(result.temperature, 0.0f);
  // Greedy decoding is deterministic, whatever the prompt.
  EXPECT_EQ(script_->decoder.decode(script_->features, options(224, {1, 2, 3})), result);
}

TEST_F(WhisperDecoderTest, AWiderDeeperScriptedModelQuantisedToEightBitsStillSpeaksItsScript) {
  // The shape of a bigger model (the benchmarks use large-v3-turbo's): the script rides on
  // the width and the first decoder MLP, and survives the 8-bit groups.
  tools::ScriptedModelOptions wide = scripted(scriptTokens());
  WhisperDimensions dims = tools::scriptedModelDimensions(80);
  dims.nAudioState = dims.nTextState = 256;
  dims.nAudioHead = dims.nTextHead = 4;
  dims.nAudioLayer = dims.nTextLayer = 2;
  wide.dims = dims;
  wide.quantization = WhisperQuantization{64, 8};
  Loaded loaded(wide, "wide-8bit");
  ASSERT_TRUE(loaded.model->quantization().has_value());
  const WhisperDecodeResult result = loaded.decoder.decode(loaded.features, options());
  EXPECT_EQ(result.tokens, scriptTokens());
  EXPECT_FALSE(result.hitTokenBudget);
  EXPECT_GT(loaded.decoder.detectLanguage(loaded.features, {"ru", "en"}).at("ru"), 0.5f);
}

TEST_F(WhisperDecoderTest, TheBudgetEndsTheDecodeWithExactlyThatManyTokens) {
  const auto script = scriptTokens();
  for (const int budget : {1, 3, static_cast<int>(script.size()) - 1}) {
    const WhisperDecodeResult result = script_->decoder.decode(script_->features, options(budget));
    EXPECT_EQ(result.tokens, std::vector<int>(script.begin(), script.begin() + budget)) << budget;
    EXPECT_TRUE(result.hitTokenBudget) << budget;
  }
  // A budget of exactly the script: the last token is read, end of text never is.
  EXPECT_TRUE(script_->decoder.decode(script_->features, options(static_cast<int>(script.size()))).hitTokenBudget);
  EXPECT_FALSE(script_->decoder.decode(script_->features, options(static_cast<int>(script.size()) + 1)).hitTokenBudget);
  // Zero or less still samples one token.
  EXPECT_EQ(script_->decoder.decode(script_->features, options(0)).tokens.size(), 1u);
}

TEST_F(WhisperDecoderTest, TheInitialTokensKeepTheLastPartOfALongPrompt) {
  const auto& tokenizer = bundleTokenizer();
  const auto bare = script_->decoder.initialTokens(options());
  EXPECT_EQ(bare.tokens, (std::vector<int>{tokenizer.sot(), *tokenizer.languageToken("ru"), tokenizer.transcribe(),
                                           tokenizer.noTimestamps()}));
  EXPECT_EQ(bare.sotIndex, 0u);

  std::vector<int> prompt(500);
  std::iota(prompt.begin(), prompt.end(), 1000);
  const auto full = script_->decoder.initialTokens(options(224, prompt));
  ASSERT_EQ(full.tokens.size(), 1u + 223u + 4u);
  EXPECT_EQ(full.tokens.front(), tokenizer.sotPrev());
  EXPECT_EQ(full.tokens[1], 1000 + 500 - 223);
  EXPECT_EQ(full.tokens[223], 1499);
  EXPECT_EQ(full.sotIndex, 224u);
  // With L = 228 the budget is 448 − 228 = 220: the scripted chain still ends first, and
  // the decode runs to the end of the text context without error.
  EXPECT_EQ(script_->decoder.decode(script_->features, options(224, prompt)).tokens, scriptTokens());
  // An unknown language code leaves its token out.
  WhisperDecodeOptions unknown = options();
  unknown.language = "xx";
  EXPECT_EQ(script_->decoder.initialTokens(unknown).tokens.size(), 3u);
}

TEST_F(WhisperDecoderTest, TheFirstTokenIsNeverEndOfTextOrTheSpace) {
  const auto& tokenizer = bundleTokenizer();
  const int space = tokenizer.encode(" ").front();
  // Scripts that want end of text (the empty script) or a lone space first.
  for (const auto& [name, script] : std::vector<std::pair<std::string, std::vector<int>>>{
           {"eot-first", {}}, {"space-first", {space, 1000}}}) {
    Loaded loaded(scripted(script), name);
    const WhisperDecodeResult result = loaded.decoder.decode(loaded.features, options(5));
    ASSERT_FALSE(result.tokens.empty()) << name;
    EXPECT_NE(result.tokens.front(), tokenizer.eot()) << name;
    EXPECT_NE(result.tokens.front(), space) << name;
    EXPECT_EQ(loaded.decoder.blankMask()[static_cast<std::size_t>(space)], -INFINITY);
  }
  // The suppressed specials are never sampled.
  for (const int t : {tokenizer.sot(), tokenizer.noSpeech(), tokenizer.transcribe(), tokenizer.sotPrev()}) {
    EXPECT_EQ(script_->decoder.suppressMask()[static_cast<std::size_t>(t)], -INFINITY);
  }
  EXPECT_EQ(script_->decoder.suppressMask()[static_cast<std::size_t>(tokenizer.eot())], 0.0f);
}

TEST_F(WhisperDecoderTest, DetectionWeighsOnlyKnownCandidates) {
  const auto probabilities = script_->decoder.detectLanguage(script_->features, {"RU", "xx", "en"});
  ASSERT_EQ(probabilities.size(), 2u);
  EXPECT_NEAR(probabilities.at("ru") + probabilities.at("en"), 1.0f, 1e-6f);
  EXPECT_GT(probabilities.at("ru"), probabilities.at("en"));
  EXPECT_LT(probabilities.at("ru"), 1.0f) << "a clear preference, not a certainty";
  EXPECT_EQ(script_->decoder.detectLanguage(script_->features, {}).size(), 100u);
  EXPECT_TRUE(script_->decoder.detectLanguage(script_->features, {"xx"}).empty());
}

TEST_F(WhisperDecoderTest, APreparedWindowServesDetectionAndEveryAttempt) {
  const WhisperDecoder::Window window = script_->decoder.window(script_->features);
  EXPECT_EQ(script_->decoder.detectLanguage(window, {"ru", "en"}),
            script_->decoder.detectLanguage(script_->features, {"ru", "en"}));
  const WhisperDecodeResult alone = script_->decoder.decode(script_->features, options(224, {1, 2, 3}));
  EXPECT_EQ(script_->decoder.decode(window, options(224, {1, 2, 3})), alone);
  EXPECT_EQ(script_->decoder.decode(window, options(224, {1, 2, 3})), alone) << "a second attempt starts afresh";
  EXPECT_EQ(window.cross.front().length, 0);
}

TEST(WhisperDecoderVariants, AnEndlessChainHitsTheBudgetAndADoubtfulOneIsUnsure) {
  const auto script = scriptTokens();
  Loaded endless(scripted(script, Variant::endless), "endless");
  const WhisperDecodeResult looped = endless.decoder.decode(endless.features, options(224));
  EXPECT_EQ(looped.tokens.size(), 224u);
  EXPECT_TRUE(looped.hitTokenBudget);
  EXPECT_GT(looped.compressionRatio, 2.4f);

  Loaded doubtful(scripted(script, Variant::doubtful), "doubtful");
  const WhisperDecodeResult unsure = doubtful.decoder.decode(doubtful.features, options());
  EXPECT_EQ(unsure.tokens, script) << "greedy decoding still follows the script";
  EXPECT_LT(unsure.avgLogprob, -1.0f);
  EXPECT_GT(unsure.noSpeechProb, 0.6f);
}

TEST(WhisperDecoderGate, AClosingGateStopsTheLoopBeforeTheNextToken) {
  GPUWorkGate gate;
  int reads = 0;
  bool decoding = false;  // the window is encoded first, which reads the gate too
  const auto script = scriptTokens();
  // The gate closes while the third token is pending.
  Loaded loaded(scripted(script, Variant::endless), "closing", [&] {
    if (decoding && ++reads == 3) gate.close(0);
    return gate.isClosing();
  });
  decoding = true;
  const WhisperDecodeResult result = loaded.decoder.decode(loaded.features, options(224));
  EXPECT_EQ(result.tokens, std::vector<int>(script.begin(), script.begin() + 2));
  EXPECT_FALSE(result.hitTokenBudget);
  EXPECT_EQ(reads, 3);
}

// A quit during an encoding (the warm-up's, or a take's) ends it before the next part of an
// encoder block, with the cancellation: a window of a large model takes seconds, tens of them
// on a busy machine, and nothing of it is worth the quit's wait.
TEST(WhisperDecoderGate, AClosingGateStopsTheEncodingBeforeItsNextPart) {
  tools::ScriptedModelOptions deeper = scripted(scriptTokens());
  WhisperDimensions dims = tools::scriptedModelDimensions(80);
  dims.nAudioLayer = 3;
  deeper.dims = dims;
  int reads = 0, stopAt = 0;  // 0: never
  Loaded loaded(deeper, "encoding", [&] { return ++reads == stopAt; });
  const int asks = reads;
  EXPECT_EQ(asks, 3 * 3) << "a read before each block's attention and each of its MLP's two products";
  const Tensor mel = Tensor::zeros({WhisperAudio::nFrames, 80}, DType::float32);
  for (stopAt = 1; stopAt <= asks; ++stopAt) {
    reads = 0;
    EXPECT_THROW(loaded.decoder.encode(mel), CancellationError) << stopAt;
    EXPECT_EQ(reads, stopAt) << "nothing after the stop";
  }
}

TEST(CompressionRatio, SeparatesRepetitionFromSentences) {
  EXPECT_EQ(compressionRatio(""), 0.0f);
  std::string loop;
  for (int i = 0; i < 30; ++i) loop += "thank you for watching ";
  EXPECT_GT(compressionRatio(loop), 2.4f);
  EXPECT_LT(compressionRatio("The quick brown fox jumps over the lazy dog, then rests in the shade of an old oak."),
            2.4f);
  EXPECT_LT(compressionRatio("Привет, как дела? Сегодня мы обсудим новый план работы над проектом."), 2.4f);
}

}  // namespace
}  // namespace tovik::speech
