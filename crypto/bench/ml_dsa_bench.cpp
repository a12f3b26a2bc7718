// ML-DSA-65 timings. Besides time per operation each benchmark reports "cycles": time stamp
// counter ticks per operation (rdtsc), the unit the usual reference figures are quoted in.
// Run with --benchmark_repetitions=9 --benchmark_report_aggregates_only=true for medians.
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <array>
#include <cstdint>
#include <vector>

#include "vur_rovu/ml_dsa.h"

namespace vur_rovu::crypto {
namespace {

// The signed-prekey message: an X25519 key followed by an ML-KEM-768 encapsulation key.
constexpr std::size_t kPrekeyMessageLen = 1216;

template <class Op>
void run_timed(benchmark::State& state, Op op) {
  std::uint64_t ticks = 0;
  for (auto _ : state) {
    const std::uint64_t start = __rdtsc();
    op();
    ticks += __rdtsc() - start;
  }
  state.counters["cycles"] =
      benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kAvgIterations);
}

std::array<std::uint8_t, kMlDsa65SeedLen> seed_for(std::uint64_t i) {
  std::array<std::uint8_t, kMlDsa65SeedLen> seed{};
  for (std::size_t b = 0; b < 8; ++b) seed[b] = static_cast<std::uint8_t>(i >> (8 * b));
  seed[31] = 0xa5;
  return seed;
}

void BM_MlDsa65KeyGen(benchmark::State& state) {
  std::uint64_t i = 0;
  run_timed(state, [&] { benchmark::DoNotOptimize(ml_dsa_keygen_from_seed(seed_for(i++))); });
}
BENCHMARK(BM_MlDsa65KeyGen);

// Signing time depends on the number of rejection rounds, so the keys vary across iterations
// (a fixed key and message would measure one fixed round count).
void BM_MlDsa65Sign1216(benchmark::State& state) {
  std::vector<MlDsaKeyPair> keys;
  for (std::uint64_t i = 0; i < 64; ++i) keys.push_back(ml_dsa_keygen_from_seed(seed_for(i)));
  const std::vector<std::uint8_t> message(kPrekeyMessageLen, 0x42);
  std::size_t i = 0;
  run_timed(state, [&] {
    benchmark::DoNotOptimize(ml_dsa_sign(keys[i++ % keys.size()].signing_key.span(), message));
  });
}
BENCHMARK(BM_MlDsa65Sign1216);

void BM_MlDsa65Verify1216(benchmark::State& state) {
  const MlDsaKeyPair pair = ml_dsa_keygen_from_seed(seed_for(1));
  const std::vector<std::uint8_t> message(kPrekeyMessageLen, 0x42);
  const std::vector<std::uint8_t> signature = ml_dsa_sign(pair.signing_key.span(), message).value();
  run_timed(state, [&] {
    benchmark::DoNotOptimize(ml_dsa_verify(pair.verifying_key, message, signature));
  });
}
BENCHMARK(BM_MlDsa65Verify1216);

}  // namespace
}  // namespace vur_rovu::crypto

BENCHMARK_MAIN();
