/*
 * Turns request URL text into the parts the HTTP client needs, using libcurl's URL API, and picks
 * a proxy from environment variables. parse_request_url lowercases the scheme and lets libcurl
 * parse URLs with an authority. It then rebuilds a target without credentials or fragment, plus a
 * shown form that keeps the fragment. Each libcurl handle lives in a UrlHandle, so it is freed on
 * every return. choose_proxy consults NO_PROXY first, then the scheme's own variable, then
 * ALL_PROXY.
 */
#include "url.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <memory>

#include "text.hpp"

namespace vur_rovu::desktop::http {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Absent parts and libcurl errors both come back as nullopt. The text is copied before curl_free
// releases libcurl's buffer.
std::optional<std::string> get_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}

// This is RFC 3986 scheme syntax: an ASCII letter first, then letters, digits, '+', '-' or '.'.
bool is_scheme(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  for (const char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string compose(const std::string& scheme, const std::string& host, CURLU* u) {
  std::string out = scheme + "://" + host;
  if (auto port = get_part(u, CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) out += ":" + *port;
  out += get_part(u, CURLUPART_PATH).value_or("/");
  if (auto query = get_part(u, CURLUPART_QUERY)) out += "?" + *query;
  return out;
}

// Spaces are sent percent-encoded, in the query too (libcurl would write "+" there).
std::string encode_spaces(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ') {
      out += "%20";
    } else {
      out += c;
    }
  }
  return out;
}

// NON_SUPPORT_SCHEME lets schemes that libcurl cannot fetch still parse. URLENCODE percent-encodes
// characters that need it.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

}  // namespace

std::optional<RequestUrl> parse_request_url(std::string_view text) {
  // A NUL would cut the text short on its way into libcurl.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || !is_scheme(text.substr(0, colon))) return std::nullopt;
  RequestUrl r;
  r.scheme = ascii_lower(text.substr(0, colon));
  if (text.substr(colon + 1, 2) != "//") {
    // "mailto:x" and the like: a URL, but one without a host.
    if (is_special_scheme(r.scheme)) return std::nullopt;
    // Only the scheme is lowercased here: "MAILTO:A@B" is shown as "mailto:A@B" and gets no host,
    // port or target.
    r.shown = r.scheme + std::string(text.substr(colon));
    return r;
  }

  UrlHandle u(curl_url());
  if (!u) return std::nullopt;
  const std::string copy = encode_spaces(text);
  if (curl_url_set(u.get(), CURLUPART_URL, copy.c_str(), kParseFlags) != CURLUE_OK) {
    return std::nullopt;
  }
  r.host = ascii_lower(get_part(u.get(), CURLUPART_HOST).value_or(""));
  r.port = get_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  auto user = get_part(u.get(), CURLUPART_USER, CURLU_URLDECODE);
  auto password = get_part(u.get(), CURLUPART_PASSWORD, CURLU_URLDECODE);
  if ((user && !user->empty()) || password) {
    r.credentials = user.value_or("") + ":" + password.value_or("");
  }
  const std::string base = compose(r.scheme, r.host, u.get());
  r.target = base;
  r.shown = base;
  if (auto fragment = get_part(u.get(), CURLUPART_FRAGMENT)) r.shown += "#" + *fragment;
  return r;
}

// Setting a second URL on a handle that already holds one makes libcurl resolve it against the
// first. A NUL or a failure in either step gives nullopt.
std::optional<std::string> resolve_reference(std::string_view base, std::string_view reference) {
  if (base.find('\0') != std::string_view::npos || reference.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  UrlHandle u(curl_url());
  const std::string from(base);
  const std::string to = encode_spaces(reference);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, from.c_str(), kParseFlags) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, to.c_str(), kParseFlags) != CURLUE_OK) {
    return std::nullopt;
  }
  return get_part(u.get(), CURLUPART_URL);
}

std::string shown_url(std::string_view text) {
  if (auto parsed = parse_request_url(text)) return parsed->shown;
  return std::string(text);
}

