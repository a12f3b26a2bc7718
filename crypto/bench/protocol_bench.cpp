// Timings of the protocol operations: identity and prekey generation, the VPQX3DH
// initiation and Triple Ratchet messages of 1 KiB. Each reports TSC cycles per operation
// beside the time; only the operation itself is timed, not the setup of its input.
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "vur_rovu/bundle.h"
#include "vur_rovu/hybrid_keys.h"
#include "vur_rovu/ratchet.h"
#include "vur_rovu/vpqx3dh.h"

namespace vur_rovu::crypto {
namespace {

// Times the protocol operations under Google Benchmark's manual-time mode. `timed` runs an untimed
// setup, then measures only `op` with both steady_clock (reported as the iteration time) and rdtsc
// (averaged into cycles/op). Helpers build identities, prekey bundles and a pair of ratchet
// sessions, and abort on any failure, so an error cannot pass as a fast run. The ratchet
// benchmarks keep one session pair across all iterations, so each timed decrypt relies on the
// setup of the same iteration having produced the message it consumes.
template <class Setup, class Op>
void timed(benchmark::State& state, Setup&& setup, Op&& op) {
  // Ticks are summed over all iterations and divided at the end, giving a mean: for example, 100,
  // 110 and 120 ticks over three iterations report 110 cycles/op.
  std::uint64_t cycles = 0;
  for (auto _ : state) {
    // Setup runs before either clock is read, so its cost enters neither the time nor the cycles.
    setup();
    const auto t0 = std::chrono::steady_clock::now();
    const std::uint64_t c0 = __rdtsc();
    op();
    cycles += __rdtsc() - c0;
    // This is the reported time only because each benchmark here registers UseManualTime; without
    // that, the library's own clock would also count setup.
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["cycles/op"] =
      static_cast<double>(cycles) / static_cast<double>(state.iterations());
}

void no_setup() {}

HybridIdentityKeyPair make_identity() {
  auto pair = HybridIdentityKeyPair::generate();
  // There is no error path in a benchmark, so a failed generation ends the run.
  if (!pair) std::abort();
  return std::move(*pair);
}

void BM_IdentityKeyPairGenerate(benchmark::State& state) {
  timed(state, no_setup, [] { benchmark::DoNotOptimize(HybridIdentityKeyPair::generate()); });
}
BENCHMARK(BM_IdentityKeyPairGenerate)->UseManualTime();

void BM_SignedPreKeyGenerate(benchmark::State& state) {
  const auto pair = make_identity();
  timed(state, no_setup, [&] { benchmark::DoNotOptimize(pair.generate_signed_prekey(1)); });
}
BENCHMARK(BM_SignedPreKeyGenerate)->UseManualTime();

void BM_Vpqx3dhInitiate(benchmark::State& state) {
  const auto alice = make_identity();
  const auto bob = make_identity();
  auto prekey = bob.generate_signed_prekey(7);
  if (!prekey) std::abort();
  HybridPreKeyBundle bundle;
  bundle.identity_key.assign(bob.identity_key().begin(), bob.identity_key().end());
  bundle.identity_dh_key.assign(bob.dh_public_key().begin(), bob.dh_public_key().end());
  bundle.pq_identity_key.assign(bob.pq_verifying_key().begin(), bob.pq_verifying_key().end());
  bundle.signed_pre_key = {
      prekey->id,           prekey->public_key, prekey->kem_public_key, prekey->classical_signature,
      prekey->pq_signature, prekey->timestamp};
  // A nonzero argument adds a one-time prekey, reusing the signed prekey's X25519 public key with
  // id 3, so Arg(1) times initiation with that optional key present.
  if (state.range(0) != 0) bundle.one_time_pre_key = OneTimePreKey{prekey->public_key, 3};
  timed(state, no_setup, [&] {
    auto result = VPQX3DHSession::initiate(alice, bundle);
    if (!result) std::abort();
    benchmark::DoNotOptimize(result);
  });
}
BENCHMARK(BM_Vpqx3dhInitiate)->ArgName("one_time_prekey")->Arg(0)->Arg(1)->UseManualTime();

// The signature check alone, the largest part of an initiation.
void BM_BundleVerifySignatures(benchmark::State& state) {
  const auto bob = make_identity();
  auto prekey = bob.generate_signed_prekey(7);
  if (!prekey) std::abort();
  // identity_dh_key is left empty because, as bundle.h documents, verify_signatures reads only the
  // two identity keys and the signed prekey.
  HybridPreKeyBundle bundle;
  bundle.identity_key.assign(bob.identity_key().begin(), bob.identity_key().end());
  bundle.pq_identity_key.assign(bob.pq_verifying_key().begin(), bob.pq_verifying_key().end());
  bundle.signed_pre_key = {
      prekey->id,           prekey->public_key, prekey->kem_public_key, prekey->classical_signature,
      prekey->pq_signature, prekey->timestamp};
  timed(state, no_setup, [&] {
    if (!bundle.verify_signatures()) std::abort();
  });
}
BENCHMARK(BM_BundleVerifySignatures)->UseManualTime();

struct Sessions {
  TripleRatchet alice;
  TripleRatchet bob;
};

Sessions make_sessions() {
  std::array<std::uint8_t, 32> shared{};
  shared.fill(0x33);
  std::array<std::uint8_t, 32> spk_secret{};
  spk_secret.fill(0x44);
  std::array<std::uint8_t, 32> spk_public{};
  // Bob's initial ratchet key is his prekey's public key; derive it through a session.
  auto probe = TripleRatchet::initialize_bob(shared, spk_secret, {});
  std::copy_n(probe.ratchet_public_key().begin(), 32, spk_public.begin());
  return {TripleRatchet::initialize_alice(shared, spk_public, {}),
          TripleRatchet::initialize_bob(shared, spk_secret, {})};
}

// The 1 KiB plaintext that every ratchet benchmark encrypts.
const std::vector<std::uint8_t> kMessage(1024, 0x5A);

EncryptedMessage must_encrypt(TripleRatchet& s) {
  auto m = s.encrypt(kMessage);
  if (!m) std::abort();
  return std::move(*m);
}

void must_decrypt(TripleRatchet& s, const EncryptedMessage& m) {
  auto p = s.decrypt(m);
  if (!p) std::abort();
  benchmark::DoNotOptimize(p);
}

void BM_RatchetEncrypt1KiB(benchmark::State& state) {
  auto s = make_sessions();
  timed(state, no_setup, [&] { benchmark::DoNotOptimize(must_encrypt(s.alice)); });
}
BENCHMARK(BM_RatchetEncrypt1KiB)->UseManualTime();

void BM_RatchetDecrypt1KiBSameChain(benchmark::State& state) {
  auto s = make_sessions();
  must_decrypt(s.bob, must_encrypt(s.alice));  // Bob's first ratchet step, outside the timing
  // Carries the message from the untimed setup to the timed decrypt within the same iteration.
  EncryptedMessage next;
  timed(
      state, [&] { next = must_encrypt(s.alice); }, [&] { must_decrypt(s.bob, next); });
}
BENCHMARK(BM_RatchetDecrypt1KiBSameChain)->UseManualTime();

// Every timed decrypt meets a new ratchet key: the two sides take turns.
void BM_RatchetDecrypt1KiBWithRatchetStep(benchmark::State& state) {
  auto s = make_sessions();
  must_decrypt(s.bob, must_encrypt(s.alice));
  EncryptedMessage next;
  timed(
      state,
      [&] {
        // Alice must decrypt Bob's reply before she encrypts, so that her next message answers his
        // newer ratchet key.
        must_decrypt(s.alice, must_encrypt(s.bob));
        next = must_encrypt(s.alice);
      },
      [&] { must_decrypt(s.bob, next); });
}
BENCHMARK(BM_RatchetDecrypt1KiBWithRatchetStep)->UseManualTime();

}  // namespace
}  // namespace vur_rovu::crypto

// Supplies main, which parses Google Benchmark's command-line flags before running every
// registered benchmark.
BENCHMARK_MAIN();
