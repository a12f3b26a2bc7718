/*
 * Checks the ML-DSA-65 signing engine in four layers: recorded vectors read from JSON files
 * (signing from a seed, and verification verdicts), a pinned digest over many iterations, the
 * public keygen, sign and verify calls with their exact error texts, and the rounding and NTT
 * helpers against the standard's formulas. The helpers at the top turn JSON hex fields into bytes,
 * build the pure-mode message prefix, and reach the internal signer with a precomputed mu. That
 * lets vector cases with a context or explicit randomness be reproduced even though the public
 * calls take neither. Public results are compared as strings through outcome, so a failing case
 * prints the actual error.
 */
#include "vur_rovu/ml_dsa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ml_dsa_accumulated.h"
#include "ml_dsa_internal.h"
#include "ml_dsa_poly.h"
#include "test_util.h"
#include "vur_rovu/random.h"

namespace vur_rovu::crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::from_hex;
using test::to_hex;

constexpr std::string_view kBadKeyLength = "Crypto error: Invalid ML-DSA-65 verifying key length";
constexpr std::string_view kBadSignature = "Crypto error: Invalid ML-DSA-65 signature";
constexpr std::string_view kBadSigningKeyLength =
    "Crypto error: Invalid ML-DSA-65 signing key length";
constexpr std::string_view kMismatch = "Invalid signature";

// Offsets inside a signature: c~ (48) || z (5 x 640) || hint positions (55) || counts (6).
constexpr std::size_t kZOffset = ml_dsa::kLambdaBytes;
// With 48 bytes of c~, five 640-byte polynomials, 55 position bytes and 6 counts, z starts at 48,
// hints at 3248 and counts at 3303, ending at 3309, the signature length the tests pass to
// first<3309>.
constexpr std::size_t kHintOffset = kZOffset + ml_dsa::kL * ml_dsa::kZPolyBytes;
constexpr std::size_t kCountOffset = kHintOffset + ml_dsa::kOmega;

// Comparing strings rather than booleans means a failed check shows the actual error text next to
// the one expected.
std::string outcome(const Status& s) { return s ? "ok" : s.error().to_string(); }

Bytes hex_field(const nlohmann::json& j, const char* key) {
  // A missing key yields empty bytes instead of throwing, so an absent ctx, rnd or mu reads as
  // empty.
  return j.contains(key) ? from_hex(j[key].get<std::string>()) : Bytes{};
}

// 0x00 || |ctx| || ctx: the pure message prefix for a context of at most 255 bytes.
Bytes pure_prefix(const Bytes& ctx) {
  // The length goes into a single byte, so callers keep ctx at 255 bytes or fewer before calling.
  Bytes prefix = {0x00, static_cast<std::uint8_t>(ctx.size())};
  prefix.insert(prefix.end(), ctx.begin(), ctx.end());
  return prefix;
}

std::span<const std::uint8_t, ml_dsa::kSecretKeyBytes> sk_span(const MlDsaKeyPair& pair) {
  // Only the leading kSecretKeyBytes are passed, with the static extent the internal routines
  // take.
  return pair.signing_key.span().first<ml_dsa::kSecretKeyBytes>();
}

Bytes sign_with_mu(const MlDsaKeyPair& pair, const Bytes& mu, const Bytes& rnd) {
  Bytes sig(ML_DSA_65_SIGNATURE_LEN);
  // r starts zeroed and rnd is copied over its front, so an empty rnd signs with 32 zero bytes;
  // rnd must be at most 32 bytes.
  std::array<std::uint8_t, 32> r{};
  std::copy(rnd.begin(), rnd.end(), r.begin());
  // mu must hold at least kCrhLen bytes, of which only that prefix is used; a failed internal
  // signing is recorded as a test failure and the buffer is returned regardless.
  EXPECT_TRUE(ml_dsa::sign_internal(std::span<std::uint8_t, ML_DSA_65_SIGNATURE_LEN>(sig),
                                    sk_span(pair),
                                    std::span<const std::uint8_t>(mu).first<ml_dsa::kCrhLen>(), r));
  return sig;
}

