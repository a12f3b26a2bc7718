#include "vur_rovu/ml_dsa.h"

#include <algorithm>
#include <memory>
#include <type_traits>

#include "ct.h"
#include "keccak.h"
#include "ml_dsa_internal.h"
#include "ml_dsa_sampling.h"
#include "vur_rovu/random.h"

namespace vur_rovu::crypto {
namespace ml_dsa {
namespace {

// A heap-held scratch area (the polynomials of one operation do not belong on a task's
// stack) that is wiped before it is freed.
template <class T>
class Workspace {
 public:
  static_assert(std::is_trivially_copyable_v<T>);
  Workspace() : data_(std::make_unique_for_overwrite<T>()) {}
  ~Workspace() { secure_wipe(data_.get(), sizeof(T)); }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  T* operator->() noexcept { return data_.get(); }

 private:
  std::unique_ptr<T> data_;
};

template <std::size_t K>
void ntt_all(PolyVec<K>& v) noexcept {
  for (Poly& p : v) ntt(p);
}

template <std::size_t K>
void inv_ntt_all(PolyVec<K>& v) noexcept {
  for (Poly& p : v) inv_ntt_to_mont(p);
}

// out[i] = c * v[i], for the NTT-domain challenge c and vector v, back in the plain domain
// with centred coefficients (the products are small: below tau * 2^12 in magnitude).
template <std::size_t K>
void challenge_times(PolyVec<K>& out, const Poly& c_hat, const PolyVec<K>& v_hat) noexcept {
  for (std::size_t i = 0; i < K; ++i) {
    pointwise_montgomery(out[i], c_hat, v_hat[i]);
    inv_ntt_to_mont(out[i]);
    for (std::int32_t& x : out[i].coeffs) x = reduce32(x);
  }
}

// 1 when a != b, for small non-negative a and b, without a branch.
std::int32_t differs(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(-(a ^ b)) >> 31);
}

// c~ = H(mu || w1Encode(w1)), the commitment hash that signing and verification both derive;
// w1_bytes is the caller's scratch for the encoding.
void commitment_hash(std::span<std::uint8_t, kLambdaBytes> c_tilde,
                     std::span<std::uint8_t, kW1Bytes> w1_bytes,
                     std::span<const std::uint8_t, kCrhLen> mu, const PolyVecK& w1) noexcept {
  w1_encode(w1_bytes, w1);
  keccak::Shake256 h;
  h.absorb(mu);
  h.absorb(w1_bytes);
  h.squeeze(c_tilde);
}

struct KeyGenScratch {
  std::array<std::uint8_t, 2 * kSeedLen + kCrhLen> seeds;  // rho || rho' || K
  std::array<std::uint8_t, kCrhLen> tr;
  Matrix a_hat;
  PolyVecL s1;
  PolyVecL s1_hat;
  PolyVecK s2;
  PolyVecK t;
  PolyVecK t1;
  PolyVecK t0;
};

struct SignScratch {
  std::array<std::uint8_t, kSeedLen> rho;
  std::array<std::uint8_t, kCrhLen> rho_second;
  std::array<std::uint8_t, kLambdaBytes> c_tilde;
  std::array<std::uint8_t, kW1Bytes> w1_bytes;
  Matrix a_hat;
  PolyVecL s1_hat;
  PolyVecK s2_hat;
  PolyVecK t0_hat;
  PolyVecL y;
  PolyVecL y_hat;
  PolyVecK w;  // in [0, q)
  PolyVecK w1;
  PolyVecK cs2;
  PolyVecK ct0;
  PolyVecL cs1;
  PolyVecL z;
  PolyVecK r0;
  Hints h;
  Poly c;
  Poly c_hat;
};

struct VerifyScratch {
  std::array<std::uint8_t, kCrhLen> mu;
  std::array<std::uint8_t, kLambdaBytes> c_tilde;
  std::array<std::uint8_t, kW1Bytes> w1_bytes;
  Matrix a_hat;
  PolyVecL z;
  Hints h;
  PolyVecK t1_hat;
  PolyVecK w;
  Poly c_hat;
};

}  // namespace

void keygen_internal(std::span<const std::uint8_t, kSeedLen> xi, PublicKeyBytes pk,
                     SecretKeyBytes sk) noexcept {
  Workspace<KeyGenScratch> ws;
  {
    keccak::Shake256 h;
    h.absorb(xi);
    const std::array<std::uint8_t, 2> kl = {static_cast<std::uint8_t>(kK),
                                            static_cast<std::uint8_t>(kL)};
    h.absorb(kl);
    h.squeeze(ws->seeds);
  }
  const auto rho = std::span<const std::uint8_t>(ws->seeds).first<kSeedLen>();
  ct::declassify(rho.data(), rho.size());  // published in the verifying key
  const auto rho_prime = std::span<const std::uint8_t>(ws->seeds).subspan<kSeedLen, kCrhLen>();
  const auto key = std::span<const std::uint8_t>(ws->seeds).subspan<kSeedLen + kCrhLen, kSeedLen>();

  expand_a(ws->a_hat, rho);
  expand_s(ws->s1, ws->s2, rho_prime);

  ws->s1_hat = ws->s1;
  ntt_all(ws->s1_hat);
  matrix_multiply(ws->t, ws->a_hat, ws->s1_hat);
  inv_ntt_all(ws->t);
  for (std::size_t i = 0; i < kK; ++i) {
    for (std::size_t j = 0; j < kN; ++j) {
      const std::int32_t t = freeze(ws->t[i].coeffs[j] + ws->s2[i].coeffs[j]);
      power2round(t, ws->t1[i].coeffs[j], ws->t0[i].coeffs[j]);
    }
  }

  ct::declassify(&ws->t1, sizeof ws->t1);  // likewise
  pk_encode(pk, rho, ws->t1);
  keccak::shake256(ws->tr, pk);
  sk_encode(sk, rho, key, ws->tr, ws->s1, ws->s2, ws->t0);
}

void compute_mu(std::span<std::uint8_t, kCrhLen> mu, std::span<const std::uint8_t, kCrhLen> tr,
                std::span<const std::uint8_t> prefix,
                std::span<const std::uint8_t> message) noexcept {
  keccak::Shake256 h;
  h.absorb(tr);
  h.absorb(prefix);
  h.absorb(message);
  h.squeeze(mu);
}

bool sign_internal(SignatureBytes sig, std::span<const std::uint8_t, kSecretKeyBytes> sk,
                   std::span<const std::uint8_t, kCrhLen> mu,
                   std::span<const std::uint8_t, kSeedLen> rnd) noexcept {
  // kappa + r must fit the two bytes ExpandMask gives it.
  constexpr std::size_t kMaxAttempts = (std::size_t{1} << 16) / kL;

  Workspace<SignScratch> ws;
  const auto rho = sk.subspan<kSkRhoOffset, kSeedLen>();
  std::copy(rho.begin(), rho.end(), ws->rho.begin());
  ct::declassify(ws->rho.data(), ws->rho.size());  // the verifying key holds it too
  const auto key = sk.subspan<kSkKeyOffset, kSeedLen>();

  // s1, s2 and t0 are decoded straight into the buffers that then hold their transforms.
  sk_decode(sk, ws->s1_hat, ws->s2_hat, ws->t0_hat);
  ntt_all(ws->s1_hat);
  ntt_all(ws->s2_hat);
  ntt_all(ws->t0_hat);
  expand_a(ws->a_hat, ws->rho);
  {
    keccak::Shake256 h;
    h.absorb(key);
    h.absorb(rnd);
    h.absorb(mu);
    h.squeeze(ws->rho_second);
  }

  for (std::size_t attempt = 0; attempt < kMaxAttempts; ++attempt) {
    const auto kappa = static_cast<std::uint16_t>(attempt * kL);
    expand_mask(ws->y, ws->rho_second, kappa);
    ws->y_hat = ws->y;
    ntt_all(ws->y_hat);
    matrix_multiply(ws->w, ws->a_hat, ws->y_hat);
    inv_ntt_all(ws->w);
    for (std::size_t i = 0; i < kK; ++i) {
      for (std::size_t j = 0; j < kN; ++j) {
        const std::int32_t w = freeze(ws->w[i].coeffs[j]);
        ws->w[i].coeffs[j] = w;
        ws->w1[i].coeffs[j] = high_bits(w);
      }
    }
    commitment_hash(ws->c_tilde, ws->w1_bytes, mu, ws->w1);
    // c~ hashes mu and w1, which depends on y alone: public even when the attempt fails.
    ct::declassify(ws->c_tilde.data(), ws->c_tilde.size());
    sample_in_ball(ws->c, ws->c_tilde);
    ws->c_hat = ws->c;
    ntt(ws->c_hat);

    // Each check rejects as soon as it fails: which bound a discarded attempt failed is no
    // secret (only the values of y, z and the rest must not show), and checking z first
    // spares the cs2 products for the attempts it rejects.
    challenge_times(ws->cs1, ws->c_hat, ws->s1_hat);
    for (std::size_t i = 0; i < kL; ++i) {
      for (std::size_t j = 0; j < kN; ++j) {
        ws->z[i].coeffs[j] = ws->y[i].coeffs[j] + ws->cs1[i].coeffs[j];
      }
    }
    if (ct::declassified(infinity_norm(ws->z) >= kGamma1 - kBeta)) continue;

    challenge_times(ws->cs2, ws->c_hat, ws->s2_hat);
    for (std::size_t i = 0; i < kK; ++i) {
      for (std::size_t j = 0; j < kN; ++j) {
        ws->r0[i].coeffs[j] = low_bits(freeze(ws->w[i].coeffs[j] - ws->cs2[i].coeffs[j]));
      }
    }
    if (ct::declassified(infinity_norm(ws->r0) >= kGamma2 - kBeta)) continue;

    challenge_times(ws->ct0, ws->c_hat, ws->t0_hat);
    // MakeHint(-ct0, w - cs2 + ct0): whether adding ct0 moves w - cs2 to another class.
    std::int32_t ones = 0;
    for (std::size_t i = 0; i < kK; ++i) {
      for (std::size_t j = 0; j < kN; ++j) {
        const std::int32_t r = ws->w[i].coeffs[j] - ws->cs2[i].coeffs[j];
        const std::int32_t bit =
            differs(high_bits(freeze(r)), high_bits(freeze(r + ws->ct0[i].coeffs[j])));
        ws->h[i].coeffs[j] = bit;
        ones += bit;
      }
    }
    const bool second_reject =
        (infinity_norm(ws->ct0) >= kGamma2) | (ones > static_cast<std::int32_t>(kOmega));
    if (ct::declassified(second_reject)) continue;

    // Accepted: z and h are what the signature publishes.
    ct::declassify(&ws->z, sizeof ws->z);
    ct::declassify(&ws->h, sizeof ws->h);
    sig_encode(sig, ws->c_tilde, ws->z, ws->h);
    return true;
  }
  std::fill(sig.begin(), sig.end(), std::uint8_t{0});
  return false;
}

void decode_verifying_key(VerifyingKey& key,
                          std::span<const std::uint8_t, kPublicKeyBytes> pk) noexcept {
  pk_decode(pk, key.rho, key.t1);
  keccak::shake256(key.tr, pk);
}

VerifyOutcome verify_internal(const VerifyingKey& key, std::span<const std::uint8_t> prefix,
                              std::span<const std::uint8_t> message,
                              std::span<const std::uint8_t, kSignatureBytes> sig) noexcept {
  Workspace<VerifyScratch> ws;
  if (!sig_decode(sig, ws->z, ws->h)) return VerifyOutcome::kMalformed;
  if (infinity_norm(ws->z) >= kGamma1 - kBeta) return VerifyOutcome::kMalformed;
  std::copy_n(sig.begin(), kLambdaBytes, ws->c_tilde.begin());

  compute_mu(ws->mu, key.tr, prefix, message);
  sample_in_ball(ws->c_hat, ws->c_tilde);
  ntt(ws->c_hat);
  expand_a(ws->a_hat, key.rho);
  ntt_all(ws->z);
  for (std::size_t i = 0; i < kK; ++i) {
    for (std::size_t j = 0; j < kN; ++j) ws->t1_hat[i].coeffs[j] = key.t1[i].coeffs[j] << kD;
    ntt(ws->t1_hat[i]);
  }

  // w'Approx = NTT^-1(A-hat z-hat - c-hat t1-hat 2^d), each coefficient summed in 64 bits and
  // reduced once: five products below 9 q^2 and one below 81 q^2 stay far inside 2^31 q.
  for (std::size_t r = 0; r < kK; ++r) {
    for (std::size_t i = 0; i < kN; ++i) {
      std::int64_t acc = -std::int64_t{ws->c_hat.coeffs[i]} * ws->t1_hat[r].coeffs[i];
      for (std::size_t s = 0; s < kL; ++s) {
        acc += std::int64_t{ws->a_hat[r][s].coeffs[i]} * ws->z[s].coeffs[i];
      }
      ws->w[r].coeffs[i] = montgomery_reduce(acc);
    }
    inv_ntt_to_mont(ws->w[r]);
    for (std::size_t i = 0; i < kN; ++i) {
      ws->w[r].coeffs[i] = use_hint(ws->h[r].coeffs[i], freeze(ws->w[r].coeffs[i]));
    }
  }

  std::array<std::uint8_t, kLambdaBytes> c_tilde_prime;
  commitment_hash(c_tilde_prime, ws->w1_bytes, ws->mu, ws->w);
  return ct_equal(c_tilde_prime, ws->c_tilde) ? VerifyOutcome::kValid : VerifyOutcome::kMismatch;
}

}  // namespace ml_dsa

