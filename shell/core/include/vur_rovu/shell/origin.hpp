#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vur_rovu::shell {

// "scheme://host[:port]" of an absolute URL, scheme and host lower-cased, default ports
// (80 for http, 443 for https) dropped; nullopt when the text is not an absolute
// hierarchical URL.
[[nodiscard]] std::optional<std::string> origin_of(std::string_view url);

// The one origin window "main" may show and accept calls from: the custom scheme's
// "vurrovu://localhost", or in a development build the development URL's origin.
class OriginPolicy {
 public:
  explicit OriginPolicy(std::string allowed_origin) : allowed_(std::move(allowed_origin)) {}

  // From a development URL (nullopt or empty: the custom scheme).
  [[nodiscard]] static OriginPolicy for_app(const std::optional<std::string>& dev_url);

  [[nodiscard]] bool allows(std::string_view url) const;
  // Whether a frame of the window may start a navigation to `url`: to the allowed origin, or to
  // a document made without a request (about:, data:, blob:).
  [[nodiscard]] bool allows_navigation_to(std::string_view url) const;
  [[nodiscard]] const std::string& allowed_origin() const noexcept { return allowed_; }

 private:
  std::string allowed_;
};

}  // namespace vur_rovu::shell
