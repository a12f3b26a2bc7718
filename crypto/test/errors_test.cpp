/*
 * Tests how Error and its nested CoreError render as text, comparing to_string and operator<<
 * against the same expected string for each factory. It also checks that an IO error appends the
 * system message and that numbers ignore a grouping global locale. Finally it checks that kind(),
 * message(), core() and equality report what was passed in.
 */
#include "vur_rovu/errors.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vur_rovu::crypto {
namespace {

// One rendering case: name labels a failure, and text is the exact expected output.
struct DisplayCase {
  const char* name;
  Error error;
  std::string text;
};

TEST(ErrorDisplay, EveryVariantShowsItsText) {
  // Edge payloads are included. An empty message keeps the trailing ": ", quotes and a newline
  // pass through unescaped, and the underrun count is 2^64 - 1, so it must print in full without
  // truncation or sign.
  const std::vector<DisplayCase> cases = {
      {"crypto", Error::crypto("bad key"), "Crypto error: bad key"},
      {"crypto empty", Error::crypto(""), "Crypto error: "},
      {"key exchange", Error::key_exchange("Invalid SPK length"),
       "Key exchange failed: Invalid SPK length"},
      {"decryption", Error::decryption("x"), "Decryption failed: x"},
      {"invalid signature", Error::invalid_signature(), "Invalid signature"},
      {"unknown device", Error::unknown_device("d1"), "Unknown device: d1"},
      {"session not found", Error::session_not_found("abc"), "Session not found for peer abc"},
      {"protocol", Error::protocol("Empty versioned message"),
       "Protocol error: Empty versioned message"},
      {"transport", Error::transport("t"), "Transport error: t"},
      {"storage", Error::storage("s"), "Storage error: s"},
      {"sync conflict", Error::sync_conflict("c"), "Sync conflict: c"},
      {"unauthorized", Error::unauthorized("u"), "Unauthorized: u"},
      {"rate limited", Error::rate_limited(), "Rate limited"},
      {"not found", Error::not_found("n"), "Not found: n"},
      {"serialization", Error::serialization("\"quoted\"\n"), "Serialization error: \"quoted\"\n"},
      {"codec overrun", Error::codec(CoreError::ring_buffer_overrun(3, 480)),
       "Codec error: Ring buffer overrun: 3 samples available, 480 requested"},
      {"codec underrun", Error::codec(CoreError::ring_buffer_underrun(18446744073709551615ULL, 0)),
       "Codec error: Ring buffer underrun: 18446744073709551615 samples available, 0 requested"},
      {"codec sample rate", Error::codec(CoreError::invalid_sample_rate(48000, 44100)),
       "Codec error: Invalid sample rate: expected 48000, got 44100"},
      {"codec audio", Error::codec(CoreError::audio("a")), "Codec error: Audio error: a"},
      {"codec format", Error::codec(CoreError::invalid_audio_format("f")),
       "Codec error: Invalid audio format: f"},
      {"codec model load", Error::codec(CoreError::model_load("m")),
       "Codec error: Model load error: m"},
      {"codec model decryption", Error::codec(CoreError::model_decryption("m")),
       "Codec error: Model decryption failed: m"},
      {"codec inference", Error::codec(CoreError::inference("i")),
       "Codec error: Inference error: i"},
      {"codec runtime", Error::codec(CoreError::runtime_not_available("r")),
       "Codec error: Runtime not available: r"},
      {"codec features", Error::codec(CoreError::feature_extraction("e")),
       "Codec error: Feature extraction error: e"},
  };
  // Each case is checked twice, once through to_string and once through a stream, so the two paths
  // cannot drift apart.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.text) << c.name;
    std::ostringstream sink;
    sink << c.error;
    EXPECT_EQ(sink.str(), c.text) << c.name << " (stream)";
  }
}

TEST(ErrorDisplay, IoShowsTheSystemText) {
  // The expected text is built from code.message(), because the system wording differs between
  // platforms.
  const auto code = std::make_error_code(std::errc::no_such_file_or_directory);
  EXPECT_EQ(Error::codec(CoreError::io(code)).to_string(),
            "Codec error: IO error: " + code.message());
}

TEST(ErrorDisplay, NumbersIgnoreTheGlobalLocale) {
  // A grouping locale must not turn 48000 into "48,000".
  struct Grouping : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
  };
  // The std::locale takes ownership of the new facet. locale::global returns the old locale, which
  // is restored before the assertion so a failure cannot leave later tests in the grouping locale.
  const std::locale previous = std::locale::global(std::locale(std::locale(), new Grouping));
  const std::string text = Error::codec(CoreError::invalid_sample_rate(48000, 44100)).to_string();
  std::locale::global(previous);
  EXPECT_EQ(text, "Codec error: Invalid sample rate: expected 48000, got 44100");
}

TEST(ErrorValue, KindAndPayloadAreKept) {
  const Error e = Error::decryption("Ascon-AEAD128 authentication failed");
  EXPECT_EQ(e.kind(), Error::Kind::kDecryption);
  EXPECT_EQ(e.message(), "Ascon-AEAD128 authentication failed");
  // Only codec errors carry a CoreError; other kinds return a null core().
  EXPECT_EQ(e.core(), nullptr);
  EXPECT_TRUE(Error::invalid_signature().message().empty());
  const Error codec = Error::codec(CoreError::inference("x"));
  const CoreError* core = codec.core();
  ASSERT_NE(core, nullptr);
  // The core pointer is dereferenced only when non-null.
  if (core != nullptr) {
    EXPECT_EQ(core->kind(), CoreError::Kind::kInference);
  }
  // Equal kind and payload compare equal, but the same payload under a different kind does not.
  EXPECT_EQ(Error::crypto("a"), Error::crypto("a"));
  EXPECT_NE(Error::crypto("a"), Error::protocol("a"));
}

}  // namespace
}  // namespace vur_rovu::crypto