namespace {

// Pure signing with an empty context: domain byte 0, context length 0.
constexpr std::array<std::uint8_t, 2> kPureEmptyContext = {0x00, 0x00};

}  // namespace

Result<MlDsaKeyPair> ml_dsa_keygen() {
  Secret<kMlDsa65SeedLen> xi;
  if (auto drawn = try_random_bytes(xi.span()); !drawn) return tl::unexpected(drawn.error());
  return ml_dsa_keygen_from_seed(xi.span());
}

MlDsaKeyPair ml_dsa_keygen_from_seed(std::span<const std::uint8_t, kMlDsa65SeedLen> xi) {
  MlDsaKeyPair pair{SecretBytes(ML_DSA_65_SIGNING_KEY_LEN),
                    std::vector<std::uint8_t>(ML_DSA_65_VERIFYING_KEY_LEN)};
  ml_dsa::keygen_internal(xi,
                          std::span<std::uint8_t, ML_DSA_65_VERIFYING_KEY_LEN>(
                              pair.verifying_key.data(), ML_DSA_65_VERIFYING_KEY_LEN),
                          std::span<std::uint8_t, ML_DSA_65_SIGNING_KEY_LEN>(
                              pair.signing_key.data(), ML_DSA_65_SIGNING_KEY_LEN));
  return pair;
}

