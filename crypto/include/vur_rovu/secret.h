// Holders for secret bytes that wipe themselves, and the comparisons secrets need.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace vur_rovu::crypto {

// Overwrites memory with zeros in a way the compiler may not elide. Inline, so that wiping a
// register-sized local costs a few stores rather than a call.
[[gnu::always_inline]] inline void secure_wipe(void* data, std::size_t size) noexcept {
  if (data == nullptr || size == 0) return;
  std::memset(data, 0, size);
  // The barrier makes the stores observable, so they cannot be dropped as dead.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}
inline void secure_wipe(std::span<std::uint8_t> bytes) noexcept {
  secure_wipe(bytes.data(), bytes.size());
}

// Wipes a whole object in place: a key schedule, a cipher state or a polynomial array.
template <class T>
requires std::is_trivially_copyable_v<T>
[[gnu::always_inline]] inline void secure_wipe_object(T& object) noexcept {
  secure_wipe(&object, sizeof object);
}

// Equality of two byte strings in time that depends only on their lengths (which are public):
// every byte pair is compared and the results are combined without early exit.
[[nodiscard]] bool ct_equal(std::span<const std::uint8_t> a,
                            std::span<const std::uint8_t> b) noexcept;

// N secret bytes. No stream operator on purpose: a secret is never printed.
template <std::size_t N>
class Secret {
 public:
  Secret() noexcept = default;
  explicit Secret(std::span<const std::uint8_t, N> bytes) noexcept {
    for (std::size_t i = 0; i < N; ++i) bytes_[i] = bytes[i];
  }
  Secret(const Secret&) noexcept = default;
  Secret& operator=(const Secret&) noexcept = default;
  Secret(Secret&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      other.wipe();
    }
    return *this;
  }
  ~Secret() { wipe(); }

  [[nodiscard]] static constexpr std::size_t size() noexcept { return N; }
  [[nodiscard]] std::uint8_t* data() noexcept { return bytes_.data(); }
  [[nodiscard]] const std::uint8_t* data() const noexcept { return bytes_.data(); }
  [[nodiscard]] std::span<std::uint8_t, N> span() noexcept { return bytes_; }
  [[nodiscard]] std::span<const std::uint8_t, N> span() const noexcept { return bytes_; }
  [[nodiscard]] std::uint8_t& operator[](std::size_t i) noexcept { return bytes_[i]; }
  [[nodiscard]] std::uint8_t operator[](std::size_t i) const noexcept { return bytes_[i]; }

  void wipe() noexcept { secure_wipe(bytes_.data(), N); }

  // Constant-time equality.
  friend bool operator==(const Secret& a, const Secret& b) noexcept {
    return ct_equal(a.bytes_, b.bytes_);
  }

 private:
  std::array<std::uint8_t, N> bytes_{};
};

// A secret of run-time length. The length is fixed at construction so the buffer is never
// reallocated (a reallocation would leave an unwiped copy behind).
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  explicit SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  SecretBytes(const SecretBytes&) = default;
  SecretBytes& operator=(const SecretBytes& other) {
    if (this != &other) {
      wipe();
      bytes_ = other.bytes_;
    }
    return *this;
  }
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {
    other.bytes_.clear();
  }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe();
      bytes_ = std::move(other.bytes_);
      other.bytes_.clear();
    }
    return *this;
  }
  ~SecretBytes() { wipe(); }

  [[nodiscard]] std::size_t size() const noexcept { return bytes_.size(); }
  [[nodiscard]] bool empty() const noexcept { return bytes_.empty(); }
  [[nodiscard]] std::uint8_t* data() noexcept { return bytes_.data(); }
  [[nodiscard]] const std::uint8_t* data() const noexcept { return bytes_.data(); }
  [[nodiscard]] std::span<std::uint8_t> span() noexcept { return bytes_; }
  [[nodiscard]] std::span<const std::uint8_t> span() const noexcept { return bytes_; }
  [[nodiscard]] std::uint8_t& operator[](std::size_t i) noexcept { return bytes_[i]; }
  [[nodiscard]] std::uint8_t operator[](std::size_t i) const noexcept { return bytes_[i]; }

  void wipe() noexcept { secure_wipe(bytes_.data(), bytes_.size()); }

  // Constant-time equality (lengths are public).
  friend bool operator==(const SecretBytes& a, const SecretBytes& b) noexcept {
    return ct_equal(a.bytes_, b.bytes_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace vur_rovu::crypto
