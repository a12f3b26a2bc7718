// ML-DSA-65 signatures (FIPS 204) on plain byte strings: deterministic, pure signing with an
// empty context. Keys and signatures are in the standard's encoded forms (pkEncode, skEncode,
// sigEncode), so they interoperate with any FIPS 204 implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vur_rovu/errors.h"
#include "vur_rovu/secret.h"

namespace vur_rovu::crypto {

inline constexpr std::size_t ML_DSA_65_SIGNING_KEY_LEN = 4032;
inline constexpr std::size_t ML_DSA_65_VERIFYING_KEY_LEN = 1952;
inline constexpr std::size_t ML_DSA_65_SIGNATURE_LEN = 3309;
// The key-generation seed xi. It is not kept: the signing key is the expanded form.
inline constexpr std::size_t kMlDsa65SeedLen = 32;

struct MlDsaKeyPair {
  SecretBytes signing_key;                  // ML_DSA_65_SIGNING_KEY_LEN bytes, wiped on release
  std::vector<std::uint8_t> verifying_key;  // ML_DSA_65_VERIFYING_KEY_LEN bytes
};

// Draws xi (32 bytes) from the current random source and runs KeyGen_internal. A failing
// source is reported as Crypto "getrandom failed: <cause>" rather than ending the process.
[[nodiscard]] Result<MlDsaKeyPair> ml_dsa_keygen();

// KeyGen_internal(xi): the deterministic entry point behind ml_dsa_keygen, for known answers.
[[nodiscard]] MlDsaKeyPair ml_dsa_keygen_from_seed(
    std::span<const std::uint8_t, kMlDsa65SeedLen> xi);

// ML-DSA.Sign with rnd = 32 zero bytes and an empty context: the same key and message always
// give the same ML_DSA_65_SIGNATURE_LEN bytes. Fails on a key of the wrong length (Crypto
// "Invalid ML-DSA-65 signing key length"); otherwise only if the rejection loop ran out of
// its 13107 attempts (Crypto "ML-DSA-65 signing did not finish"), which takes odds below
// 2^-4000. A 4032-byte key is used as it decodes; its s1/s2 ranges are not checked.
[[nodiscard]] Result<std::vector<std::uint8_t>> ml_dsa_sign(
    std::span<const std::uint8_t> signing_key, std::span<const std::uint8_t> message);

// ML-DSA.Verify, pure, empty context. Checks in this order: the key length (Crypto
// "Invalid ML-DSA-65 verifying key length"), the signature length and encoding, including
// ||z|| < gamma1 - beta (Crypto "Invalid ML-DSA-65 signature"), then the challenge
// (InvalidSignature).
[[nodiscard]] Status ml_dsa_verify(std::span<const std::uint8_t> verifying_key,
                                   std::span<const std::uint8_t> message,
                                   std::span<const std::uint8_t> signature);

}  // namespace vur_rovu::crypto