Result<std::vector<std::uint8_t>> ml_dsa_sign(std::span<const std::uint8_t> signing_key,
                                              std::span<const std::uint8_t> message) {
  if (signing_key.size() != ML_DSA_65_SIGNING_KEY_LEN) {
    return tl::unexpected(Error::crypto("Invalid ML-DSA-65 signing key length"));
  }
  const auto sk = signing_key.first<ML_DSA_65_SIGNING_KEY_LEN>();
  std::array<std::uint8_t, ml_dsa::kCrhLen> mu;
  ml_dsa::compute_mu(mu, sk.subspan<ml_dsa::kSkTrOffset, ml_dsa::kCrhLen>(), kPureEmptyContext,
                     message);
  constexpr std::array<std::uint8_t, ml_dsa::kSeedLen> kZeroRnd{};  // the deterministic variant
  std::vector<std::uint8_t> signature(ML_DSA_65_SIGNATURE_LEN);
  if (!ml_dsa::sign_internal(std::span<std::uint8_t, ML_DSA_65_SIGNATURE_LEN>(
                                 signature.data(), ML_DSA_65_SIGNATURE_LEN),
                             sk, mu, kZeroRnd)) {
    return tl::unexpected(Error::crypto("ML-DSA-65 signing did not finish"));
  }
  return signature;
}

