// The long-running known-answer tests (CTest label kat).
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "keccak.h"
#include "ml_dsa_accumulated.h"
#include "ml_dsa_poly.h"
#include "test_util.h"

namespace vur_rovu::crypto {
namespace {

TEST(MlDsaAccumulated, TenThousandIterations) {
  EXPECT_EQ(test::ml_dsa_accumulated_digest(10000),
            "5ff5e196f0b830c3b10a9eb5358e7c98a3a20136cb677f3ae3b90175c3ace329");
}

// The accumulated field-operation vector: for every r in Z_q, twelve decimal lines (r mod+- q,
// its magnitude, Power2Round's r1 and r0 mod q, then HighBits, UseHint(1, .), LowBits and
// its magnitude for gamma2 = (q-1)/88 and for our gamma2 = (q-1)/32) go into one SHAKE128.
// The (q-1)/88 set is not ours; it is written out from the definitions only to complete the
// vector.
struct NarrowDecompose {
  static constexpr std::int32_t kGamma2 = (ml_dsa::kQ - 1) / 88;
  static void split(std::int32_t r, std::int32_t& r1, std::int32_t& r0) {
    constexpr std::int32_t kAlpha = 2 * kGamma2;
    r0 = r % kAlpha;
    if (r0 > kAlpha / 2) r0 -= kAlpha;
    r1 = (r - r0) / kAlpha;
    if (r - r0 == ml_dsa::kQ - 1) {
      r1 = 0;
      r0 -= 1;
    }
  }
};

TEST(MlDsaAccumulated, FieldOperationsForEveryResidue) {
  using namespace ml_dsa;
  keccak::Shake128 sink;
  std::vector<char> buffer;
  buffer.reserve(1 << 20);
  auto line = [&](std::int32_t v) {
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    buffer.insert(buffer.end(), text, end);
    buffer.push_back('\n');
  };
  for (std::int32_t r = 0; r < kQ; ++r) {
    const std::int32_t centred = r > (kQ - 1) / 2 ? r - kQ : r;
    line(centred);
    line(centred < 0 ? -centred : centred);
    std::int32_t p1;
    std::int32_t p0;
    power2round(r, p1, p0);
    line(p1);
    line(p0 < 0 ? p0 + kQ : p0);

    std::int32_t n1;
    std::int32_t n0;
    NarrowDecompose::split(r, n1, n0);
    line(n1);
    line(n0 > 0 ? (n1 + 1) % 44 : (n1 + 43) % 44);
    line(n0);
    line(n0 < 0 ? -n0 : n0);

    line(high_bits(r));
    line(use_hint(1, r));
    line(low_bits(r));
    line(abs_ct(low_bits(r)));

    if (buffer.size() > (1 << 20) - 256) {
      sink.absorb({reinterpret_cast<const std::uint8_t*>(buffer.data()), buffer.size()});
      buffer.clear();
    }
  }
  sink.absorb({reinterpret_cast<const std::uint8_t*>(buffer.data()), buffer.size()});
  std::array<std::uint8_t, 32> digest;
  sink.squeeze(digest);
  EXPECT_EQ(test::to_hex(digest),
            "f930663417278156ab05d940294a77210a809c924d8ab63ec72f4526247602c7");
}

}  // namespace
}  // namespace vur_rovu::crypto
