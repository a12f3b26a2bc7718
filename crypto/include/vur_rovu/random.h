// The engine's one source of randomness. Production draws from the operating system;
// tests install a scripted source on their thread so that known-answer and draw-order
// tests need no hooks inside the algorithms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "vur_rovu/errors.h"

namespace vur_rovu::crypto {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills all of `out`, or reports why it could not (the text follows "getrandom failed: ").
  [[nodiscard]] virtual tl::expected<void, std::string> fill(std::span<std::uint8_t> out) = 0;
};

// getentropy(3), in chunks of at most 256 bytes.
class OsRandomSource final : public RandomSource {
 public:
  [[nodiscard]] tl::expected<void, std::string> fill(std::span<std::uint8_t> out) override;
};

// Hands out a fixed byte script in order and records the size of every draw. Once the
// script is used up, or after fail_with(), draws fail.
class ScriptedRandomSource final : public RandomSource {
 public:
  ScriptedRandomSource() = default;
  explicit ScriptedRandomSource(std::vector<std::uint8_t> script) : script_(std::move(script)) {}

  void append(std::span<const std::uint8_t> bytes);
  void fail_with(std::string cause) { failure_ = std::move(cause); }
  [[nodiscard]] const std::vector<std::size_t>& draws() const noexcept { return draws_; }
  [[nodiscard]] std::size_t remaining() const noexcept { return script_.size() - pos_; }

  [[nodiscard]] tl::expected<void, std::string> fill(std::span<std::uint8_t> out) override;

 private:
  std::vector<std::uint8_t> script_;
  std::size_t pos_ = 0;
  std::vector<std::size_t> draws_;
  std::string failure_;
};

// The source the engine draws from on this thread: the installed one, else the OS.
[[nodiscard]] RandomSource& current_random_source() noexcept;

// Installs `source` for the calling thread for the guard's lifetime (tests only).
class ScopedRandomSource {
 public:
  explicit ScopedRandomSource(RandomSource& source) noexcept;
  ~ScopedRandomSource();
  ScopedRandomSource(const ScopedRandomSource&) = delete;
  ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;

 private:
  RandomSource* previous_;
};

// Draws from the current source. A failing source is fatal: the message
// "getrandom failed: <cause>" goes to standard error and the process aborts.
void random_bytes(std::span<std::uint8_t> out) noexcept;

// Draws from the current source and reports a failure as Crypto "getrandom failed: <cause>"
// instead of aborting (the one operation allowed to report it).
[[nodiscard]] Status try_random_bytes(std::span<std::uint8_t> out);

}  // namespace vur_rovu::crypto
