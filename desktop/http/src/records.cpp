// Reading `ProxyRequest` and writing `ProxyResponse`.

#include <array>

#include "vur_rovu/desktop/http/api_proxy.hpp"
#include "vur_rovu/desktop/json_reader.hpp"

namespace vur_rovu::desktop::http {
namespace {

using Json = nlohmann::ordered_json;
using desktop::ReadResult;
using desktop::RecordField;

// Moves a successful value into out and returns an empty success. On failure it passes the error
// on and leaves out untouched.
template <class T>
ReadResult<void> assign(ReadResult<T> value, T& out) {
  if (!value) return tl::unexpected(std::move(value.error()));
  out = std::move(*value);
  return {};
}

// Declaration order: the array form follows it and missing fields are reported in it.
constexpr std::array<RecordField<ProxyRequest>, 4> kProxyRequestFields{{
    {"method", false,
     [](const Json& v, ProxyRequest& r) { return assign(desktop::read_string(v), r.method); }},
    {"url", false,
     [](const Json& v, ProxyRequest& r) { return assign(desktop::read_string(v), r.url); }},
    {"headers", false,
     [](const Json& v, ProxyRequest& r) { return assign(desktop::read_string_map(v), r.headers); }},
    {"body", true,
     [](const Json& v, ProxyRequest& r) {
       return assign(desktop::read_optional_string(v), r.body);
     }},
}};

}  // namespace

// Hands the type name and the field table above to read_record. Each entry's lambda fills one
// member of ProxyRequest.
Result<ProxyRequest> read_proxy_request(const nlohmann::ordered_json& value) {
  return desktop::read_record(value, "ProxyRequest", kProxyRequestFields);
}

nlohmann::ordered_json to_json(const ProxyResponse& response) {
  Json headers = Json::object();
  // ordered_json keeps insertion order, so headers keep the response's order and the keys come out
  // as status, headers, body.
  for (const auto& [name, value] : response.headers) headers[name] = value;
  Json out = Json::object();
  out["status"] = response.status;
  out["headers"] = std::move(headers);
  out["body"] = response.body;
  return out;
}

nlohmann::ordered_json to_json(ProxyResponse&& response) {
  // The body is moved out first so the const overload copies an empty string instead of the whole
  // body. The clear is needed because a moved-from string has unspecified contents.
  std::string body = std::move(response.body);
  response.body.clear();
  Json out = to_json(static_cast<const ProxyResponse&>(response));
  out["body"] = std::move(body);
  return out;
}

std::string write_proxy_response(const ProxyResponse& response) {
  // Everything in the record is valid UTF-8 already; replacing is only a guard.
  return to_json(response).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vur_rovu::desktop::http
