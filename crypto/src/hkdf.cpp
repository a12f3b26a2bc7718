#include "hkdf.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <algorithm>

#include "openssl_util.h"

namespace vur_rovu::crypto {
namespace {

// OSSL_PARAM wants a non-null pointer even for an empty octet string.
void* param_ptr(std::span<const std::uint8_t> bytes) {
  static const std::uint8_t kEmpty = 0;
  return const_cast<std::uint8_t*>(bytes.empty() ? &kEmpty : bytes.data());
}

}  // namespace

bool hkdf_sha256(std::span<std::uint8_t> out, std::span<const std::uint8_t> salt,
                 std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> info) noexcept {
  if (out.size() > kHkdfSha256MaxOutput) {
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    return false;
  }
  if (out.empty()) return true;
  // Fetched once: a fetch per call costs more than the derivation itself.
  static EVP_KDF* const kdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
  EVP_KDF_CTX* ctx = kdf == nullptr ? nullptr : EVP_KDF_CTX_new(kdf);
  if (ctx == nullptr) ossl::fail("HKDF setup failed");
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, param_ptr(salt), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, param_ptr(ikm), ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, param_ptr(info), info.size()),
      OSSL_PARAM_construct_end(),
  };
  if (EVP_KDF_derive(ctx, out.data(), out.size(), params) != 1) ossl::fail("HKDF failed");
  EVP_KDF_CTX_free(ctx);  // clears the stored key material
  return true;
}

}  // namespace vur_rovu::crypto