// Keys come from a seed of one repeated byte, so each fill value gives a different key that is the
// same on every run.
MlDsaKeyPair fixed_pair(std::uint8_t fill = 0x2a) {
  std::array<std::uint8_t, kMlDsa65SeedLen> seed;
  seed.fill(fill);
  return ml_dsa_keygen_from_seed(seed);
}

const Bytes kHello = {'H', 'e', 'l', 'l', 'o'};

// ---- Known answers -------------------------------------------------------------------------

TEST(MlDsaWycheproof, SignFromSeed) {
  // Counts only vectors that reached the final comparison, so a file that is short or mostly
  // skipped fails the check at the end.
  int checked = 0;
  test::for_each_wycheproof_test(
      "wycheproof/mldsa_65_sign_seed_test.json", [&](const test::WycheproofTest& w) {
        const auto& group = w.group;
        const auto& t = w.json;
        const Bytes seed = hex_field(group, "privateSeed");
        const std::string name = w.name();
        const Bytes ctx = hex_field(t, "ctx");
        if (seed.size() != kMlDsa65SeedLen || ctx.size() > 255) {
          // A seed of another length cannot reach key generation (its type fixes 32 bytes),
          // and there is no context parameter to overflow.
          EXPECT_FALSE(w.valid()) << name;
          return;
        }
        const MlDsaKeyPair pair =
            ml_dsa_keygen_from_seed(std::span<const std::uint8_t>(seed).first<kMlDsa65SeedLen>());
        // The vector's public key must come out of our key generation before any signature is
        // compared; the ASSERT ends this vector otherwise.
        ASSERT_EQ(to_hex(pair.verifying_key), group["publicKey"].get<std::string>()) << name;
        const Bytes expected = hex_field(t, "sig");
        const Bytes rnd = hex_field(t, "rnd");
        Bytes mu = hex_field(t, "mu");
        if (t.contains("msg")) {
          const Bytes msg = hex_field(t, "msg");
          Bytes computed(ml_dsa::kCrhLen);
          // mu is recomputed from tr held in the signing key, the pure prefix and the message; a
          // vector's own mu, when given, must agree, and the computed one is used from here on.
          ml_dsa::compute_mu(std::span<std::uint8_t, ml_dsa::kCrhLen>(computed),
                             sk_span(pair).subspan<ml_dsa::kSkTrOffset, ml_dsa::kCrhLen>(),
                             pure_prefix(ctx), msg);
          if (!mu.empty()) {
            EXPECT_EQ(to_hex(computed), to_hex(mu)) << name;
          }
          mu = computed;
          // Only with no context and no explicit randomness does the public signer apply; matching
          // the vector's signature shows it signs deterministically with the empty context.
          if (ctx.empty() && rnd.empty()) {
            auto sig = ml_dsa_sign(pair.signing_key.span(), msg);
            ASSERT_TRUE(sig) << name;
            EXPECT_EQ(to_hex(*sig), to_hex(expected)) << name;
            EXPECT_EQ(outcome(ml_dsa_verify(pair.verifying_key, msg, *sig)), "ok") << name;
          } else if (!ctx.empty()) {
            // Made with a context: our pure, context-free verification must refuse it.
            EXPECT_EQ(outcome(ml_dsa_verify(pair.verifying_key, msg, expected)), kMismatch) << name;
          }
        }
        // Every accepted vector, including those that supply only mu, is reproduced through the
        // internal signer with the vector's rnd.
        EXPECT_EQ(to_hex(sign_with_mu(pair, mu, rnd)), to_hex(expected)) << name;
        ++checked;
      });
  EXPECT_GT(checked, 90);
}