namespace {

// The upper-case name is tried first. A value that is not valid UTF-8 counts as unset, so the
// lower-case name gets its turn.
std::optional<std::string> read_variable(const EnvironmentLookup& env, const char* upper,
                                         const char* lower) {
  for (const char* name : {upper, lower}) {
    auto value = env(name);
    if (value && is_valid_utf8(*value)) return value;
  }
  return std::nullopt;
}

// A proxy setting libcurl can use: scheme://[user:password@]host[:port], http assumed when the
// scheme is left out. Anything else counts as no setting.
std::optional<std::string> usable_proxy(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string text(trim(*value));
  if (text.empty()) return std::nullopt;
  if (text.find("://") == std::string::npos) text = "http://" + text;
  UrlHandle u(curl_url());
  if (!u ||
      curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  const std::string scheme = ascii_lower(get_part(u.get(), CURLUPART_SCHEME).value_or(""));
  const bool known = scheme == "http" || scheme == "https" || scheme == "socks4" ||
                     scheme == "socks4a" || scheme == "socks5" || scheme == "socks5h";
  if (!known || get_part(u.get(), CURLUPART_HOST).value_or("").empty()) return std::nullopt;
  return text;
}

struct IpAddress {
  int family = 0;
  std::array<std::uint8_t, 16> bytes{};
};

// Brackets are stripped so "[::1]" parses. An IPv4 address fills the first four bytes.
std::optional<IpAddress> parse_ip(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  const std::string copy(text);
  IpAddress ip;
  if (inet_pton(AF_INET, copy.c_str(), ip.bytes.data()) == 1) {
    ip.family = AF_INET;
    return ip;
  }
  if (inet_pton(AF_INET6, copy.c_str(), ip.bytes.data()) == 1) {
    ip.family = AF_INET6;
    return ip;
  }
  return std::nullopt;
}

bool in_network(const IpAddress& host, const IpAddress& net, int prefix) {
  if (host.family != net.family) return false;
  const int bits = host.family == AF_INET ? 32 : 128;
  if (prefix < 0 || prefix > bits) return false;
  for (int i = 0; i < prefix; ++i) {
    const auto byte = static_cast<std::size_t>(i / 8);
    const int mask = 0x80 >> (i % 8);
    if ((host.bytes[byte] & mask) != (net.bytes[byte] & mask)) return false;
  }
  return true;
}

}  // namespace

// Walks comma-separated entries, trimmed and lowercased; "*" matches everything. An IP host is
// checked only against address or CIDR entries, and a name host only against domain entries.
bool no_proxy_matches(std::string_view list, std::string_view host) {
  const std::string name = ascii_lower(host);
  const auto host_ip = parse_ip(name);
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string entry = ascii_lower(trim(list.substr(0, comma)));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (host_ip) {
      std::string_view address = entry;
      // Without a slash the prefix is the full width, so a bare address must equal the host
      // exactly. A prefix with trailing text skips the entry.
      int prefix = host_ip->family == AF_INET ? 32 : 128;
      if (const std::size_t slash = address.find('/'); slash != std::string_view::npos) {
        const std::string_view bits = address.substr(slash + 1);
        const auto [ptr, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
        if (ec != std::errc{} || ptr != bits.data() + bits.size()) continue;
        address = address.substr(0, slash);
      }
      if (auto net = parse_ip(address); net && in_network(*host_ip, *net, prefix)) return true;
      continue;
    }
    std::string_view domain = entry;
    // "*.example.com", ".example.com" and "example.com" all match example.com and its subdomains.
    // The dot check keeps badexample.com out.
    if (domain.starts_with("*.")) domain.remove_prefix(2);
    if (domain.starts_with(".")) domain.remove_prefix(1);
    if (domain.empty()) continue;
    if (name == domain) return true;
    if (name.size() > domain.size() && name.ends_with(domain) &&
        name[name.size() - domain.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::optional<std::string> choose_proxy(std::string_view scheme, std::string_view host,
                                        const EnvironmentLookup& env) {
  // A CGI program's environment carries request headers as variables (HTTP_PROXY among them);
  // none of it may steer our traffic.
  if (env("REQUEST_METHOD")) return std::nullopt;
  if (auto no_proxy = read_variable(env, "NO_PROXY", "no_proxy");
      no_proxy && no_proxy_matches(*no_proxy, host)) {
    return std::nullopt;
  }
  std::optional<std::string> chosen;
  if (scheme == "http") {
    chosen = usable_proxy(read_variable(env, "HTTP_PROXY", "http_proxy"));
  } else if (scheme == "https") {
    chosen = usable_proxy(read_variable(env, "HTTPS_PROXY", "https_proxy"));
  }
  // ALL_PROXY is the fallback, also when the scheme's own variable is unset or unusable. Schemes
  // other than http and https only ever use it.
  if (!chosen) chosen = usable_proxy(read_variable(env, "ALL_PROXY", "all_proxy"));
  return chosen;
}

}  // namespace vur_rovu::desktop::http