Status ml_dsa_verify(std::span<const std::uint8_t> verifying_key,
                     std::span<const std::uint8_t> message,
                     std::span<const std::uint8_t> signature) {
  if (verifying_key.size() != ML_DSA_65_VERIFYING_KEY_LEN) {
    return tl::unexpected(Error::crypto("Invalid ML-DSA-65 verifying key length"));
  }
  auto key = std::make_unique<ml_dsa::VerifyingKey>();
  ml_dsa::decode_verifying_key(*key, verifying_key.first<ML_DSA_65_VERIFYING_KEY_LEN>());
  if (signature.size() != ML_DSA_65_SIGNATURE_LEN) {
    return tl::unexpected(Error::crypto("Invalid ML-DSA-65 signature"));
  }
  switch (ml_dsa::verify_internal(*key, kPureEmptyContext, message,
                                  signature.first<ML_DSA_65_SIGNATURE_LEN>())) {
    case ml_dsa::VerifyOutcome::kValid:
      return {};
    case ml_dsa::VerifyOutcome::kMalformed:
      return tl::unexpected(Error::crypto("Invalid ML-DSA-65 signature"));
    case ml_dsa::VerifyOutcome::kMismatch:
      break;
  }
  return tl::unexpected(Error::invalid_signature());
}

}  // namespace vur_rovu::crypto