TEST(MlDsaWycheproof, Verify) {
  test::for_each_wycheproof_test(
      "wycheproof/mldsa_65_verify_test.json", [](const test::WycheproofTest& w) {
        const Bytes pk = hex_field(w.group, "publicKey");
        const auto& t = w.json;
        const std::string name = w.name();
        const Bytes msg = hex_field(t, "msg");
        const Bytes sig = hex_field(t, "sig");
        const Bytes ctx = hex_field(t, "ctx");
        const bool valid = w.valid();
        // The public verifier runs on every vector first; the branches below decide which verdict
        // it must have given.
        const std::string got = outcome(ml_dsa_verify(pk, msg, sig));

        if (!ctx.empty()) {
          // Only the empty context is ours; the vector's own verdict is checked through the
          // internal form when its context is encodable.
          EXPECT_NE(got, "ok") << name;
          // Exact lengths are required because the internal form takes fixed-size key and
          // signature spans of 1952 and 3309 bytes.
          if (ctx.size() <= 255 && pk.size() == ML_DSA_65_VERIFYING_KEY_LEN &&
              sig.size() == ML_DSA_65_SIGNATURE_LEN) {
            ml_dsa::VerifyingKey key;
            ml_dsa::decode_verifying_key(key, std::span<const std::uint8_t>(pk).first<1952>());
            const auto v = ml_dsa::verify_internal(
                key, pure_prefix(ctx), msg, std::span<const std::uint8_t>(sig).first<3309>());
            EXPECT_EQ(v == ml_dsa::VerifyOutcome::kValid, valid) << name;
          }
          return;
        }
        if (valid) {
          EXPECT_EQ(got, "ok") << name;
        } else if (w.has_flag("IncorrectPublicKeyLength")) {
          EXPECT_EQ(got, kBadKeyLength) << name;
        } else if (w.has_flag("IncorrectSignatureLength") || w.has_flag("InvalidHintsEncoding") ||
                   w.has_flag("InfinityNormViolation")) {
          EXPECT_EQ(got, kBadSignature) << name;
        } else {
          EXPECT_TRUE(got == kMismatch || got == kBadSignature) << name << ": " << got;
        }
      });
}

TEST(MlDsaAccumulated, HundredIterations) {
  // Pins the helper's result for 100 iterations to a recorded hex digest, so any change in the
  // outputs it covers changes this string.
  EXPECT_EQ(test::ml_dsa_accumulated_digest(100),
            "8358a1843220194417cadbc2651295cd8fc65125b5a5c1a239a16dc8b57ca199");
}

// ---- The engine's interface ---------------------------------------------------------------

TEST(MlDsa, KeygenSignVerifyRoundTrip) {
  auto pair = ml_dsa_keygen();
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->signing_key.size(), ML_DSA_65_SIGNING_KEY_LEN);
  EXPECT_EQ(pair->verifying_key.size(), ML_DSA_65_VERIFYING_KEY_LEN);
  // Empty, 5-byte and 1216-byte messages; two signatures of each must be byte-identical, showing
  // signing takes no randomness, and each must verify.
  for (const Bytes& msg : {Bytes{}, kHello, Bytes(1216, 0x5c)}) {
    auto first = ml_dsa_sign(pair->signing_key.span(), msg);
    auto second = ml_dsa_sign(pair->signing_key.span(), msg);
    ASSERT_TRUE(first && second) << msg.size();
    ASSERT_EQ(first->size(), ML_DSA_65_SIGNATURE_LEN);
    EXPECT_EQ(*first, *second) << "deterministic signing, message of " << msg.size() << " bytes";
    EXPECT_EQ(outcome(ml_dsa_verify(pair->verifying_key, msg, *first)), "ok") << msg.size();
  }
}

