// ML-KEM-768 following FIPS 203's algorithms: the KEM (key generation, encapsulation, and
// decapsulation with implicit rejection) and the key checks, over K-PKE (ml_kem_pke), the ring
// arithmetic and NTT (ml_kem_poly), the encodings and compression (ml_kem_packing) and the
// sampling (ml_kem_sampling). Nothing indexes a table or branches on a secret value; only
// SampleNTT's rejection, which works on public data, branches on data.
#include <array>
#include <cstring>

#include "ct.h"
#include "keccak.h"
#include "ml_kem_internal.h"
#include "ml_kem_packing.h"
#include "ml_kem_pke.h"
#include "vur_rovu/random.h"
#include "vur_rovu/secret.h"

namespace vur_rovu::crypto::ml_kem {
namespace {

// Encaps_internal (Algorithm 17), with H(ek) supplied.
void encaps_internal(std::span<std::uint8_t, ML_KEM_768_CIPHERTEXT_LEN> c, MlKemSharedSecret& k,
                     std::span<const std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN> ek,
                     std::span<const std::uint8_t, 32> m) {
  std::array<std::uint8_t, 64> g_in{};
  std::memcpy(g_in.data(), m.data(), 32);
  keccak::sha3_256(std::span<std::uint8_t, 32>(g_in.data() + 32, 32), ek);
  std::array<std::uint8_t, 64> k_r{};
  keccak::sha3_512(k_r, g_in);
  std::memcpy(k.data(), k_r.data(), 32);
  k_pke_encrypt(c, ek, m, std::span<const std::uint8_t, 32>(k_r.data() + 32, 32));
  secure_wipe_object(g_in);
  secure_wipe_object(k_r);
}

// The type and modulus checks of FIPS 203 section 7.2.
bool encapsulation_key_is_valid(std::span<const std::uint8_t> ek) noexcept {
  if (ek.size() != ML_KEM_768_ENCAPSULATION_KEY_LEN) return false;
  std::array<std::uint8_t, kPolyBytes> reencoded{};
  for (std::size_t i = 0; i < kK; ++i) {
    Poly f;
    byte_decode12(f, ek.data() + i * kPolyBytes);
    byte_encode12(reencoded.data(), f);
    if (std::memcmp(reencoded.data(), ek.data() + i * kPolyBytes, kPolyBytes) != 0) return false;
  }
  return true;
}

Error invalid_encapsulation_key() {
  return Error::crypto("Invalid ML-KEM-768 encapsulation key length");
}

}  // namespace

void keygen_internal(std::span<std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN> ek,
                     std::span<std::uint8_t, kExpandedDecapsulationKeyLen> dk,
                     std::span<const std::uint8_t, 32> d, std::span<const std::uint8_t, 32> z) {
  k_pke_keygen(ek, dk.first<kPolyVecBytes>(), d);
  std::uint8_t* p = dk.data() + kPolyVecBytes;
  std::memcpy(p, ek.data(), ek.size());
  p += ek.size();
  keccak::sha3_256(std::span<std::uint8_t, 32>(p, 32), ek);
  std::memcpy(p + 32, z.data(), 32);
}

MlKemSharedSecret decaps_internal(std::span<const std::uint8_t, kExpandedDecapsulationKeyLen> dk,
                                  std::span<const std::uint8_t, ML_KEM_768_CIPHERTEXT_LEN> c) {
  const auto dk_pke = dk.first<kPolyVecBytes>();
  const auto ek = dk.subspan<kPolyVecBytes, ML_KEM_768_ENCAPSULATION_KEY_LEN>();
  const auto h = dk.subspan<kPolyVecBytes + ML_KEM_768_ENCAPSULATION_KEY_LEN, 32>();
  const auto z = dk.subspan<kPolyVecBytes + ML_KEM_768_ENCAPSULATION_KEY_LEN + 32, 32>();

  std::array<std::uint8_t, 64> g_in{};
  k_pke_decrypt(std::span<std::uint8_t, 32>(g_in.data(), 32), dk_pke, c);
  std::memcpy(g_in.data() + 32, h.data(), 32);
  std::array<std::uint8_t, 64> k_r{};
  keccak::sha3_512(k_r, g_in);

  // K̄ = J(z || c).
  std::array<std::uint8_t, 32> k_bar{};
  keccak::Shake256 j;
  j.absorb(z);
  j.absorb(c);
  j.squeeze(k_bar);

  std::array<std::uint8_t, ML_KEM_768_CIPHERTEXT_LEN> c_prime{};
  k_pke_encrypt(c_prime, ek, std::span<const std::uint8_t, 32>(g_in.data(), 32),
                std::span<const std::uint8_t, 32>(k_r.data() + 32, 32));

  // Implicit rejection without a branch: mask is all ones when c' == c.
  std::uint8_t diff = 0;
  for (std::size_t i = 0; i < c.size(); ++i)
    diff = static_cast<std::uint8_t>(diff | (c[i] ^ c_prime[i]));
  const std::uint32_t d32 = ct::value_barrier(std::uint32_t{diff});
  const auto keep = static_cast<std::uint8_t>(((d32 - 1U) >> 8) & 0xFFU);  // 0xFF iff equal
  MlKemSharedSecret k;
  for (std::size_t i = 0; i < 32; ++i) {
    k[i] =
        static_cast<std::uint8_t>((k_r[i] & keep) | (k_bar[i] & static_cast<std::uint8_t>(~keep)));
  }
  secure_wipe_object(g_in);
  secure_wipe_object(k_r);
  secure_wipe_object(k_bar);
  return k;
}

Result<MlKemSharedSecret> decapsulate(std::span<const std::uint8_t> seed,
                                      std::span<const std::uint8_t> ciphertext) {
  if (seed.size() != ML_KEM_768_SEED_LEN)
    return tl::unexpected(Error::crypto("Invalid ML-KEM-768 seed length"));
  if (ciphertext.size() != ML_KEM_768_CIPHERTEXT_LEN) {
    return tl::unexpected(Error::crypto("Invalid ML-KEM-768 ciphertext length"));
  }
  std::array<std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN> ek{};
  SecretBytes dk(kExpandedDecapsulationKeyLen);
  keygen_internal(ek, std::span<std::uint8_t, kExpandedDecapsulationKeyLen>(dk.data(), dk.size()),
                  std::span<const std::uint8_t, 32>(seed.data(), 32),
                  std::span<const std::uint8_t, 32>(seed.data() + 32, 32));
  return decaps_internal(
      std::span<const std::uint8_t, kExpandedDecapsulationKeyLen>(dk.data(), dk.size()),
      std::span<const std::uint8_t, ML_KEM_768_CIPHERTEXT_LEN>(ciphertext.data(),
                                                               ciphertext.size()));
}

}  // namespace vur_rovu::crypto::ml_kem

