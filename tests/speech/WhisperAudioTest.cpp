/*
 * Tests the step that turns audio samples into log-mel frames, and the lookup of the resource
 * bundle that supplies its filter banks. Banks are compared with reference arrays on disk, and a
 * frame transform is compared with a slow double-precision version written here. Both transforms
 * get the same reflect-padded samples and the same bank, so a difference points at the transform
 * itself. The rest pins edge cases: frame counts, padding, window shape, error cases and which
 * bundle folder wins. Tests share no state; those that need files on disk create temporary
 * folders.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "speech/WhisperAudio.h"
#include "speech/tensor/TensorError.h"
#include "tests/support/TempFolder.h"

namespace tovik::speech {
namespace {

namespace WA = WhisperAudio;

ResourceBundle buildBundle() { return ResourceBundle(TOVIK_SPEECH_BUNDLE_DIR); }

// Reinterprets the file's bytes as floats in the machine's own byte order. The division rounds
// down, so a trailing partial float is dropped: 10 bytes give 2 values and 8 copied bytes.
std::vector<float> readFloats(const std::filesystem::path& file) {
  const std::string bytes = testing::readText(file);
  std::vector<float> values(bytes.size() / sizeof(float));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
  return values;
}

TEST(WhisperAudioTest, GeneratedBanksEqualTheReferenceArrays) {
  for (const int bands : {80, 128}) {
    const Tensor bank = WA::melFilters(bands, buildBundle());
    ASSERT_EQ(bank.shape(), (Shape{bands, 201}));
    const std::vector<float> reference =
        readFloats(std::filesystem::path(TOVIK_WHISPER_REFERENCE_DIR) / ("mel_filters_" + std::to_string(bands) + ".bin"));
    // Must be an ASSERT: the loop below indexes the reference by the size of our bank, so a
    // shorter file would be read past its end.
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(bands * 201));
    const std::vector<float> ours = bank.toVector();
    const float largest = *std::max_element(reference.begin(), reference.end());
    std::size_t identical = 0;
    float worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      worst = std::max(worst, std::abs(ours[i] - reference[i]));
      // Exact equality is counted apart from the worst error. With 80 bands there are 80 * 201 =
      // 16080 values, and more than 14472 of them must match.
      identical += ours[i] == reference[i] ? 1 : 0;
    }
    EXPECT_LE(worst, 1e-6f * largest) << bands << " bands";
    // A faithful Slaney bank computed in double matches nearly every value exactly.
    EXPECT_GT(identical, ours.size() * 9 / 10) << bands << " bands";
  }
}

// The log-mel of the same padded samples computed plainly in double: direct DFT, power, bank,
// floor, dynamic range and scale.
std::vector<double> directLogMel(const std::vector<float>& y, const std::vector<float>& bank, int bands) {
  // Counts the full 400-sample frames at a hop of 160, less the last one. For 1800 samples padded
  // to 2200, (2200 - 240) / 160 - 1 = 11, and the last frame used reads samples 1600 to 1999.
  const std::int64_t frames = (static_cast<std::int64_t>(y.size()) - 240) / 160 - 1;
  std::vector<double> mel(static_cast<std::size_t>(frames * bands));
  for (std::int64_t t = 0; t < frames; ++t) {
    std::vector<double> power(201);
    for (int k = 0; k < 201; ++k) {
      std::complex<double> sum = 0;
      for (int i = 0; i < 400; ++i) {
        // Dividing by 400 rather than 399 gives the periodic window, the form
        // TheHannWindowIsPeriodic expects.
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / 400);
        sum += y[static_cast<std::size_t>(t * 160 + i)] * w * std::polar(1.0, -2 * std::numbers::pi * k * i / 400);
      }
      power[static_cast<std::size_t>(k)] = std::norm(sum);
    }
    for (int m = 0; m < bands; ++m) {
      double e = 0;
      for (int k = 0; k < 201; ++k) e += power[static_cast<std::size_t>(k)] * bank[static_cast<std::size_t>(m * 201 + k)];
      // The floor keeps the logarithm finite for silence: an energy of 0 becomes -10.
      mel[static_cast<std::size_t>(t * bands + m)] = std::log10(std::max(e, 1e-10));
    }
  }
  // The maximum spans every frame and band, so the clamp needs a second pass after all of them are
  // computed. Values more than 8 below it are raised to top - 8 before scaling.
  const double top = *std::max_element(mel.begin(), mel.end());
  for (double& v : mel) v = (std::max(v, top - 8) + 4) / 4;
  return mel;
}

TEST(WhisperAudioTest, FramesMatchADirectDoublePrecisionTransform) {
  // A fixed seed makes the noise repeat from run to run, so a failure can be reproduced.
  std::mt19937 random(11);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::vector<float> samples(1800);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 16000)) +
                 noise(random);
  const Tensor bank = WA::melFilters(80, buildBundle());
  const std::vector<float> padded = WA::reflectPadded(samples, 200);
  const Tensor mel = WA::logMelWindow(padded, bank);
  const std::vector<double> expected = directLogMel(padded, bank.toVector(), 80);
  ASSERT_EQ(mel.shape(), (Shape{static_cast<std::int64_t>(expected.size() / 80), 80}));
  const std::vector<float> got = mel.toVector();
  double worst = 0;
  for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - expected[i]));
  // The bound applies after the division by 4, so it allows just under 8e-5 in log10 units.
  EXPECT_LT(worst, 2e-5);
}

TEST(WhisperAudioTest, FrameCountsAndTheSilenceFloorWithTheRuntimesPadding) {
  const Tensor bank = WA::melFilters(128, buildBundle());
  struct Case {
    std::int64_t samples;
    std::int64_t frames;
  };
  // The padding alone yields 3000 frames. 16000 samples add 16000 / 160 = 100, while 159 fall
  // short of one hop and add none.
  for (const Case c : {Case{0, 3000}, Case{16000, 3100}, Case{159, 3000}}) {
    std::vector<float> take(static_cast<std::size_t>(c.samples));
    for (std::size_t i = 0; i < take.size(); ++i) take[i] = 0.2f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    const Tensor mel = WA::logMelSpectrogram(take, bank, WA::nSamples);
    EXPECT_EQ(mel.shape(), (Shape{c.frames, 128})) << c.samples << " samples";
    if (c.samples == 0) {
      // Pure silence sits on the floor everywhere: (log10(1e-10) + 4) / 4 = (-10 + 4) / 4 = -1.5.
      // The dynamic range clamp at -18 changes nothing.
      for (const float v : mel.toVector()) ASSERT_NEAR(v, -1.5f, 1e-6f);
    }
  }
}

TEST(WhisperAudioTest, PadOrTrimAddsZeroRowsOrKeepsTheFirstRows) {
  const auto filled = [](std::int64_t rows) {
    std::vector<float> v(static_cast<std::size_t>(rows * 80));
    // The values cycle from -1.5 to 4.5 in steps of 1 and never hit 0, so copied rows can't be
    // mistaken for the zero rows added by padding.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = -1.5f + static_cast<float>(i % 7);
    return Tensor::fromFloats({rows, 80}, v);
  };
  const Tensor shortOne = filled(2999);
  const Tensor padded = WA::padOrTrim(shortOne, 3000);
  ASSERT_EQ(padded.shape(), (Shape{3000, 80}));
  const std::vector<float> p = padded.toVector();
  const std::vector<float> s = shortOne.toVector();
  EXPECT_TRUE(std::equal(s.begin(), s.end(), p.begin()));
  EXPECT_TRUE(std::all_of(p.begin() + 2999 * 80, p.end(), [](float v) { return v == 0.0f; }));

  const Tensor longOne = filled(3001);
  const Tensor trimmed = WA::padOrTrim(longOne, 3000);
  ASSERT_EQ(trimmed.shape(), (Shape{3000, 80}));
  const std::vector<float> l = longOne.toVector();
  EXPECT_TRUE(std::equal(l.begin(), l.begin() + 3000 * 80, trimmed.toVector().begin()));

  EXPECT_EQ(WA::padOrTrim(filled(3000), 3000).toVector(), filled(3000).toVector());
  EXPECT_THROW(WA::padOrTrim(shortOne, -1), TensorError);
}

TEST(WhisperAudioTest, ReflectPaddingMirrorsWithoutTheEdgeSamples) {
  // The edge sample is the mirror's axis and isn't repeated: left of 1 come 3, 2, and right of 5
  // come 4, 3.
  EXPECT_EQ(WA::reflectPadded(std::vector<float>{1, 2, 3, 4, 5}, 2), (std::vector<float>{3, 2, 1, 2, 3, 4, 5, 4, 3}));
  EXPECT_EQ(WA::reflectPadded(std::vector<float>{1, 2}, 1), (std::vector<float>{2, 1, 2, 1}));
  // Padding must be shorter than the input. Mirroring 3 places around index 0 would need index 3,
  // but three samples end at index 2.
  EXPECT_THROW(WA::reflectPadded(std::vector<float>{1, 2, 3}, 3), TensorError);
  // 399 samples are one short of a single 400-sample frame.
  EXPECT_THROW(WA::logMelWindow(std::vector<float>(399), WA::melFilters(80, buildBundle())), TensorError);
}

TEST(WhisperAudioTest, TheHannWindowIsPeriodic) {
  const std::vector<float> w = WA::hanning(400);
  ASSERT_EQ(w.size(), 400u);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[200], 1.0f);
  // In a periodic window, sample i mirrors 400 - i around the peak at 200, and index 0 has no
  // partner. A symmetric window would pair i with 399 - i and end on zero.
  for (int i = 1; i < 400; ++i) ASSERT_EQ(w[static_cast<std::size_t>(i)], w[static_cast<std::size_t>(400 - i)]) << i;
  EXPECT_GT(w[399], 0.0f);
}

TEST(WhisperAudioTest, BandCountsAndBrokenBankFilesFailWithTheirErrors) {
  try {
    WA::melFilters(81, buildBundle());
    FAIL() << "81 bands were accepted";
  } catch (const WA::AudioError& e) {
    EXPECT_EQ(e.errorCase(), WA::AudioError::Case::unsupportedMels);
    EXPECT_EQ(e.melCount(), 81);
    EXPECT_STREQ(e.what(), "Фильтры для 81 mel-полос не поставляются (только 80 и 128).");
  }

  const testing::TempFolder folder;
  const auto bundle = folder / "TovikKit_TovikWhisperMLX.bundle";
  // A row is 201 floats of 4 bytes, 804 in all, so a full bank takes 64320 bytes. This file is one
  // float short, at 64316, the number the malformed-bank message must contain below.
  testing::writeText(bundle / "mel_filters_80.bin", std::string(80 * 804 - 4, '\0'));
  try {
    // Only the 80-band file exists in this folder, so a supported band count reaches the
    // missing-file case.
    WA::melFilters(128, ResourceBundle(bundle));
    FAIL() << "a missing bank was read";
  } catch (const WA::AudioError& e) {
    EXPECT_EQ(e.errorCase(), WA::AudioError::Case::missingResource);
    EXPECT_EQ(e.resourceName(), "mel_filters_128.bin");
    EXPECT_STREQ(e.what(), "Ресурс не найден: mel_filters_128.bin");
  }
  try {
    WA::melFilters(80, ResourceBundle(bundle));
    FAIL() << "a short bank was read";
  } catch (const WA::AudioError& e) {
    EXPECT_EQ(e.errorCase(), WA::AudioError::Case::malformedResource);
    EXPECT_EQ(e.resourceName(), "mel_filters_80.bin");
    EXPECT_NE(std::string(e.what()).find("64316"), std::string::npos) << e.what();
  }
}

TEST(WhisperAudioTest, TheBundleIsFoundBesideTheExecutableOrInItsSharedFolder) {
  const testing::TempFolder prefix;
  const auto program = prefix / "bin/tovik";
  testing::writeText(program, "");
  EXPECT_FALSE(ResourceBundle::locate(program).has_value());

  std::filesystem::create_directories(prefix / "bin/TovikKit_TovikWhisperMLX.bundle");
  ASSERT_TRUE(ResourceBundle::locate(program).has_value());
  EXPECT_EQ(ResourceBundle::locate(program)->folder(), prefix / "bin/TovikKit_TovikWhisperMLX.bundle");

  std::filesystem::create_directories(prefix / "share/tovik/TovikKit_TovikWhisperMLX.bundle");
  // The bundle beside the executable still exists here, so this also fixes the precedence: the
  // shared folder wins when both are present.
  EXPECT_EQ(ResourceBundle::locate(program)->folder(), prefix / "share/tovik/TovikKit_TovikWhisperMLX.bundle");

  // A file of that name is no bundle, and a resource must be a regular file.
  const testing::TempFolder other;
  testing::writeText(other / "bin/TovikKit_TovikWhisperMLX.bundle", "");
  EXPECT_FALSE(ResourceBundle::locate(other / "bin/tovik").has_value());
  // Puts a directory where the resource's file would be, so the name exists but must not be
  // returned.
  std::filesystem::create_directories(prefix / "bin/TovikKit_TovikWhisperMLX.bundle/mel_filters_80.bin");
  EXPECT_FALSE(ResourceBundle(prefix / "bin/TovikKit_TovikWhisperMLX.bundle").resource("mel_filters_80", "bin"));
}

}  // namespace
}  // namespace tovik::speech
