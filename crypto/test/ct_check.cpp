// Run under valgrind (ctest -L ct): secrets are marked undefined, so memcheck reports every
// branch or memory index that depends on them. Exits non-zero only through valgrind's
// --error-exitcode.
#include <array>
#include <cstdio>
#include <vector>

#include "ct.h"
#include "ml_kem_internal.h"
#include "vur_rovu/ascon.h"
#include "vur_rovu/ml_kem.h"
#include "vur_rovu/secret.h"

namespace crypto = vur_rovu::crypto;
namespace ct = vur_rovu::crypto::ct;

namespace {

template <class T>
void secret(T& value) {
  ct::mark_secret(value.data(), value.size() * sizeof(*value.data()));
}

void check_ml_kem() {
  std::array<std::uint8_t, 32> d{}, z{}, m{};
  d.fill(1);
  z.fill(2);
  m.fill(3);
  secret(d);
  secret(z);
  secret(m);
  std::vector<std::uint8_t> ek(crypto::ML_KEM_768_ENCAPSULATION_KEY_LEN);
  std::vector<std::uint8_t> dk(crypto::ml_kem::kExpandedDecapsulationKeyLen);
  crypto::ml_kem::keygen_internal(
      std::span<std::uint8_t, crypto::ML_KEM_768_ENCAPSULATION_KEY_LEN>(ek.data(), ek.size()),
      std::span<std::uint8_t, crypto::ml_kem::kExpandedDecapsulationKeyLen>(dk.data(), dk.size()),
      d, z);
  // The encapsulation key is published; its checks may branch on it.
  ct::declassify(ek.data(), ek.size());
  auto enc = crypto::ml_kem_encapsulate_with(ek, m);
  if (!enc) std::abort();
  ct::declassify(enc->first.data(), enc->first.size());  // the ciphertext is sent
  // Decapsulation of the real and of a tampered ciphertext (implicit rejection path).
  for (int tamper = 0; tamper < 2; ++tamper) {
    std::vector<std::uint8_t> c = enc->first;
    c[100] = static_cast<std::uint8_t>(c[100] ^ tamper);
    auto k = crypto::ml_kem::decaps_internal(
        std::span<const std::uint8_t, crypto::ml_kem::kExpandedDecapsulationKeyLen>(dk.data(),
                                                                                    dk.size()),
        std::span<const std::uint8_t, crypto::ML_KEM_768_CIPHERTEXT_LEN>(c.data(), c.size()));
    ct::declassify(k.data(), k.size());
    std::printf("ML-KEM decapsulation %d: %02x\n", tamper, k[0]);
  }
}

void check_ascon() {
  std::array<std::uint8_t, 16> key{};
  key.fill(7);
  const crypto::AsconNonce nonce{1, 2, 3};
  for (std::size_t len : {0, 5, 16, 23, 100}) {
    std::vector<std::uint8_t> pt(len, 0x42), ad(len / 2 + 3, 0x11);
    secret(key);
    secret(pt);
    auto ct_bytes = crypto::AsconCipher::encrypt_with_nonce(key, nonce, pt, ad);
    ct::declassify(ct_bytes.data(), ct_bytes.size());
    auto ok = crypto::AsconCipher::decrypt(key, nonce, ct_bytes, ad);
    ct_bytes.back() ^= 1;
    auto bad = crypto::AsconCipher::decrypt(key, nonce, ct_bytes, ad);
    std::printf("Ascon %zu: %d %d\n", len, ok.has_value() ? 1 : 0, bad.has_value() ? 1 : 0);
  }
  std::array<std::uint8_t, 16> a{}, b{};
  secret(a);
  secret(b);
  bool same = crypto::ct_equal(a, b);
  ct::declassify(&same, sizeof(same));
  std::printf("ct_equal: %d\n", same ? 1 : 0);
}

}  // namespace

int main() {
  check_ml_kem();
  check_ascon();
  return 0;
}
