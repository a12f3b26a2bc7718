// The engine's single error type and its display texts. The texts are what the desktop
// commands hand to the web view, so they are fixed byte for byte.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <system_error>
#include <tl/expected.hpp>
#include <utility>

namespace vur_rovu::crypto {

// Failures of the audio/model core. Only appears wrapped in Error::codec.
class CoreError {
 public:
  enum class Kind : std::uint8_t {
    kAudio,
    kRingBufferOverrun,
    kRingBufferUnderrun,
    kInvalidSampleRate,
    kInvalidAudioFormat,
    kModelLoad,
    kModelDecryption,
    kInference,
    kRuntimeNotAvailable,
    kFeatureExtraction,
    kIo,
  };

  static CoreError audio(std::string message);
  static CoreError ring_buffer_overrun(std::uint64_t available, std::uint64_t requested);
  static CoreError ring_buffer_underrun(std::uint64_t available, std::uint64_t requested);
  static CoreError invalid_sample_rate(std::uint32_t expected, std::uint32_t got);
  static CoreError invalid_audio_format(std::string message);
  static CoreError model_load(std::string message);
  static CoreError model_decryption(std::string message);
  static CoreError inference(std::string message);
  static CoreError runtime_not_available(std::string message);
  static CoreError feature_extraction(std::string message);
  static CoreError io(std::error_code error);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The text payload; empty for the variants that carry numbers or an I/O error.
  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  [[nodiscard]] std::uint64_t first() const noexcept { return first_; }
  [[nodiscard]] std::uint64_t second() const noexcept { return second_; }
  [[nodiscard]] std::error_code io_error() const noexcept { return io_; }

  [[nodiscard]] std::string to_string() const;
  friend std::ostream& operator<<(std::ostream& out, const CoreError& error);
  friend bool operator==(const CoreError&, const CoreError&) = default;

 private:
  friend class Error;
  CoreError() = default;
  CoreError(Kind kind, std::string message, std::uint64_t first, std::uint64_t second,
            std::error_code io)
      : kind_(kind), message_(std::move(message)), first_(first), second_(second), io_(io) {}

  Kind kind_ = Kind::kAudio;
  std::string message_;
  std::uint64_t first_ = 0;
  std::uint64_t second_ = 0;
  std::error_code io_;
};

// The engine's error. The engine itself produces only Crypto, KeyExchange, Decryption,
// InvalidSignature and Protocol; the others exist for the callers' shared vocabulary.
class Error {
 public:
  enum class Kind : std::uint8_t {
    kCrypto,
    kKeyExchange,
    kDecryption,
    kInvalidSignature,
    kUnknownDevice,
    kSessionNotFound,
    kProtocol,
    kTransport,
    kStorage,
    kSyncConflict,
    kUnauthorized,
    kRateLimited,
    kNotFound,
    kCodec,
    kSerialization,
  };

  static Error crypto(std::string message) { return {Kind::kCrypto, std::move(message)}; }
  static Error key_exchange(std::string message) {
    return {Kind::kKeyExchange, std::move(message)};
  }
  static Error decryption(std::string message) { return {Kind::kDecryption, std::move(message)}; }
  static Error invalid_signature() { return {Kind::kInvalidSignature, {}}; }
  static Error unknown_device(std::string message) {
    return {Kind::kUnknownDevice, std::move(message)};
  }
  static Error session_not_found(std::string message) {
    return {Kind::kSessionNotFound, std::move(message)};
  }
  static Error protocol(std::string message) { return {Kind::kProtocol, std::move(message)}; }
  static Error transport(std::string message) { return {Kind::kTransport, std::move(message)}; }
  static Error storage(std::string message) { return {Kind::kStorage, std::move(message)}; }
  static Error sync_conflict(std::string message) {
    return {Kind::kSyncConflict, std::move(message)};
  }
  static Error unauthorized(std::string message) {
    return {Kind::kUnauthorized, std::move(message)};
  }
  static Error rate_limited() { return {Kind::kRateLimited, {}}; }
  static Error not_found(std::string message) { return {Kind::kNotFound, std::move(message)}; }
  static Error codec(CoreError error) {
    Error e(Kind::kCodec, {});
    e.core_ = std::move(error);
    return e;
  }
  static Error serialization(std::string message) {
    return {Kind::kSerialization, std::move(message)};
  }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The message text; empty for InvalidSignature, RateLimited and Codec.
  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  // The wrapped core error; null unless kind() is kCodec.
  [[nodiscard]] const CoreError* core() const noexcept {
    return kind_ == Kind::kCodec ? &core_ : nullptr;
  }

  // The display text, as callers report it.
  [[nodiscard]] std::string to_string() const;
  friend std::ostream& operator<<(std::ostream& out, const Error& error);
  friend bool operator==(const Error&, const Error&) = default;

 private:
  // Plain members rather than a variant: gcc 12 reports a false "maybe uninitialized" for
  // moves of a variant holding a string under the sanitizers.
  Error(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
  CoreError core_;  // meaningful only for kCodec
};

template <class T>
using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

}  // namespace vur_rovu::crypto