TEST(MlDsa, ConcurrentCallsAgreeWithSequentialOnes) {
  constexpr int kThreads = 4;
  // Reference signatures are made on one thread before any worker starts.
  std::vector<Bytes> sequential;
  for (int t = 0; t < kThreads; ++t) {
    const MlDsaKeyPair pair = fixed_pair(static_cast<std::uint8_t>(t));
    sequential.push_back(ml_dsa_sign(pair.signing_key.span(), kHello).value());
  }
  // Pre-sized so each thread writes only its own slot and neither vector reallocates while the
  // threads run.
  std::vector<Bytes> concurrent(kThreads);
  std::vector<std::string> verdicts(kThreads);
  {
    // Each jthread joins when this block ends, so every result is complete before the loop below
    // reads it.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Five rounds per thread repeat keygen, sign and verify, widening the window in which
        // calls overlap.
        for (int round = 0; round < 5; ++round) {
          const MlDsaKeyPair pair = fixed_pair(static_cast<std::uint8_t>(t));
          concurrent[t] = ml_dsa_sign(pair.signing_key.span(), kHello).value();
          verdicts[t] = outcome(ml_dsa_verify(pair.verifying_key, kHello, concurrent[t]));
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(concurrent[t], sequential[t]) << "thread " << t;
    EXPECT_EQ(verdicts[t], "ok") << "thread " << t;
  }
}

TEST(MlDsa, KeygenDrawsOneSeedFromTheRandomSource) {
  std::array<std::uint8_t, kMlDsa65SeedLen> seed;
  // Seed bytes run 0, 7, 14, and so on, so a reordered or partial draw would give a different key.
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 7);
  ScriptedRandomSource source({seed.begin(), seed.end()});
  ScopedRandomSource installed(source);
  auto pair = ml_dsa_keygen();
  ASSERT_TRUE(pair);
  // Exactly one draw, of 32 bytes, is allowed.
  EXPECT_EQ(source.draws(), std::vector<std::size_t>{32});
  const MlDsaKeyPair expected = ml_dsa_keygen_from_seed(seed);
  EXPECT_EQ(pair->verifying_key, expected.verifying_key);
  EXPECT_TRUE(pair->signing_key == expected.signing_key);
}

TEST(MlDsa, KeygenReportsARandomSourceFailure) {
  ScriptedRandomSource source;
  source.fail_with("Operation not permitted (os error 1)");
  ScopedRandomSource installed(source);
  auto pair = ml_dsa_keygen();
  ASSERT_FALSE(pair);
  // The source's own message is kept and wrapped in the crypto and getrandom prefixes.
  EXPECT_EQ(pair.error().to_string(),
            "Crypto error: getrandom failed: Operation not permitted (os error 1)");
}

TEST(MlDsa, SigningKeyLengthIsChecked) {
  const MlDsaKeyPair pair = fixed_pair();
  for (std::size_t len : {std::size_t{0}, std::size_t{4031}, std::size_t{4033}}) {
    // resize truncates the real key or pads it with zeros, so only its length differs from a
    // usable key.
    Bytes key(pair.signing_key.span().begin(), pair.signing_key.span().end());
    key.resize(len);
    auto sig = ml_dsa_sign(key, kHello);
    ASSERT_FALSE(sig) << len;
    EXPECT_EQ(sig.error().to_string(), kBadSigningKeyLength) << len;
  }
}

