/*
 * Builds and prints the engine's two error types. Each CoreError factory fills the same five slots
 * in one order: kind, text, two numbers and an I/O error code, with unused slots left empty or
 * zero. The stream operators switch on the kind to pick a prefix and the slot to print, and both
 * to_string methods render through those operators. Error's codec kind holds a CoreError and
 * prints it through the first operator.
 */
#include "vur_rovu/errors.h"

#include <sstream>

namespace vur_rovu::crypto {

CoreError CoreError::audio(std::string message) {
  return {Kind::kAudio, std::move(message), 0, 0, {}};
}
// available goes in the first numeric slot and requested in the second, the order the printer
// reads them. For example, ring_buffer_overrun(100, 256) prints "Ring buffer overrun: 100 samples
// available, 256 requested".
CoreError CoreError::ring_buffer_overrun(std::uint64_t available, std::uint64_t requested) {
  return {Kind::kRingBufferOverrun, {}, available, requested, {}};
}
CoreError CoreError::ring_buffer_underrun(std::uint64_t available, std::uint64_t requested) {
  return {Kind::kRingBufferUnderrun, {}, available, requested, {}};
}
// The 32-bit rates widen without loss into the 64-bit slots, expected first.
CoreError CoreError::invalid_sample_rate(std::uint32_t expected, std::uint32_t got) {
  return {Kind::kInvalidSampleRate, {}, expected, got, {}};
}
CoreError CoreError::invalid_audio_format(std::string message) {
  return {Kind::kInvalidAudioFormat, std::move(message), 0, 0, {}};
}
CoreError CoreError::model_load(std::string message) {
  return {Kind::kModelLoad, std::move(message), 0, 0, {}};
}
CoreError CoreError::model_decryption(std::string message) {
  return {Kind::kModelDecryption, std::move(message), 0, 0, {}};
}
CoreError CoreError::inference(std::string message) {
  return {Kind::kInference, std::move(message), 0, 0, {}};
}
CoreError CoreError::runtime_not_available(std::string message) {
  return {Kind::kRuntimeNotAvailable, std::move(message), 0, 0, {}};
}
CoreError CoreError::feature_extraction(std::string message) {
  return {Kind::kFeatureExtraction, std::move(message), 0, 0, {}};
}
// Only the kind and the error code are set; the printed text comes from the code's message().
CoreError CoreError::io(std::error_code error) { return {Kind::kIo, {}, 0, 0, error}; }

std::ostream& operator<<(std::ostream& out, const CoreError& e) {
  switch (e.kind_) {
    case CoreError::Kind::kAudio:
      return out << "Audio error: " << e.message_;
    case CoreError::Kind::kRingBufferOverrun:
      // The numbers go through std::to_string so that manipulators left on the stream, such as
      // std::hex, cannot change how they print.
      return out << "Ring buffer overrun: " << std::to_string(e.first_) << " samples available, "
                 << std::to_string(e.second_) << " requested";
    case CoreError::Kind::kRingBufferUnderrun:
      return out << "Ring buffer underrun: " << std::to_string(e.first_) << " samples available, "
                 << std::to_string(e.second_) << " requested";
    case CoreError::Kind::kInvalidSampleRate:
      return out << "Invalid sample rate: expected " << std::to_string(e.first_) << ", got "
                 << std::to_string(e.second_);
    case CoreError::Kind::kInvalidAudioFormat:
      return out << "Invalid audio format: " << e.message_;
    case CoreError::Kind::kModelLoad:
      return out << "Model load error: " << e.message_;
    case CoreError::Kind::kModelDecryption:
      return out << "Model decryption failed: " << e.message_;
    case CoreError::Kind::kInference:
      return out << "Inference error: " << e.message_;
    case CoreError::Kind::kRuntimeNotAvailable:
      return out << "Runtime not available: " << e.message_;
    case CoreError::Kind::kFeatureExtraction:
      return out << "Feature extraction error: " << e.message_;
    case CoreError::Kind::kIo:
      return out << "IO error: " << e.io_.message();
  }
  // Reached only for a kind value outside the listed enumerators, which then prints nothing.
  return out;
}

std::string CoreError::to_string() const {
  std::ostringstream out;
  out << *this;
  return out.str();
}

std::ostream& operator<<(std::ostream& out, const Error& e) {
  const std::string& text = e.message_;
  switch (e.kind_) {
    case Error::Kind::kCrypto:
      return out << "Crypto error: " << text;
    case Error::Kind::kKeyExchange:
      return out << "Key exchange failed: " << text;
    case Error::Kind::kDecryption:
      return out << "Decryption failed: " << text;
    // This kind and kRateLimited print a fixed text and ignore message_.
    case Error::Kind::kInvalidSignature:
      return out << "Invalid signature";
    case Error::Kind::kUnknownDevice:
      return out << "Unknown device: " << text;
    case Error::Kind::kSessionNotFound:
      // message_ is appended as the peer, after a single space.
      return out << "Session not found for peer " << text;
    case Error::Kind::kProtocol:
      return out << "Protocol error: " << text;
    case Error::Kind::kTransport:
      return out << "Transport error: " << text;
    case Error::Kind::kStorage:
      return out << "Storage error: " << text;
    case Error::Kind::kSyncConflict:
      return out << "Sync conflict: " << text;
    case Error::Kind::kUnauthorized:
      return out << "Unauthorized: " << text;
    case Error::Kind::kRateLimited:
      return out << "Rate limited";
    case Error::Kind::kNotFound:
      return out << "Not found: " << text;
    case Error::Kind::kCodec:
      // The nested CoreError prints with its own prefix, e.g. "Codec error: Audio error: ...".
      return out << "Codec error: " << e.core_;
    case Error::Kind::kSerialization:
      return out << "Serialization error: " << text;
  }
  return out;
}

std::string Error::to_string() const {
  std::ostringstream out;
  out << *this;
  return out.str();
}

}  // namespace vur_rovu::crypto
