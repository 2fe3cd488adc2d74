// Runs an installed Whisper model once, for debugging and for comparing with other
// implementations of the same model:
//   tovik_whisper_run MODEL_DIR MEL_FILE TOKENS OUT_PREFIX [--reference] [--float32]
// MEL_FILE holds raw little-endian float32 values, frames × n_mels; TOKENS is a comma-
// separated list of token ids. Writes OUT_PREFIX.encoder.f32 (positions × n_audio_state)
// and OUT_PREFIX.logits.f32 (the n_vocab logits of the last token).
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "speech/WhisperModel.h"
#include "speech/tensor/Matmul.h"
#include "speech/tensor/ThreadWaiting.h"

namespace {

using namespace tovik::speech;

void writeRaw(const std::string& path, const Tensor& t) {
  const Tensor f = t.toFloat32();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(f.data<float>()), static_cast<std::streamsize>(f.nbytes()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// The comma-separated token ids of the TOKENS argument, each a decimal id below the
// vocabulary size; anything else is refused with the item named.
std::vector<std::int32_t> parseTokens(const std::string& list, std::int64_t vocabulary) {
  std::vector<std::int32_t> tokens;
  std::stringstream items(list);
  for (std::string item; std::getline(items, item, ',');) {
    std::int64_t value = 0;
    bool valid = !item.empty() && item.size() <= 9;
    for (const char c : item) valid = valid && c >= '0' && c <= '9';
    if (valid) value = std::stoll(item);
    if (!valid || value >= vocabulary) {
      throw std::runtime_error("TOKENS: \"" + item + "\" is not a token id below " + std::to_string(vocabulary));
    }
    tokens.push_back(static_cast<std::int32_t>(value));
  }
  if (tokens.empty()) throw std::runtime_error("TOKENS: no token ids given");
  return tokens;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  configureThreadWaiting(argv);
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s MODEL_DIR MEL_FILE TOKENS OUT_PREFIX [--reference] [--float32]\n", argv[0]);
    return 2;
  }
  auto attention = WhisperAttentionImplementation::fused;
  for (int i = 5; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--reference") {
      attention = WhisperAttentionImplementation::reference;
    } else if (arg == "--float32") {
      setModelGemmType(GemmType::float32);
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  try {
    auto start = std::chrono::steady_clock::now();
    const auto model = WhisperModel::load(argv[1], attention);
    std::fprintf(stderr, "loaded in %.3f s\n", seconds(start));
    const auto& dims = model->dims();

    std::ifstream melIn(argv[2], std::ios::binary);
    if (!melIn) throw std::runtime_error(std::string("cannot read ") + argv[2]);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(melIn)), std::istreambuf_iterator<char>());
    const std::size_t rowBytes = static_cast<std::size_t>(dims.nMels) * sizeof(float);
    if (bytes.empty() || bytes.size() % rowBytes != 0) {
      throw std::runtime_error("the mel file is not a whole number of frames of " + std::to_string(dims.nMels) + " floats");
    }
    const auto frames = static_cast<std::int64_t>(bytes.size() / rowBytes);
    Tensor mel = Tensor::empty({1, frames, dims.nMels}, DType::float32);
    std::memcpy(mel.mutableData<float>(), bytes.data(), bytes.size());

    const std::vector<std::int32_t> tokens = parseTokens(argv[3], dims.nVocab);
    Tensor ids = Tensor::empty({1, static_cast<std::int64_t>(tokens.size())}, DType::int32);
    std::memcpy(ids.mutableData<std::int32_t>(), tokens.data(), tokens.size() * sizeof(std::int32_t));

    start = std::chrono::steady_clock::now();
    const Tensor features = model->encoder()(mel);
    std::fprintf(stderr, "encoder: %.3f s\n", seconds(start));
    start = std::chrono::steady_clock::now();
    auto cache = model->decoder().newCache();
    const Tensor hidden = model->decoder()(ids, features, cache);
    const std::int64_t n = hidden.dim(1), width = hidden.dim(2);
    Tensor last = Tensor::empty({1, 1, width}, DType::float32);
    std::memcpy(last.mutableData<float>(), hidden.data<float>() + (n - 1) * width, static_cast<std::size_t>(width) * 4);
    const Tensor logits = model->logits(last);
    std::fprintf(stderr, "decoder: %.3f s\n", seconds(start));

    const std::string prefix = argv[4];
    writeRaw(prefix + ".encoder.f32", features);
    writeRaw(prefix + ".logits.f32", logits);
  } catch (const WhisperModelError& e) {
    // The description is the user's; a developer needs the setting that is not supported.
    std::fprintf(stderr, "%s (%s)\n", e.what(), e.payload().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
