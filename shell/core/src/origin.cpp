#include "vur_rovu/shell/origin.hpp"

#include <algorithm>
#include <cctype>

#include "vur_rovu/shell/bridge.hpp"

namespace vur_rovu::shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || std::isalpha(static_cast<unsigned char>(scheme[0])) == 0) return false;
  return std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

std::optional<std::string> origin_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string scheme = lower(url.substr(0, colon));
  if (!valid_scheme(scheme)) return std::nullopt;
  if (url.substr(colon + 1, 2) != "//") return std::nullopt;
  std::string_view rest = url.substr(colon + 3);
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // Credentials are not part of the origin; an "@" anywhere in the authority means there are.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  if (authority.empty()) return std::nullopt;
  if (authority.find_first_of(" \t\r\n\\\"'<>`{}|^") != std::string_view::npos) return std::nullopt;
  std::string host_port = lower(authority);
  if ((scheme == "http" && host_port.ends_with(":80")) ||
      (scheme == "https" && host_port.ends_with(":443"))) {
    host_port.resize(host_port.rfind(':'));
  }
  return scheme + "://" + host_port;
}

OriginPolicy OriginPolicy::for_app(const std::optional<std::string>& dev_url) {
  // An empty or unparsable dev URL falls back to the app origin without error.
  if (dev_url && !dev_url->empty()) {
    if (auto origin = origin_of(*dev_url)) return OriginPolicy(*origin);
  }
  return OriginPolicy(app_origin());
}

bool OriginPolicy::allows(std::string_view url) const {
  const auto origin = origin_of(url);
  return origin && *origin == allowed_;
}

// Besides the allowed origin, about:, data: and blob: URLs are let through on their scheme alone,
// compared case-insensitively.
bool OriginPolicy::allows_navigation_to(std::string_view url) const {
  if (allows(url)) return true;
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme == "about" || scheme == "data" || scheme == "blob";
}

}  // namespace vur_rovu::shell