// One case per way a signature or its inputs can be wrong, with the verdict that must come
// out; the order of the checks shows in the cases that are wrong in two ways at once.
TEST(MlDsa, VerificationFailuresInOrder) {
  const MlDsaKeyPair pair = fixed_pair();
  const Bytes& pk = pair.verifying_key;
  auto signed_ = ml_dsa_sign(pair.signing_key.span(), kHello);
  ASSERT_TRUE(signed_);
  const Bytes sig = *signed_;

  // Each helper takes its input by value and returns an edited copy, so sig and pk stay intact for
  // the later cases.
  auto with = [](Bytes b, std::size_t at, std::uint8_t value) {
    b[at] = value;
    return b;
  };
  auto flipped = [](Bytes b, std::size_t at) {
    b[at] ^= 0x01;
    return b;
  };
  auto resized = [](Bytes b, std::size_t len) {
    b.resize(len);
    return b;
  };
  // z[0][0] set to `value` (packed as gamma1 - value in the first 20 bits of z).
  auto with_z0 = [](Bytes b, std::int32_t value) {
    // The packing stores gamma1 - value; with gamma1 = 2^19, value 524091 packs to 197, -524091 to
    // 1048379 and 524288 to 0, all within 20 bits.
    const auto packed = static_cast<std::uint32_t>(ml_dsa::kGamma1 - value);
    b[kZOffset] = static_cast<std::uint8_t>(packed);
    b[kZOffset + 1] = static_cast<std::uint8_t>(packed >> 8);
    // Only the low nibble of the third byte belongs to z[0][0]; its high nibble starts the next
    // coefficient and is kept.
    b[kZOffset + 2] = static_cast<std::uint8_t>((b[kZOffset + 2] & 0xF0) | ((packed >> 16) & 0x0F));
    return b;
  };
  // The first polynomial claims `count` hints at positions 0, 1, ...; the later counts follow.
  auto with_hint_count = [](Bytes b, std::size_t count) {
    // All position bytes and all counts are cleared first, so only the hints written here remain.
    std::fill_n(b.begin() + kHintOffset, ml_dsa::kOmega + ml_dsa::kK, std::uint8_t{0});
    // Positions are capped at kOmega, so a count of 56 still writes only 55 positions and the
    // excess shows only in the count bytes.
    for (std::size_t i = 0; i < std::min(count, ml_dsa::kOmega); ++i) {
      b[kHintOffset + i] = static_cast<std::uint8_t>(i);
    }
    // Counts are cumulative, so setting every count to `count` gives all hints to the first
    // polynomial and none to the later ones.
    for (std::size_t i = 0; i < ml_dsa::kK; ++i)
      b[kCountOffset + i] = static_cast<std::uint8_t>(count);
    return b;
  };

  struct Case {
    const char* name;
    Bytes pk;
    Bytes msg;
    Bytes sig;
    std::string_view expected;
  };
  // A wrong-length key wins over a short signature or malformed hints, and decoding refusals come
  // before the comparison. The pairs 55/56 hints and 524091/524092 in z place each limit exactly:
  // the lower value decodes and fails only as a mismatch.
  const std::vector<Case> cases = {
      {"valid", pk, kHello, sig, "ok"},
      {"key of 1951 bytes", resized(pk, 1951), kHello, sig, kBadKeyLength},
      {"key of 1953 bytes", resized(pk, 1953), kHello, sig, kBadKeyLength},
      {"empty key", {}, kHello, sig, kBadKeyLength},
      {"short key before short signature", resized(pk, 1951), kHello, resized(sig, 10),
       kBadKeyLength},
      {"long key before malformed hints", resized(pk, 1953), kHello, with_hint_count(sig, 56),
       kBadKeyLength},
      {"signature of 3308 bytes", pk, kHello, resized(sig, 3308), kBadSignature},
      {"signature of 3310 bytes", pk, kHello, resized(sig, 3310), kBadSignature},
      {"empty signature", pk, kHello, {}, kBadSignature},
      {"first hint count 56", pk, kHello, with_hint_count(sig, 56), kBadSignature},
      {"first hint count 55 decodes", pk, kHello, with_hint_count(sig, 55), kMismatch},
      {"hint count going down", pk, kHello, with(with_hint_count(sig, 3), kCountOffset + 1, 2),
       kBadSignature},
      {"repeated hint position", pk, kHello, with(with_hint_count(sig, 3), kHintOffset + 1, 0),
       kBadSignature},
      {"non-zero unused hint byte", pk, kHello, with(with_hint_count(sig, 3), kHintOffset + 10, 1),
       kBadSignature},
      {"z coefficient 524092", pk, kHello, with_z0(sig, 524092), kBadSignature},
      {"z coefficient -524092", pk, kHello, with_z0(sig, -524092), kBadSignature},
      {"z coefficient 524288", pk, kHello, with_z0(sig, 524288), kBadSignature},
      {"z coefficient 524091 is judged", pk, kHello, with_z0(sig, 524091), kMismatch},
      {"z coefficient -524091 is judged", pk, kHello, with_z0(sig, -524091), kMismatch},
      {"message changed", pk, flipped(kHello, 0), sig, kMismatch},
      {"message extended", pk, Bytes{'H', 'e', 'l', 'l', 'o', '!'}, sig, kMismatch},
      {"empty message", pk, {}, sig, kMismatch},
      {"t1 byte changed", flipped(pk, 100), kHello, sig, kMismatch},
      {"rho byte changed", flipped(pk, 0), kHello, sig, kMismatch},
      {"c~ byte changed", pk, kHello, flipped(sig, 0), kMismatch},
      {"last c~ byte changed", pk, kHello, flipped(sig, 47), kMismatch},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(ml_dsa_verify(c.pk, c.msg, c.sig)), c.expected) << c.name;
  }
}

