/*
 * Hashes a list of byte spans as one concatenated message through OpenSSL's EVP digest interface.
 * sha256 and sha512 differ only in the algorithm they pass. Any library failure ends the process
 * through ossl::fail.
 */
#include "sha2.h"

#include <openssl/evp.h>

#include "openssl_util.h"

namespace vur_rovu::crypto {
namespace {

void digest(const EVP_MD* md, std::span<std::uint8_t> out,
            std::initializer_list<std::span<const std::uint8_t>> parts) noexcept {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, md, nullptr) != 1) ossl::fail("digest setup failed");
  for (auto part : parts) {
    // Empty parts are skipped, so {a, {}, b} hashes the same bytes as a followed by b.
    if (!part.empty() && EVP_DigestUpdate(ctx, part.data(), part.size()) != 1) {
      ossl::fail("digest update failed");
    }
  }
  unsigned int len = 0;
  // The fixed extent of out must equal the digest size; a mismatch is fatal.
  if (EVP_DigestFinal_ex(ctx, out.data(), &len) != 1 || len != out.size()) {
    ossl::fail("digest final failed");
  }
  EVP_MD_CTX_free(ctx);  // clears the context before releasing it
}

}  // namespace

void sha256(std::span<std::uint8_t, kSha256Len> out,
            std::initializer_list<std::span<const std::uint8_t>> parts) noexcept {
  digest(EVP_sha256(), out, parts);
}

void sha512(std::span<std::uint8_t, kSha512Len> out,
            std::initializer_list<std::span<const std::uint8_t>> parts) noexcept {
  digest(EVP_sha512(), out, parts);
}

}  // namespace vur_rovu::crypto
