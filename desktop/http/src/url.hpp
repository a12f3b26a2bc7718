#pragma once

// Parsing the request URL and the proxy settings of the environment.

#include <optional>
#include <string>
#include <string_view>

#include "vur_rovu/desktop/http/http_client.hpp"

namespace vur_rovu::desktop::http {

struct RequestUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case; IPv6 in brackets; empty when the URL has none
  std::string port;    // the port connected to, the scheme's default when none is written
  std::string target;  // what is sent: no user name, password or fragment
  std::string shown;   // how error texts write it: normalised, never with credentials
  std::optional<std::string> credentials;  // "user:password", percent-decoded
};

// nullopt when the text is not an absolute URL.
[[nodiscard]] std::optional<RequestUrl> parse_request_url(std::string_view text);

// The absolute URL a redirect's Location value names, resolved against the URL that answered
// with it; nullopt when it does not resolve.
[[nodiscard]] std::optional<std::string> resolve_reference(std::string_view base,
                                                           std::string_view reference);

// A URL as error texts show it (normalised, credentials removed); the text itself when it does
// not parse, which cannot hold credentials we could recognise.
[[nodiscard]] std::string shown_url(std::string_view text);

// The proxy for a request to `scheme`://`host`, from the environment, or nullopt for a direct
// connection.
[[nodiscard]] std::optional<std::string> choose_proxy(std::string_view scheme,
                                                      std::string_view host,
                                                      const EnvironmentLookup& env);

// Whether a NO_PROXY list names `host` ("*", host names and domains, IP addresses and networks).
[[nodiscard]] bool no_proxy_matches(std::string_view list, std::string_view host);

}  // namespace vur_rovu::desktop::http
