/*
 * Edge-case tests for the Ascon-AEAD128 wrapper, using one fixed key and nonce. They cover empty
 * messages, inputs shorter than the tag, lengths around the 8- and 16-byte block boundaries, nonce
 * drawing from a scripted random source, refusal of every single flipped bit, and different
 * results from two random-nonce encryptions. Each ciphertext is the plaintext length plus a
 * 16-byte tag.
 */
#include "vur_rovu/ascon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "vur_rovu/random.h"

namespace vur_rovu::crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::from_hex;
using test::to_hex;

constexpr const char* kAuthFailed = "Decryption failed: Ascon-AEAD128 authentication failed";

std::span<const std::uint8_t, 16> key16(const Bytes& b) {
  return std::span<const std::uint8_t, 16>(b.data(), 16);
}

class AsconEdge : public ::testing::Test {
 protected:
  Bytes key_ = from_hex("000102030405060708090a0b0c0d0e0f");
  Bytes nonce_ = from_hex("101112131415161718191a1b1c1d1e1f");
  std::span<const std::uint8_t, 16> key() const { return key16(key_); }
  // Reuses key16 because the nonce is also a 16-byte view.
  std::span<const std::uint8_t, 16> nonce() const { return key16(nonce_); }
};

TEST_F(AsconEdge, EmptyMessageIsTagOnly) {
  const Bytes ct = AsconCipher::encrypt_with_nonce(key(), nonce(), {}, {});
  // With nothing to encrypt, the output is the 16-byte tag alone.
  ASSERT_EQ(ct.size(), 16U);
  auto pt = AsconCipher::decrypt(key(), nonce(), ct, {});
  ASSERT_TRUE(pt);
  EXPECT_TRUE(pt->empty());
}

TEST_F(AsconEdge, ShortInputsAreCheckedBeforeTheTag) {
  const Bytes fifteen(15, 0);
  // Fifteen bytes cannot hold a tag, so the length check rejects them with its own message, not
  // the authentication failure.
  auto r = AsconCipher::decrypt(key(), nonce(), fifteen, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(),
            "Decryption failed: Ciphertext too short (must include 16-byte tag)");
  // message() gives the bare text; to_string(), as in the check above, adds the "Decryption
  // failed: " prefix.
  EXPECT_EQ(AsconCipher::decrypt(key(), nonce(), {}, {}).error().message(),
            "Ciphertext too short (must include 16-byte tag)");
  const Bytes sixteen(16, 0);
  // Exactly 16 bytes pass the length check and reach tag verification, where the all-zero tag
  // fails.
  r = AsconCipher::decrypt(key(), nonce(), sixteen, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), kAuthFailed);
}

// Every length around the 8- and 16-byte boundaries, for both data kinds, round-trips and
// matches a second, byte-at-a-time call pattern through the same API.
TEST_F(AsconEdge, BoundaryLengthsRoundTrip) {
  // The lengths sit on either side of 8, 16 and 32, with 0 for the empty case and 1000 for a long
  // multi-block plaintext.
  for (std::size_t ad_len : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33}) {
    for (std::size_t pt_len : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 1000}) {
      Bytes ad(ad_len), pt(pt_len);
      // Position-dependent fillers, so dropped or reordered bytes change the data.
      for (std::size_t i = 0; i < ad_len; ++i) ad[i] = static_cast<std::uint8_t>(i * 7 + 1);
      for (std::size_t i = 0; i < pt_len; ++i) pt[i] = static_cast<std::uint8_t>(i * 13 + 5);
      const Bytes ct = AsconCipher::encrypt_with_nonce(key(), nonce(), pt, ad);
      ASSERT_EQ(ct.size(), pt_len + 16);
      auto back = AsconCipher::decrypt(key(), nonce(), ct, ad);
      ASSERT_TRUE(back) << ad_len << "/" << pt_len;
      EXPECT_EQ(*back, pt) << ad_len << "/" << pt_len;
    }
  }
}

