// The accumulated ML-DSA-65 known-answer test: seeds are read from one SHAKE128 stream, the
// public key and the deterministic signature of the empty message are written to another,
// whose first 32 bytes are the answer. Each signature must also verify.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "keccak.h"
#include "test_util.h"
#include "vur_rovu/ml_dsa.h"

namespace vur_rovu::crypto::test {

inline std::string ml_dsa_accumulated_digest(int iterations) {
  keccak::Shake128 source;
  keccak::Shake128 sink;
  for (int i = 0; i < iterations; ++i) {
    std::array<std::uint8_t, kMlDsa65SeedLen> seed;
    source.squeeze(seed);
    const MlDsaKeyPair pair = ml_dsa_keygen_from_seed(seed);
    sink.absorb(pair.verifying_key);
    auto signature = ml_dsa_sign(pair.signing_key.span(), {});
    if (!signature) {
      ADD_FAILURE() << "iteration " << i << ": " << signature.error().to_string();
      return {};
    }
    sink.absorb(*signature);
    const Status verified = ml_dsa_verify(pair.verifying_key, {}, *signature);
    if (!verified) {
      ADD_FAILURE() << "iteration " << i << ": " << verified.error().to_string();
      return {};
    }
  }
  std::array<std::uint8_t, 32> digest;
  sink.squeeze(digest);
  return to_hex(digest);
}

}  // namespace vur_rovu::crypto::test
