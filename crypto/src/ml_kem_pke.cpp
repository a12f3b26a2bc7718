/*
 * Implements K-PKE key generation, encryption and decryption for ML-KEM-768 on top of the
 * sampling, NTT and packing routines. Each routine samples or decodes vectors and moves them into
 * the NTT domain. It then multiplies by a matrix or vector, using a cache prepared once from the
 * right-hand vector, and encodes the result. Secret intermediates are wiped before return; the
 * matrix built from rho is not.
 */
#include "ml_kem_pke.h"

#include <array>
#include <cstring>

#include "ct.h"
#include "keccak.h"
#include "ml_kem_packing.h"
#include "ml_kem_sampling.h"
#include "vur_rovu/secret.h"

namespace vur_rovu::crypto::ml_kem {

void k_pke_keygen_from(std::span<std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN> ek,
                       std::span<std::uint8_t, kPolyVecBytes> dk_pke,
                       std::span<const std::uint8_t, 32> rho,
                       std::span<const std::uint8_t, 32> sigma) {
  PolyMat a;
  generate_matrix(a, rho, false);
  PolyVec s, e;
  std::uint8_t n = 0;
  // One nonce counter runs across s and then e, so s uses nonces 0 to k - 1 and e continues from
  // k; reordering these loops changes the keys derived from a given d.
  for (auto& p : s) sample_cbd2(p, sigma, n++);
  for (auto& p : e) sample_cbd2(p, sigma, n++);
  for (auto& p : s) ntt(p);
  for (auto& p : e) ntt(p);

  // The cache is built once from s and reused for every row of the matrix.
  PolyVecCache s_cache;
  prepare_cache(s_cache, s);
  for (std::size_t i = 0; i < kK; ++i) {
    Poly t;
    multiply_ntts_accumulate(t, a[i], s, s_cache);
    for (auto& c : t) c = fqmul(c, kRSquared);  // undo the product's 2^-16
    add_to(t, e[i]);
    byte_encode12(ek.data() + i * kPolyBytes, t);
  }
  // ek is the encoded t-hat followed by the 32-byte rho.
  std::memcpy(ek.data() + kPolyVecBytes, rho.data(), 32);
  for (std::size_t i = 0; i < kK; ++i) byte_encode12(dk_pke.data() + i * kPolyBytes, s[i]);

  secure_wipe_object(s);
  secure_wipe_object(e);
  secure_wipe_object(s_cache);
}

void k_pke_keygen(std::span<std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN> ek,
                  std::span<std::uint8_t, kPolyVecBytes> dk_pke,
                  std::span<const std::uint8_t, 32> d) {
  std::array<std::uint8_t, 33> g_in{};
  std::memcpy(g_in.data(), d.data(), 32);
  // k is appended to d before hashing with G; rho is the first half of the output and sigma the
  // second.
  g_in[32] = static_cast<std::uint8_t>(kK);
  std::array<std::uint8_t, 64> rho_sigma{};
  keccak::sha3_512(rho_sigma, g_in);
  ct::declassify(rho_sigma.data(), 32);  // ρ is published in ek
  k_pke_keygen_from(ek, dk_pke, std::span<const std::uint8_t, 32>(rho_sigma.data(), 32),
                    std::span<const std::uint8_t, 32>(rho_sigma.data() + 32, 32));
  secure_wipe_object(rho_sigma);
  secure_wipe_object(g_in);
}

void k_pke_encrypt(std::span<std::uint8_t, ML_KEM_768_CIPHERTEXT_LEN> c,
                   std::span<const std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN> ek,
                   std::span<const std::uint8_t, 32> m, std::span<const std::uint8_t, 32> r) {
  PolyVec t_hat;
  for (std::size_t i = 0; i < kK; ++i) byte_decode12(t_hat[i], ek.data() + i * kPolyBytes);
  const std::span<const std::uint8_t, 32> rho(ek.data() + kPolyVecBytes, 32);
  PolyMat a_t;
  generate_matrix(a_t, rho, true);

  PolyVec y, e1, u;
  Poly e2, v, mu;
  std::uint8_t n = 0;
  // Nonces continue from y through e1 to e2. decaps_internal re-encrypts and compares byte for
  // byte, so the output must stay a deterministic function of ek, m and r.
  for (auto& p : y) sample_cbd2(p, r, n++);
  for (auto& p : e1) sample_cbd2(p, r, n++);
  sample_cbd2(e2, r, n);
  // Only y is transformed; e1 and e2 are added after ntt_inverse.
  for (auto& p : y) ntt(p);
  PolyVecCache y_cache;
  prepare_cache(y_cache, y);

  for (std::size_t i = 0; i < kK; ++i) {
    multiply_ntts_accumulate(u[i], a_t[i], y, y_cache);
    ntt_inverse(u[i]);
    add_to(u[i], e1[i]);
  }
  // The same y cache serves both the rows of u and v.
  multiply_ntts_accumulate(v, t_hat, y, y_cache);
  ntt_inverse(v);
  message_to_poly(mu, m);
  add_to(v, e2);
  add_to(v, mu);

  encode_u(c.data(), u);
  encode_v(c.data() + kC1Bytes, v);

  secure_wipe_object(y);
  secure_wipe_object(y_cache);
  secure_wipe_object(e1);
  secure_wipe_object(e2);
  secure_wipe_object(u);
  secure_wipe_object(v);
  secure_wipe_object(mu);
}

void k_pke_decrypt(std::span<std::uint8_t, 32> m,
                   std::span<const std::uint8_t, kPolyVecBytes> dk_pke,
                   std::span<const std::uint8_t, ML_KEM_768_CIPHERTEXT_LEN> c) noexcept {
  PolyVec u, s_hat;
  Poly v, w;
  decode_u(u, c.data());
  decode_v(v, c.data() + kC1Bytes);
  for (std::size_t i = 0; i < kK; ++i) byte_decode12(s_hat[i], dk_pke.data() + i * kPolyBytes);
  for (auto& p : u) ntt(p);
  PolyVecCache u_cache;
  prepare_cache(u_cache, u);
  multiply_ntts_accumulate(w, s_hat, u, u_cache);
  ntt_inverse(w);
  // v - w is formed in 16 bits and reduced before poly_to_message rounds each coefficient to one
  // bit.
  for (std::size_t i = 0; i < kN; ++i) w[i] = static_cast<std::int16_t>(v[i] - w[i]);
  reduce(w);
  poly_to_message(m, w);
  secure_wipe_object(s_hat);
  secure_wipe_object(u);
  secure_wipe_object(u_cache);
  secure_wipe_object(v);
  secure_wipe_object(w);
}

}  // namespace vur_rovu::crypto::ml_kem
