/*
 * Checks the Ascon-AEAD128 cipher against two outside vector sets. Reference vectors are read from
 * a text file and each one is encrypted and decrypted, then tested with one flipped bit in the
 * ciphertext, tag, nonce, associated data or key. Wycheproof cases from a JSON file are decrypted,
 * and the valid ones are also encrypted again and compared. A last test requires that a missing
 * vector file throws an error naming its path, so a bad path cannot pass as an empty vector set.
 */
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"
#include "vur_rovu/ascon.h"

namespace vur_rovu::crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::from_hex;
using test::to_hex;

// The exact text of a failed tag check; comparing against it keeps a length error or another
// failure from counting as an authentication refusal.
constexpr const char* kAuthFailed = "Decryption failed: Ascon-AEAD128 authentication failed";

struct Kat {
  std::string count;
  Bytes key, nonce, pt, ad, ct;
};

// Collects "Name = value" lines into a map and turns each group into one Kat; any line without "
// =" (such as a blank separator) closes the current group. A field missing from a group reads as
// an empty string through operator[].
std::vector<Kat> read_kat_file(const std::string& path) {
  std::istringstream in(test::read_text(path));
  std::vector<Kat> out;
  std::map<std::string, std::string> fields;
  auto flush = [&] {
    if (fields.empty()) return;
    out.push_back({fields["Count"], from_hex(fields["Key"]), from_hex(fields["Nonce"]),
                   from_hex(fields["PT"]), from_hex(fields["AD"]), from_hex(fields["CT"])});
    fields.clear();
  };
  std::string line;
  while (std::getline(in, line)) {
    // Drops a trailing carriage return so a file with CRLF line endings parses like one with LF
    // endings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find(" =");
    if (eq == std::string::npos) {
      flush();
      continue;
    }
    // The value starts after " =", and one leading space is removed; "Key = 00AB" gives the name
    // "Key" and the value "00AB".
    std::string value = line.substr(eq + 2);
    if (!value.empty() && value.front() == ' ') value.erase(0, 1);
    fields[line.substr(0, eq)] = value;
  }
  // Keeps the last record when the file does not end with a separator line.
  flush();
  return out;
}

// Views the first 16 bytes without checking the length; every caller asserts or keeps a 16-byte
// size first.
std::span<const std::uint8_t, 16> key16(const Bytes& b) {
  return std::span<const std::uint8_t, 16>(b.data(), 16);
}

void flip(Bytes& b, std::size_t bit) {
  // Bit 0 is the low bit of byte 0; for example, bit 13 toggles mask 0x20 in byte 1.
  b[bit / 8] = static_cast<std::uint8_t>(b[bit / 8] ^ (1U << (bit % 8)));
}

TEST(AsconKat, AllReferenceVectorsAndTheirOneBitForgeries) {
  const auto kats = read_kat_file(test::testdata("ascon/LWC_AEAD_KAT_128_128.txt"));
  // A fixed count, so a truncated or misparsed file fails here instead of testing fewer vectors.
  ASSERT_EQ(kats.size(), 1089U);
  for (const auto& v : kats) {
    SCOPED_TRACE("Count = " + v.count);
    ASSERT_EQ(v.key.size(), 16U);
    ASSERT_EQ(v.nonce.size(), 16U);
    const auto nonce = std::span<const std::uint8_t, 16>(v.nonce.data(), 16);
    EXPECT_EQ(to_hex(AsconCipher::encrypt_with_nonce(key16(v.key), nonce, v.pt, v.ad)),
              to_hex(v.ct));
    auto pt = AsconCipher::decrypt(key16(v.key), nonce, v.ct, v.ad);
    ASSERT_TRUE(pt) << pt.error();
    EXPECT_EQ(*pt, v.pt);

    // A changed bit anywhere (spread over the positions by the count) must be refused.
    const std::size_t seed = std::stoul(v.count);
    if (!v.pt.empty()) {
      Bytes ct = v.ct;
      // Ciphertext bits occupy the first pt.size() bytes. Count 37 with a 3-byte plaintext gives
      // 37 % 24 = 13, which is byte 1, bit 5.
      flip(ct, seed % (v.pt.size() * 8));
      auto r = AsconCipher::decrypt(key16(v.key), nonce, ct, v.ad);
      ASSERT_FALSE(r) << "ciphertext bit";
      EXPECT_EQ(r.error().to_string(), kAuthFailed);
    }
    {
      Bytes ct = v.ct;
      // The 16-byte tag follows the ciphertext, so its 128 bits begin at pt.size() * 8.
      flip(ct, v.pt.size() * 8 + seed % 128);
      EXPECT_FALSE(AsconCipher::decrypt(key16(v.key), nonce, ct, v.ad)) << "tag bit";
    }
    {
      Bytes n = v.nonce;
      flip(n, seed % 128);
      EXPECT_FALSE(AsconCipher::decrypt(
          key16(v.key), std::span<const std::uint8_t, 16>(n.data(), 16), v.ct, v.ad))
          << "nonce bit";
    }
    if (!v.ad.empty()) {
      Bytes ad = v.ad;
      flip(ad, seed % (v.ad.size() * 8));
      EXPECT_FALSE(AsconCipher::decrypt(key16(v.key), nonce, v.ct, ad)) << "ad bit";
    }
    {
      Bytes k = v.key;
      flip(k, seed % 128);
      EXPECT_FALSE(AsconCipher::decrypt(key16(k), nonce, v.ct, v.ad)) << "key bit";
    }
  }
}

TEST(AsconWycheproof, Sp800_232Vectors) {
  test::for_each_wycheproof_test(
      "wycheproof/ascon_sp800_232_aead128_test.json", [](const test::WycheproofTest& t) {
        const std::string id = t.name();
        const Bytes key = t.bytes("key");
        const Bytes iv = t.bytes("iv");
        const Bytes aad = t.bytes("aad");
        const Bytes msg = t.bytes("msg");
        Bytes ct = t.bytes("ct");
        const Bytes tag = t.bytes("tag");
        // Wycheproof stores the ciphertext and tag separately, but decrypt expects one buffer with
        // the tag last.
        ct.insert(ct.end(), tag.begin(), tag.end());
        ASSERT_EQ(key.size(), 16U) << id;
        ASSERT_EQ(iv.size(), 16U) << id;
        const auto nonce = std::span<const std::uint8_t, 16>(iv.data(), 16);
        auto pt = AsconCipher::decrypt(key16(key), nonce, ct, aad);
        if (t.valid()) {
          ASSERT_TRUE(pt) << id << ": " << pt.error();
          EXPECT_EQ(*pt, msg) << id;
          EXPECT_EQ(to_hex(AsconCipher::encrypt_with_nonce(key16(key), nonce, msg, aad)),
                    to_hex(ct))
              << id;
        } else {
          ASSERT_FALSE(pt) << id;
          EXPECT_EQ(pt.error().to_string(), kAuthFailed) << id;
        }
      });
}

// A vector file that is missing must fail its test by name, not read as an empty file.
TEST(TestVectors, AMissingFileFailsWithItsPath) {
  const std::string path = test::testdata("ascon/no-such-file.txt");
  try {
    (void)test::read_text(path);
    // Reached only if read_text returns normally for a path that does not exist.
    FAIL() << "read_text returned for a missing file";
  } catch (const std::runtime_error& e) {
    // The error text must contain the full path, so a failing run shows which file was missing.
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace vur_rovu::crypto