namespace vur_rovu::crypto {

Result<std::pair<MlKemSeed, std::vector<std::uint8_t>>> ml_kem_keygen() {
  MlKemSeed seed;
  // d and z are two draws, in this order, so a scripted source sees exactly 32 then 32.
  random_bytes(std::span<std::uint8_t>(seed.data(), 32));
  random_bytes(std::span<std::uint8_t>(seed.data() + 32, 32));
  auto ek = ml_kem_keygen_from_seed(std::span<const std::uint8_t, 32>(seed.data(), 32),
                                    std::span<const std::uint8_t, 32>(seed.data() + 32, 32));
  return std::pair{std::move(seed), std::move(ek)};
}

std::vector<std::uint8_t> ml_kem_keygen_from_seed(
    std::span<const std::uint8_t, 32> d, [[maybe_unused]] std::span<const std::uint8_t, 32> z) {
  // ek depends on d alone; z only enters the expanded decapsulation key, which is not kept.
  std::vector<std::uint8_t> ek(ML_KEM_768_ENCAPSULATION_KEY_LEN);
  std::array<std::uint8_t, ml_kem::kPolyVecBytes> dk_pke{};
  ml_kem::k_pke_keygen(
      std::span<std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN>(ek.data(), ek.size()), dk_pke, d);
  secure_wipe(dk_pke);
  return ek;
}

namespace {

// Encapsulation to a key that has passed the checks.
std::pair<std::vector<std::uint8_t>, MlKemSharedSecret> encapsulate_checked(
    std::span<const std::uint8_t> encapsulation_key, std::span<const std::uint8_t, 32> m) {
  std::vector<std::uint8_t> c(ML_KEM_768_CIPHERTEXT_LEN);
  MlKemSharedSecret k;
  ml_kem::encaps_internal(std::span<std::uint8_t, ML_KEM_768_CIPHERTEXT_LEN>(c.data(), c.size()), k,
                          std::span<const std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN>(
                              encapsulation_key.data(), encapsulation_key.size()),
                          m);
  return {std::move(c), std::move(k)};
}

}  // namespace

Result<std::pair<std::vector<std::uint8_t>, MlKemSharedSecret>> ml_kem_encapsulate(
    std::span<const std::uint8_t> encapsulation_key) {
  // Both checks come before the draw: a refused key consumes no randomness.
  if (!ml_kem::encapsulation_key_is_valid(encapsulation_key)) {
    return tl::unexpected(ml_kem::invalid_encapsulation_key());
  }
  MlKemSharedSecret m;
  random_bytes(m.span());
  return encapsulate_checked(encapsulation_key, m.span());
}

Result<std::pair<std::vector<std::uint8_t>, MlKemSharedSecret>> ml_kem_encapsulate_with(
    std::span<const std::uint8_t> encapsulation_key, std::span<const std::uint8_t, 32> m) {
  if (!ml_kem::encapsulation_key_is_valid(encapsulation_key)) {
    return tl::unexpected(ml_kem::invalid_encapsulation_key());
  }
  return encapsulate_checked(encapsulation_key, m);
}

}  // namespace vur_rovu::crypto
