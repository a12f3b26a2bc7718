/*
 * Checks ML-KEM-768 against recorded vectors: JSON files for key generation from a 64-byte seed
 * and for encapsulation, and a gzipped list of keys with out-of-range coefficients. Named-hex
 * files supply intermediate values, sampling corner cases and a decapsulation trap, and a pinned
 * hash covers 10000 generated iterations. KeyPair and the keygen and decaps helpers reach the
 * internal routines through fixed-size buffers, so dk here is always the expanded decapsulation
 * key. The public calls are checked alongside them where the two overlap.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "keccak.h"
#include "ml_kem_internal.h"
#include "test_util.h"
#include "vur_rovu/ml_kem.h"

namespace vur_rovu::crypto {
namespace {

using test::Bytes;
using test::fixed;
using test::from_hex;
using test::to_hex;
constexpr const char* kBadKey = "Crypto error: Invalid ML-KEM-768 encapsulation key length";

// Both buffers are sized on construction so keygen can wrap them in spans of static extent.
struct KeyPair {
  Bytes ek = Bytes(ML_KEM_768_ENCAPSULATION_KEY_LEN);
  Bytes dk = Bytes(ml_kem::kExpandedDecapsulationKeyLen);
};

KeyPair keygen(std::span<const std::uint8_t, 32> d, std::span<const std::uint8_t, 32> z) {
  KeyPair kp;
  ml_kem::keygen_internal(
      std::span<std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN>(kp.ek.data(), kp.ek.size()),
      std::span<std::uint8_t, ml_kem::kExpandedDecapsulationKeyLen>(kp.dk.data(), kp.dk.size()), d,
      z);
  return kp;
}

Bytes decaps(const Bytes& dk, const Bytes& c) {
  // dk and c must already have the expanded-key and ciphertext lengths; the 32-byte shared key
  // comes back as plain bytes.
  auto k = ml_kem::decaps_internal(fixed<ml_kem::kExpandedDecapsulationKeyLen>(dk),
                                   fixed<ML_KEM_768_CIPHERTEXT_LEN>(c));
  return Bytes(k.data(), k.data() + k.size());
}

// "name = hex" lines; the first occurrence of a name wins (intermediate files repeat some).
std::map<std::string, Bytes> read_named_hex(const std::string& path) {
  std::istringstream in(test::read_text(path));
  std::map<std::string, Bytes> out;
  std::string line;
  // A line such as "ek = ab01" splits at " = " into name "ek" and value "ab01"; lines without that
  // separator are skipped.
  while (std::getline(in, line)) {
    const auto eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq), value = line.substr(eq + 3);
    // Repeated names, empty values and brace lists are dropped before any hex parsing is tried.
    if (out.count(name) != 0 || value.empty() || value.front() == '{') continue;
    try {
      out[name] = from_hex(value);
    } catch (const std::invalid_argument&) {
      // Not a hex value (a list of coefficients); not needed.
    }
  }
  return out;
}

std::string gunzip_text(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) throw std::runtime_error("cannot read test vectors " + path);
  std::string out;
  std::array<char, 65536> buf{};
  int n;
  // gzread returns 0 at the end of the data and a negative value on error; either one stops the
  // loop.
  while ((n = gzread(f, buf.data(), static_cast<unsigned>(buf.size()))) > 0) {
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
  // The file is closed before the error check, so the throw below leaves no handle open.
  gzclose(f);
  if (n < 0) throw std::runtime_error("cannot read test vectors " + path);
  return out;
}

TEST(MlKemWycheproof, KeygenFromSeed) {
  test::for_each_wycheproof_test(
      "wycheproof/mlkem_768_keygen_seed_test.json", [](const test::WycheproofTest& t) {
        const std::string id = t.name();
        ASSERT_EQ(t.group["parameterSet"], "ML-KEM-768");
        ASSERT_TRUE(t.valid()) << id;
        const Bytes seed = t.bytes("seed");
        ASSERT_EQ(seed.size(), 64U) << id;
        // The 64-byte seed splits as d = bytes 0 to 31 and z = bytes 32 to 63.
        const KeyPair kp = keygen(fixed<32>(seed, 0), fixed<32>(seed, 32));
        EXPECT_EQ(to_hex(kp.ek), t.json["ek"].get<std::string>()) << id;
        EXPECT_EQ(to_hex(kp.dk), t.json["dk"].get<std::string>()) << id;
        // The public seed form must give the same encapsulation key as the internal one.
        EXPECT_EQ(kp.ek, ml_kem_keygen_from_seed(fixed<32>(seed, 0), fixed<32>(seed, 32))) << id;
      });
}

TEST(MlKemWycheproof, Encapsulation) {
  std::size_t valid = 0;
  test::for_each_wycheproof_test(
      "wycheproof/mlkem_768_encaps_test.json", [&](const test::WycheproofTest& t) {
        const std::string id = t.name();
        ASSERT_EQ(t.group["parameterSet"], "ML-KEM-768");
        const Bytes m = t.bytes("m");
        ASSERT_EQ(m.size(), 32U) << id;
        auto r = ml_kem_encapsulate_with(t.bytes("ek"), fixed<32>(m));
        // Invalid vectors in this file must be refused with the key-length error.
        if (t.valid()) {
          ++valid;
          ASSERT_TRUE(r) << id << ": " << r.error();
          EXPECT_EQ(to_hex(r->first), t.json["c"].get<std::string>()) << id;
          EXPECT_EQ(to_hex(r->second.span()), t.json["K"].get<std::string>()) << id;
        } else {
          ASSERT_FALSE(r) << id;
          EXPECT_EQ(r.error().to_string(), kBadKey) << id;
        }
      });
  // Fails if the file has no valid case, which would leave the output comparison unchecked.
  EXPECT_GT(valid, 0U);
}

TEST(MlKemCctv, EveryModulusOverflowKeyIsRefused) {
  std::istringstream in(gunzip_text(test::testdata("cctv/ML-KEM/modulus/ML-KEM-768.txt.gz")));
  const Bytes m(32, 0x42);
  std::size_t count = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    ++count;
    const Bytes ek = from_hex(line);
    // Every key has the full length, so the refusal has to come from its coefficients.
    ASSERT_EQ(ek.size(), ML_KEM_768_ENCAPSULATION_KEY_LEN) << "line " << count;
    auto r = ml_kem_encapsulate_with(ek, fixed<32>(m));
    ASSERT_FALSE(r) << "line " << count;
    EXPECT_EQ(r.error().to_string(), kBadKey) << "line " << count;
    // The random form must refuse the same keys.
    EXPECT_FALSE(ml_kem_encapsulate(ek)) << "line " << count;
  }
  // Pins how many keys the file holds, so a truncated read is caught.
  EXPECT_EQ(count, 780U);
}

// These files predate the final standard's key generation, which appends k to d in
// (ρ, σ) = G(d || k); they list G(d). Everything after that step is unchanged, so the test
// derives (ρ, σ) as the file did and checks the rest: sampling, keys, encapsulation to the
// file's key, and decapsulation with the file's expanded key.
void check_named_vector(const std::string& relative) {
  SCOPED_TRACE(relative);
  const auto v = read_named_hex(test::testdata(relative));
  for (const char* name : {"d", "z", "m", "ek", "dk", "c", "K"}) {
    ASSERT_EQ(v.count(name), 1U) << "missing " << name;
  }
  std::array<std::uint8_t, 64> rho_sigma{};
  keccak::sha3_512(rho_sigma, v.at("d"));
  // ρ appears only in some files; when present it must equal the first half of G(d).
  if (v.count("ρ") != 0) {
    EXPECT_EQ(to_hex(std::span(rho_sigma).first(32)), to_hex(v.at("ρ")));
  }
  Bytes ek(ML_KEM_768_ENCAPSULATION_KEY_LEN), dk_pke(ml_kem::kPolyVecBytes);
  ml_kem::k_pke_keygen_from(
      std::span<std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN>(ek.data(), ek.size()),
      std::span<std::uint8_t, ml_kem::kPolyVecBytes>(dk_pke.data(), dk_pke.size()),
      std::span<const std::uint8_t, 32>(rho_sigma.data(), 32),
      std::span<const std::uint8_t, 32>(rho_sigma.data() + 32, 32));
  EXPECT_EQ(to_hex(ek), to_hex(v.at("ek")));
  const Bytes& dk = v.at("dk");
  ASSERT_EQ(dk.size(), ml_kem::kExpandedDecapsulationKeyLen);
  // The expanded dk must start with the K-PKE key derived here and end with z.
  EXPECT_EQ(to_hex(dk_pke), to_hex(std::span(dk).first(ml_kem::kPolyVecBytes)));
  EXPECT_EQ(to_hex(std::span(dk).last(32)), to_hex(v.at("z")));

  auto r = ml_kem_encapsulate_with(v.at("ek"), fixed<32>(v.at("m")));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(to_hex(r->first), to_hex(v.at("c")));
  EXPECT_EQ(to_hex(r->second.span()), to_hex(v.at("K")));
  // Decapsulation uses the file's expanded key, not one derived here.
  EXPECT_EQ(to_hex(decaps(dk, v.at("c"))), to_hex(v.at("K")));
}

TEST(MlKemCctv, IntermediateValues) {
  check_named_vector("cctv/ML-KEM/intermediate/ML-KEM-768.txt");
}

TEST(MlKemCctv, UnluckySamples) { check_named_vector("cctv/ML-KEM/unluckysample/ML-KEM-768.txt"); }

// A ciphertext check that stops at a zero byte (strcmp) accepts the wrong ciphertext here.
TEST(MlKemCctv, StrcmpDecapsulation) {
  const auto v = read_named_hex(test::testdata("cctv/ML-KEM/strcmp/ML-KEM-768.txt"));
  // All three names must be present before at() is called.
  ASSERT_EQ(v.count("dk") + v.count("c") + v.count("K"), 3U);
  EXPECT_EQ(to_hex(decaps(v.at("dk"), v.at("c"))), to_hex(v.at("K")));
}

// The accumulated test: inputs from one SHAKE-128 stream, every output into another.
TEST(MlKemAccumulated, TenThousandIterations) {
  // source supplies every input and sink takes every output; the order of squeezes and absorbs is
  // part of the final hash.
  keccak::Shake128 source, sink;
  Bytes d(32), z(32), m(32), ct(ML_KEM_768_CIPHERTEXT_LEN);
  for (int i = 0; i < 10000; ++i) {
    source.squeeze(d);
    source.squeeze(z);
    source.squeeze(m);
    // A random ciphertext unrelated to the key, so decapsulating it goes through the rejection
    // path.
    source.squeeze(ct);
    const KeyPair kp = keygen(fixed<32>(d), fixed<32>(z));
    sink.absorb(kp.ek);
    sink.absorb(kp.dk);
    auto r = ml_kem_encapsulate_with(kp.ek, fixed<32>(m));
    ASSERT_TRUE(r) << i;
    sink.absorb(r->first);
    sink.absorb(r->second.span());
    // Each encapsulation must decapsulate to its own shared key before the loop goes on.
    ASSERT_EQ(decaps(kp.dk, r->first), Bytes(r->second.data(), r->second.data() + 32)) << i;
    sink.absorb(decaps(kp.dk, ct));
  }
  std::array<std::uint8_t, 32> hash{};
  sink.squeeze(hash);
  // Any change in the content or sequence of absorbed outputs changes this 32-byte digest.
  EXPECT_EQ(to_hex(hash), "f959d18d3d1180121433bf0e05f11e7908cf9d03edc150b2b07cb90bef5bc1c1");
}

}  // namespace
}  // namespace vur_rovu::crypto
