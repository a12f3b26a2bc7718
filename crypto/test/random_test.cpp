/*
 * Checks the process-wide randomness plumbing. The OS source must serve requests larger than one
 * getentropy call. A scripted source hands out its bytes in order and records the size of each
 * draw. A failing source reports a Crypto error with a fixed prefix through try_random_bytes and
 * aborts through random_bytes. ScopedRandomSource guards nest, each putting back the source that
 * was current before it.
 */
#include "vur_rovu/random.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace vur_rovu::crypto {
namespace {

TEST(OsRandomSource, FillsLargeRequestsInChunks) {
  // Above getentropy's 256-byte limit; two draws of this size colliding means a broken source.
  std::vector<std::uint8_t> a(1000), b(1000);
  OsRandomSource os;
  ASSERT_TRUE(os.fill(a));
  ASSERT_TRUE(os.fill(b));
  EXPECT_NE(a, b);
}

TEST(ScriptedRandomSource, HandsOutTheScriptInOrderAndRecordsDraws) {
  ScriptedRandomSource script({1, 2, 3, 4, 5});
  ScopedRandomSource guard(script);
  std::array<std::uint8_t, 2> first{};
  std::array<std::uint8_t, 3> second{};
  random_bytes(first);
  ASSERT_TRUE(try_random_bytes(second));
  EXPECT_EQ(first, (std::array<std::uint8_t, 2>{1, 2}));
  EXPECT_EQ(second, (std::array<std::uint8_t, 3>{3, 4, 5}));
  // draws() lists the length of each request in call order (2, then 3); remaining() is 0 because
  // all five scripted bytes were used.
  EXPECT_EQ(script.draws(), (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(script.remaining(), 0U);
}

TEST(ScriptedRandomSource, FailureIsReportedWithTheGetrandomPrefix) {
  ScriptedRandomSource script;
  script.fail_with("no entropy");
  ScopedRandomSource guard(script);
  std::array<std::uint8_t, 32> out{};
  auto drawn = try_random_bytes(out);
  ASSERT_FALSE(drawn);
  EXPECT_EQ(drawn.error().to_string(), "Crypto error: getrandom failed: no entropy");
}

TEST(ScopedRandomSource, RestoresThePreviousSource) {
  RandomSource* os = &current_random_source();
  ScriptedRandomSource outer, inner;
  {
    ScopedRandomSource g1(outer);
    {
      ScopedRandomSource g2(inner);
      EXPECT_EQ(&current_random_source(), &inner);
    }
    EXPECT_EQ(&current_random_source(), &outer);
  }
  EXPECT_EQ(&current_random_source(), os);
}

TEST(RandomBytesDeathTest, FailingSourceAborts) {
  auto draw_from_failing_source = [] {
    ScriptedRandomSource script;
    script.fail_with("device gone");
    ScopedRandomSource guard(script);
    std::array<std::uint8_t, 16> out{};
    random_bytes(out);
  };
  // EXPECT_DEATH runs the lambda in a child process, so the script and guard exist only there; the
  // text is matched against what the child writes to stderr.
  EXPECT_DEATH(draw_from_failing_source(), "getrandom failed: device gone");
}

}  // namespace
}  // namespace vur_rovu::crypto