TEST(MlDsa, ForeignVariantsDoNotVerify) {
  // Signatures made by the standard's other forms over the same message: a context, and
  // the pre-hash form (domain byte 1 with the DER name of SHA-512 and the message digest
  // stand-in). Each is a valid FIPS 204 signature, but not of the pure empty-context kind.
  const MlDsaKeyPair pair = fixed_pair(0x11);
  // tr is read from the signing key so mu can be formed with any prefix, not only the pure
  // empty-context one.
  const Bytes tr(pair.signing_key.span().begin() + ml_dsa::kSkTrOffset,
                 pair.signing_key.span().begin() + ml_dsa::kSkTrOffset + ml_dsa::kCrhLen);
  const Bytes hash_oid = from_hex("0609608648016503040203");
  Bytes prehash_prefix = {0x01, 0x00};
  prehash_prefix.insert(prehash_prefix.end(), hash_oid.begin(), hash_oid.end());
  const Bytes digest(64, 0xab);
  struct Case {
    const char* name;
    Bytes prefix;
    Bytes body;
  };
  // The context case's prefix is what pure_prefix gives for the single byte "x".
  const std::vector<Case> cases = {
      {"context \"x\"", {0x00, 0x01, 'x'}, kHello},
      {"pre-hash", prehash_prefix, digest},
  };
  for (const Case& c : cases) {
    Bytes mu(ml_dsa::kCrhLen);
    ml_dsa::compute_mu(std::span<std::uint8_t, ml_dsa::kCrhLen>(mu),
                       std::span<const std::uint8_t>(tr).first<ml_dsa::kCrhLen>(), c.prefix,
                       c.body);
    // An empty rnd means the internal signer uses 32 zero bytes.
    const Bytes sig = sign_with_mu(pair, mu, {});
    ml_dsa::VerifyingKey key;
    ml_dsa::decode_verifying_key(key,
                                 std::span<const std::uint8_t>(pair.verifying_key).first<1952>());
    // The internal verifier given the same prefix accepts, so the signature is well formed and the
    // refusals below come from the prefix alone.
    EXPECT_EQ(ml_dsa::verify_internal(key, c.prefix, c.body,
                                      std::span<const std::uint8_t>(sig).first<3309>()),
              ml_dsa::VerifyOutcome::kValid)
        << c.name;
    // Refused both over the signed body and over kHello, since the public path does not apply
    // these prefixes.
    EXPECT_EQ(outcome(ml_dsa_verify(pair.verifying_key, c.body, sig)), kMismatch) << c.name;
    EXPECT_EQ(outcome(ml_dsa_verify(pair.verifying_key, kHello, sig)), kMismatch) << c.name;
  }
}

// ---- Arithmetic against the standard's definitions ------------------------------------------

