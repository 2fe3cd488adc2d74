// Installing a speech model: a 512 MiB weights file fetched through the loopback HTTPS
// server, written, verified and renamed into place. Targets: verification (SHA-256 over the
// file on disk) at least 1 GB/s; resident memory growth during the install under 32 MiB,
// whatever the file's size.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/net/CurlHttpClient.h"
#include "speech/models/MLXWhisperModelManager.h"
#include "speech/models/ModelFiles.h"
#include "speech/models/ModelInstaller.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using tovik::testing::LoopbackHttpsServer;
using tovik::testing::ScriptedResponse;

// Must stay a multiple of the 1 MiB and 8 MiB chunks used below: those loops handle whole chunks
// only, so another size would make them run past the end of the file.
constexpr std::uint64_t fileSize = 512ull << 20;

// Each byte depends only on its offset, so the server, the digest and the file on disk agree
// however the content is cut into pieces.
void fill(std::uint64_t offset, char* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t at = offset + i;
    // The product stays below 2^61, so 64 bits hold it. Offset 0 gives 0, and offset 1 gives
    // 324027 after the shift, whose low byte is 187.
    out[i] = static_cast<char>((at * 2654435761u) >> 13);
  }
}

// Hashes the generated content piece by piece, so the 512 MiB are never in memory at once.
std::string expectedDigest() {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::string chunk(1 << 20, '\0');
  for (std::uint64_t at = 0; at < fileSize; at += chunk.size()) {
    fill(at, chunk.data(), chunk.size());
    EVP_DigestUpdate(ctx.get(), chunk.data(), chunk.size());
  }
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  std::string hex;
  char pair[3];
  for (unsigned char byte : digest) {
    // Two digits with a leading zero, so 7 becomes "07" and the 32 bytes always make 64
    // characters; the third place in pair is for the terminator.
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

// The second number in statm is the resident size in pages, so 2560 pages of 4096 bytes make 10
// MiB. If the file cannot be opened or read, the result is 0.
std::int64_t residentBytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<std::int64_t>(resident) * ::sysconf(_SC_PAGESIZE);
}

void BM_InstallThroughLoopbackHttps(benchmark::State& state) {
  static const std::string digest = expectedDigest();
  LoopbackHttpsServer server;
  ScriptedResponse body;
  // The body is given as a length and a generator, so no 512 MiB buffer is built here to distort
  // the memory figure.
  body.generatedLength = fileSize;
  body.generator = fill;
  const std::string id = "bench/large";
  const std::string revision(40, 'a');
  server.serve("/bench/large/resolve/" + revision + "/weights.safetensors", body);
  tovik::testing::TempFolder scratch;
  tovik::MLXWhisperModelManager manager;
  manager.rootDirectory = scratch.path();
  manager.endpoint = server.url();
  manager.http = std::make_shared<tovik::CurlHttpClient>(tovik::CurlHttpClient::Options{server.caFile().string()});
  manager.catalogOverride = {{id, "Bench", static_cast<std::int64_t>(fileSize), "", revision,
                              {tovik::MLXWhisperModelFile("weights.safetensors", static_cast<std::int64_t>(fileSize), digest)}}};

  std::int64_t growth = 0;
  for (auto _ : state) {
    // Clears what an earlier pass installed, so that each pass starts from nothing.
    fs::remove_all(scratch.path() / "bench");
    const std::int64_t before = residentBytes();
    // Starts at the level before the install, so the growth cannot come out negative.
    std::atomic<std::int64_t> peak{before};
    tovik::ModelInstaller(manager).install(
        id, [&](double) { peak = std::max<std::int64_t>(peak, residentBytes()); }, {});
    // The callback samples only when progress is reported, so the state after the install is
    // sampled as well.
    peak = std::max<std::int64_t>(peak, residentBytes());
    growth = std::max<std::int64_t>(growth, peak - before);
    if (!manager.isInstalled(id)) state.SkipWithError("not installed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
  state.counters["rss_growth_MiB"] = static_cast<double>(growth) / (1 << 20);
}
// One pass already moves the whole file. Wall time is used because CPU time would leave out the
// waiting on the network and the disk.
BENCHMARK(BM_InstallThroughLoopbackHttps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VerifyFile(benchmark::State& state) {
  tovik::testing::TempFolder scratch;
  const fs::path file = scratch.path() / "weights.safetensors";
  {
    // The enclosing block closes the file, and so flushes its last buffered bytes, before it is
    // hashed.
    std::unique_ptr<FILE, decltype(&std::fclose)> out(std::fopen(file.c_str(), "wb"), std::fclose);
    std::string chunk(8 << 20, '\0');
    for (std::uint64_t at = 0; at < fileSize; at += chunk.size()) {
      fill(at, chunk.data(), chunk.size());
      std::fwrite(chunk.data(), 1, chunk.size(), out.get());
    }
  }
  tovik::ModelFiles::sha256(file);  // into the page cache, as right after a download
  for (auto _ : state) benchmark::DoNotOptimize(tovik::ModelFiles::sha256(file));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
}
BENCHMARK(BM_VerifyFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
