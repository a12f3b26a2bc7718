// Keccak-f[1600] and the FIPS 202 functions built on it. Internal to the engine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vur_rovu::crypto::keccak {

inline constexpr std::size_t kShake128Rate = 168;
inline constexpr std::size_t kShake256Rate = 136;
inline constexpr std::size_t kSha3_256Rate = 136;
inline constexpr std::size_t kSha3_512Rate = 72;

// The permutation on 25 lanes, lanes little-endian as FIPS 202 lays them out.
void keccak_f1600(std::array<std::uint64_t, 25>& state) noexcept;

// A sponge with incremental absorb and squeeze. absorb() may be called any number of times
// before the first squeeze(); squeeze() may be called any number of times after.
// The state is wiped on destruction (it may hold secret input).
class Sponge {
 public:
  Sponge(std::size_t rate, std::uint8_t domain_suffix) noexcept;
  ~Sponge();
  Sponge(const Sponge&) = default;
  Sponge& operator=(const Sponge&) = default;

  void absorb(std::span<const std::uint8_t> data) noexcept;
  void squeeze(std::span<std::uint8_t> out) noexcept;

 private:
  void finalize() noexcept;

  std::array<std::uint64_t, 25> state_{};
  std::size_t rate_;
  std::size_t pos_ = 0;  // byte offset into the rate portion
  std::uint8_t suffix_;
  bool squeezing_ = false;
};

class Shake128 : public Sponge {
 public:
  Shake128() noexcept : Sponge(kShake128Rate, 0x1F) {}
};

class Shake256 : public Sponge {
 public:
  Shake256() noexcept : Sponge(kShake256Rate, 0x1F) {}
};

void sha3_256(std::span<std::uint8_t, 32> out, std::span<const std::uint8_t> in) noexcept;
void sha3_512(std::span<std::uint8_t, 64> out, std::span<const std::uint8_t> in) noexcept;
void shake128(std::span<std::uint8_t> out, std::span<const std::uint8_t> in) noexcept;
void shake256(std::span<std::uint8_t> out, std::span<const std::uint8_t> in) noexcept;

}  // namespace vur_rovu::crypto::keccak
