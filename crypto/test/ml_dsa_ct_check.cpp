// Constant-time check, run under valgrind's memcheck (CTest label ct): the key-generation
// seed and the signing key are marked secret (undefined), so memcheck reports every branch
// and memory address that depends on them, apart from the values the code declassifies as
// public by design. Exits non-zero on a wrong signature; memcheck's --error-exitcode reports
// the rest.
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ct.h"
#include "ml_dsa_internal.h"
#include "vur_rovu/ml_dsa.h"

int main() {
  namespace md = vur_rovu::crypto::ml_dsa;
  namespace ct = vur_rovu::crypto::ct;
  int failures = 0;
  // A few seeds, so that signing runs through several rejection rounds.
  for (std::uint8_t round = 0; round < 4; ++round) {
    std::array<std::uint8_t, md::kSeedLen> xi;
    xi.fill(static_cast<std::uint8_t>(0x30 + round));
    std::vector<std::uint8_t> pk(md::kPublicKeyBytes);
    std::vector<std::uint8_t> sk(md::kSecretKeyBytes);
    ct::mark_secret(xi.data(), xi.size());
    md::keygen_internal(xi, md::PublicKeyBytes(pk.data(), pk.size()),
                        md::SecretKeyBytes(sk.data(), sk.size()));
    ct::declassify(pk.data(), pk.size());

    const std::vector<std::uint8_t> message(1216, round);
    std::array<std::uint8_t, md::kCrhLen> mu;
    {
      // tr is public (a hash of the verifying key); mu comes from it and the message.
      std::array<std::uint8_t, md::kCrhLen> tr;
      std::copy_n(sk.begin() + md::kSkTrOffset, tr.size(), tr.begin());
      ct::declassify(tr.data(), tr.size());
      const std::array<std::uint8_t, 2> pure = {0, 0};
      md::compute_mu(mu, tr, pure, message);
    }
    ct::mark_secret(sk.data(), sk.size());
    const std::array<std::uint8_t, md::kSeedLen> rnd{};
    std::vector<std::uint8_t> sig(md::kSignatureBytes);
    const bool signed_ok = md::sign_internal(
        md::SignatureBytes(sig.data(), sig.size()),
        std::span<const std::uint8_t, md::kSecretKeyBytes>(sk.data(), sk.size()), mu, rnd);
    ct::declassify(sig.data(), sig.size());
    if (!signed_ok || !vur_rovu::crypto::ml_dsa_verify(pk, message, sig)) {
      std::fprintf(stderr, "round %u: signature does not verify\n", unsigned{round});
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