std::int32_t mod_pm(std::int64_t r, std::int64_t alpha) {  // r mod+- alpha in (-alpha/2, alpha/2]
  // The double modulo lands in [0, alpha) even for negative r, and values above alpha/2 shift
  // down: r = 5000 with alpha = 8192 gives -3192, while 4096 stays 4096.
  std::int64_t m = ((r % alpha) + alpha) % alpha;
  if (m > alpha / 2) m -= alpha;
  return static_cast<std::int32_t>(m);
}

TEST(MlDsaArithmetic, RoundingMatchesDefinitionsForEveryResidue) {
  using namespace ml_dsa;
  // Every residue in [0, q) is checked, so no boundary can be missed.
  for (std::int32_t r = 0; r < kQ; ++r) {
    // Power2Round (Algorithm 35).
    const std::int32_t want_p0 = mod_pm(r, 1 << kD);
    std::int32_t p1;
    std::int32_t p0;
    power2round(r, p1, p0);
    // Decompose (Algorithm 36).
    std::int32_t want_r0 = mod_pm(r, 2 * kGamma2);
    std::int32_t want_r1 = (r - want_r0) / (2 * kGamma2);
    // In the standard's special case, where r - r0 would equal q - 1, r1 becomes 0 and r0 drops by
    // one.
    if (r - want_r0 == kQ - 1) {
      want_r1 = 0;
      want_r0 -= 1;
    }
    std::int32_t r1;
    std::int32_t r0;
    decompose(r, r1, r0);
    // UseHint (Algorithm 40).
    const std::int32_t want_hint = want_r0 > 0 ? (want_r1 + 1) % 16 : (want_r1 + 15) % 16;
    // The first bad residue triggers one FAIL, which ends the test instead of flooding the log
    // with millions of lines.
    if (p0 != want_p0 || p1 != (r - want_p0) >> kD || r1 != want_r1 || r0 != want_r0 ||
        use_hint(0, r) != want_r1 || use_hint(1, r) != want_hint) {
      FAIL() << "r = " << r << ": power2round " << p1 << "," << p0 << " decompose " << r1 << ","
             << r0 << " want " << want_r1 << "," << want_r0;
    }
  }
}

TEST(MlDsaArithmetic, NttMultiplicationMatchesSchoolbook) {
  using namespace ml_dsa;
  // Seed 7 keeps the random polynomials the same on every run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::int32_t> coeff(-(kQ - 1), kQ - 1);
  for (int round = 0; round < 20; ++round) {
    Poly a;
    Poly b;
    for (auto& x : a.coeffs) x = coeff(rng);
    for (auto& x : b.coeffs) x = coeff(rng);
    // Negacyclic product: X^256 = -1.
    std::array<std::int64_t, kN> want{};
    for (std::size_t i = 0; i < kN; ++i) {
      for (std::size_t j = 0; j < kN; ++j) {
        // int64 holds the product of two values below 2^23, and % kQ keeps each term and each
        // running sum within (-q, q).
        const std::int64_t p = std::int64_t{a.coeffs[i]} * b.coeffs[j] % kQ;
        if (i + j < kN) {
          want[i + j] = (want[i + j] + p) % kQ;
        } else {
          want[i + j - kN] = (want[i + j - kN] - p) % kQ;
        }
      }
    }
    Poly c;
    ntt(a);
    ntt(b);
    pointwise_montgomery(c, a, b);
    // c is compared with the plain product, so the Montgomery factor that pointwise_montgomery
    // removes must be restored by inv_ntt_to_mont.
    inv_ntt_to_mont(c);
    for (std::size_t i = 0; i < kN; ++i) {
      // Both sides are brought into [0, q) so that equal residues compare equal.
      ASSERT_EQ(freeze(c.coeffs[i]), (want[i] + kQ) % kQ) << "round " << round << " i " << i;
    }
  }
}

}  // namespace
}  // namespace vur_rovu::crypto
