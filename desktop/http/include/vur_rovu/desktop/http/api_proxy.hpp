#pragma once

// The `api_proxy` command: one HTTP request made on behalf of the web view.

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

namespace vur_rovu::desktop::http {

template <class T>
using Result = tl::expected<T, std::string>;

// The argument `request`. `headers` keeps the members in the order they were read.
struct ProxyRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};

// The answer: status, response fields by lower-case name, body as UTF-8 text.
struct ProxyResponse {
  std::uint16_t status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

// Reads `request` leniently: an object with the exact keys (others ignored) or an array of the
// four fields in declaration order. The error is the reader's own text, without the frame's
// "invalid args ..." wrapping.
[[nodiscard]] Result<ProxyRequest> read_proxy_request(const nlohmann::ordered_json& value);

// The answer as a JSON object with the keys status, headers, body in this order.
[[nodiscard]] nlohmann::ordered_json to_json(const ProxyResponse& response);
// The same, taking the body over instead of copying it.
[[nodiscard]] nlohmann::ordered_json to_json(ProxyResponse&& response);
// The same, written compactly.
[[nodiscard]] std::string write_proxy_response(const ProxyResponse& response);

class HttpClient;

using CommandAnswer = tl::expected<nlohmann::ordered_json, std::string>;
using CommandCompletion = std::function<void(CommandAnswer)>;

// The command body for an already read request: answers the response record or an error text
// ("builder error", "Request failed: ...", "Read body failed: ..."). Never blocks; `done` runs
// once, on the calling thread when the request fails before anything is sent, otherwise on the
// client's I/O thread, so it must hand off rather than do long work there.
void api_proxy(ProxyRequest request, CommandCompletion done);
void api_proxy(ProxyRequest request, CommandCompletion done, HttpClient& client);

// The whole command for the value found under the key `request`: a reading failure answers the
// frame's text "invalid args `request` for command `api_proxy`: <reader text>", anything else as
// `api_proxy` above.
void api_proxy_command(const nlohmann::ordered_json& request_arg, CommandCompletion done);
void api_proxy_command(const nlohmann::ordered_json& request_arg, CommandCompletion done,
                       HttpClient& client);

}  // namespace vur_rovu::desktop::http
