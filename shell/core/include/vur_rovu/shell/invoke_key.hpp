#pragma once

#include <string>
#include <string_view>

namespace vur_rovu::shell {

// A fresh random key per process, carried by every call from the bridge. It has no stream
// operator and no accessor other than `expose_for_bridge`; it is never logged.
class InvokeKey {
 public:
  // 32 bytes from the operating system's random source, as 64 hex digits. Aborts when the
  // random source cannot be read (nothing can be served safely without a key).
  [[nodiscard]] static InvokeKey generate();

  // For tests: a key with known text.
  [[nodiscard]] static InvokeKey from_text(std::string text);

  InvokeKey(const InvokeKey&) = delete;
  InvokeKey& operator=(const InvokeKey&) = delete;
  InvokeKey(InvokeKey&& other) noexcept;
  InvokeKey& operator=(InvokeKey&& other) noexcept;
  ~InvokeKey();

  // Constant-time comparison (time depends only on the lengths).
  [[nodiscard]] bool matches(std::string_view candidate) const noexcept;

  // The text, for building the bridge script only.
  [[nodiscard]] std::string_view expose_for_bridge() const noexcept { return text_; }

 private:
  explicit InvokeKey(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Constant-time byte comparison; unequal lengths compare unequal.
[[nodiscard]] bool constant_time_equal(std::string_view a, std::string_view b) noexcept;

}  // namespace vur_rovu::shell
