/*
 * Checks an Ed25519 signature over a downloaded package using OpenSSL. The public key and
 * signature arrive as Base64 text and must decode to 32 and 64 bytes. Any decoding, setup or
 * mismatch outcome becomes a failure result.
 */
#include <openssl/evp.h>

#include <memory>

#include "vur_rovu/base/base64.hpp"
#include "vur_rovu/desktop/update.hpp"

namespace vur_rovu::desktop {
namespace {

constexpr std::size_t kPublicKeyLen = 32;
constexpr std::size_t kSignatureLen = 64;

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

shell::Result<void> verify_update_signature(std::string_view pubkey, std::string_view signature,
                                            std::string_view data) {
  // An empty key gets its own message, separate from a malformed one.
  if (pubkey.empty()) return shell::fail("no public key configured");
  auto key = base::base64_decode_text(pubkey);
  if (!key || key->size() != kPublicKeyLen) return shell::fail("malformed public key");
  auto sig = base::base64_decode_text(signature);
  if (!sig || sig->size() != kSignatureLen) return shell::fail("malformed signature");

  // The key is loaded raw from its 32 bytes, with no encoding wrapper.
  std::unique_ptr<EVP_PKEY, KeyDeleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()));
  if (!pkey) return shell::fail("malformed public key");
  std::unique_ptr<EVP_MD_CTX, MdDeleter> ctx(EVP_MD_CTX_new());
  // Ed25519 takes no separate digest, so the digest argument is null and the whole message goes
  // into one EVP_DigestVerify call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return shell::fail("cannot start the signature check");
  }
  const int ok = EVP_DigestVerify(ctx.get(), sig->data(), sig->size(),
                                  reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // Only 1 means a valid signature; 0 (mismatch) and negative values (errors) are both rejected.
  if (ok != 1) return shell::fail("signature does not match the package");
  return {};
}

}  // namespace vur_rovu::desktop
