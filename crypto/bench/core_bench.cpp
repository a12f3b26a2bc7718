// ML-KEM-768 and Ascon-AEAD128 timings. Besides Google Benchmark's time per iteration, each
// reports TSC cycles per operation (and per byte for Ascon), the unit the goals are given in.
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <algorithm>
#include <vector>

#include "vur_rovu/ascon.h"
#include "vur_rovu/ml_kem.h"

namespace vur_rovu::crypto {
namespace {

// Runs `op` for every iteration and records the median TSC cycles per call, the statistic the
// goals use; the median also shrugs off calls that lost the processor on a busy machine.
template <class Op>
void timed(benchmark::State& state, Op&& op, double bytes = 0) {
  std::vector<std::uint64_t> samples;
  samples.reserve(1 << 20);
  for (auto _ : state) {
    const std::uint64_t start = __rdtsc();
    op();
    const std::uint64_t end = __rdtsc();
    if (samples.size() < samples.capacity()) samples.push_back(end - start);
  }
  auto mid = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
  std::nth_element(samples.begin(), mid, samples.end());
  const auto per_op = static_cast<double>(*mid);
  state.counters["cycles/op"] = per_op;
  if (bytes > 0) {
    state.counters["cycles/B"] = per_op / bytes;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  }
}

void BM_MlKem768Keygen(benchmark::State& state) {
  timed(state, [] { benchmark::DoNotOptimize(ml_kem_keygen()); });
}
BENCHMARK(BM_MlKem768Keygen);

void BM_MlKem768Encapsulate(benchmark::State& state) {
  auto pair = ml_kem_keygen();
  const std::vector<std::uint8_t> ek = pair->second;
  timed(state, [&] { benchmark::DoNotOptimize(ml_kem_encapsulate(ek)); });
}
BENCHMARK(BM_MlKem768Encapsulate);

void BM_AsconAead128Encrypt(benchmark::State& state) {
  const auto len = static_cast<std::size_t>(state.range(0));
  const std::array<std::uint8_t, 16> key{1, 2, 3};
  const AsconNonce nonce{4, 5, 6};
  const std::vector<std::uint8_t> pt(len, 0x5A);
  timed(
      state,
      [&] { benchmark::DoNotOptimize(AsconCipher::encrypt_with_nonce(key, nonce, pt, {})); },
      static_cast<double>(len));
}
BENCHMARK(BM_AsconAead128Encrypt)->Arg(64)->Arg(1024)->Arg(64 * 1024);

void BM_AsconAead128Decrypt(benchmark::State& state) {
  const auto len = static_cast<std::size_t>(state.range(0));
  const std::array<std::uint8_t, 16> key{1, 2, 3};
  const AsconNonce nonce{4, 5, 6};
  const auto ct = AsconCipher::encrypt_with_nonce(key, nonce, std::vector<std::uint8_t>(len), {});
  timed(
      state, [&] { benchmark::DoNotOptimize(AsconCipher::decrypt(key, nonce, ct, {})); },
      static_cast<double>(len));
}
BENCHMARK(BM_AsconAead128Decrypt)->Arg(64)->Arg(1024)->Arg(64 * 1024);

}  // namespace
}  // namespace vur_rovu::crypto

BENCHMARK_MAIN();