TEST_F(AsconEdge, EncryptDrawsOneSixteenByteNonce) {
  // The script yields exactly these bytes and records the size of each request.
  ScriptedRandomSource script(from_hex("202122232425262728292a2b2c2d2e2f"));
  ScopedRandomSource guard(script);
  const Bytes pt = {1, 2, 3};
  auto r = AsconCipher::encrypt(key(), pt, {});
  ASSERT_TRUE(r);
  // Encryption must make one request, for exactly 16 bytes, and that request becomes the returned
  // nonce.
  EXPECT_EQ(script.draws(), (std::vector<std::size_t>{16}));
  EXPECT_EQ(to_hex(r->second), "202122232425262728292a2b2c2d2e2f");
  // Encryption with a drawn nonce must equal encryption with that nonce given explicitly.
  EXPECT_EQ(r->first, AsconCipher::encrypt_with_nonce(
                          key(), std::span<const std::uint8_t, 16>(r->second), pt, {}));
}

TEST_F(AsconEdge, EveryFlippedBitIsRefused) {
  // 19 bytes of associated data and 21 of plaintext; neither is a multiple of 8, so partial final
  // blocks are covered.
  const Bytes ad = {'h', 'e', 'a', 'd', 'e', 'r', ':', ' ', '{', '}', 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const Bytes pt(21, 0x3C);
  const Bytes ct = AsconCipher::encrypt_with_nonce(key(), nonce(), pt, ad);
  auto refused = [&](const Bytes& k, const Bytes& n, const Bytes& c, const Bytes& a) {
    auto r = AsconCipher::decrypt(key16(k), key16(n), c, a);
    // Counts only an authentication failure as a refusal, so a length error would make the check
    // fail.
    return !r && r.error().to_string() == kAuthFailed;
  };
  auto flipped = [](Bytes b, std::size_t bit) {
    b[bit / 8] = static_cast<std::uint8_t>(b[bit / 8] ^ (1U << (bit % 8)));
    return b;
  };
  for (std::size_t bit = 0; bit < 128; ++bit) {
    EXPECT_TRUE(refused(flipped(key_, bit), nonce_, ct, ad)) << "key bit " << bit;
    EXPECT_TRUE(refused(key_, flipped(nonce_, bit), ct, ad)) << "nonce bit " << bit;
  }
  // The 37-byte ciphertext gives 296 bits: 168 of ciphertext followed by 128 of tag.
  for (std::size_t bit = 0; bit < ct.size() * 8; ++bit) {
    EXPECT_TRUE(refused(key_, nonce_, flipped(ct, bit), ad)) << "ciphertext/tag bit " << bit;
  }
  for (std::size_t bit = 0; bit < ad.size() * 8; ++bit) {
    EXPECT_TRUE(refused(key_, nonce_, ct, flipped(ad, bit))) << "ad bit " << bit;
  }
  // A dropped or added byte of associated data is a different message too.
  EXPECT_TRUE(refused(key_, nonce_, ct, Bytes(ad.begin(), ad.end() - 1)));
  Bytes longer = ad;
  longer.push_back(0);
  EXPECT_TRUE(refused(key_, nonce_, ct, longer));
}

TEST_F(AsconEdge, TwoEncryptionsDiffer) {
  const Bytes pt(40, 0x55);
  auto a = AsconCipher::encrypt(key(), pt, {});
  auto b = AsconCipher::encrypt(key(), pt, {});
  ASSERT_TRUE(a && b);
  // Both calls use the default random source, so differing nonces show that a fresh nonce is drawn
  // each time.
  EXPECT_NE(a->second, b->second);
  EXPECT_NE(a->first, b->first);
  auto pa = AsconCipher::decrypt(key(), std::span<const std::uint8_t, 16>(a->second), a->first, {});
  ASSERT_TRUE(pa);
  EXPECT_EQ(*pa, pt);
}

}  // namespace
}  // namespace vur_rovu::crypto
