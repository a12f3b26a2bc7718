// One page answered from the embedded tables (lookup + Brotli) against reading the same file
// from disk.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vur_rovu/context/assets.hpp"

namespace {

// Embedded keys carry the leading "/", and the disk path is built by appending this same string to
// the web directory.
constexpr const char* kPage = "/chat/index.html";

void EmbeddedLookupAndBrotli(benchmark::State& state) {
  const vur_rovu::context::Assets assets = vur_rovu::context::embedded_assets();
  for (auto _ : state) {
    // get decompresses anew on each call, so every iteration pays for the lookup plus Brotli.
    auto bytes = assets.files.get(kPage);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(EmbeddedLookupAndBrotli);

void ReadFromDisk(benchmark::State& state) {
  const std::string path = std::string(VUR_ROVU_EMBEDDED_WEB_DIR) + kPage;
  for (auto _ : state) {
    // Opens, reads and closes the file on every iteration, so both benchmarks do a whole fetch
    // each time.
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(ReadFromDisk);

}  // namespace

BENCHMARK_MAIN();
