// Reading `ProxyRequest` and writing `ProxyResponse`. The reading texts follow the wording that
// the web interface and its tests already know from the record readers of the other commands:
// "invalid type: <what was found>, expected <what was wanted>", "invalid length <n>, expected
// ...", "missing field `<name>`".

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "text.hpp"
#include "vur_rovu/desktop/http/api_proxy.hpp"

namespace vur_rovu::desktop::http {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kExpectStruct = "struct ProxyRequest";
constexpr std::string_view kExpectArrayLength = "struct ProxyRequest with 4 elements";
constexpr std::string_view kExpectFewer = "fewer elements in array";
constexpr std::string_view kExpectString = "a string";
constexpr std::string_view kExpectMap = "a map";
constexpr std::size_t kFieldCount = 4;

void append_hex(std::string& out, std::uint32_t v) {
  std::array<char, 8> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, 16);
  (void)ec;
  out.append(buf.data(), end);
}

// A string as the reader quotes it: in double quotes, with quote, backslash and control
// characters escaped (\n, \r, \t, \0, else \u{hex}).
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    switch (b) {
      case '"':
        out.append("\\\"");
        continue;
      case '\\':
        out.append("\\\\");
        continue;
      case '\n':
        out.append("\\n");
        continue;
      case '\r':
        out.append("\\r");
        continue;
      case '\t':
        out.append("\\t");
        continue;
      case 0:
        out.append("\\0");
        continue;
      default:
        break;
    }
    if (b < 0x20 || b == 0x7F) {
      out.append("\\u{");
      append_hex(out, b);
      out.push_back('}');
    } else if (b == 0xC2 && i + 1 < s.size() && static_cast<std::uint8_t>(s[i + 1]) >= 0x80 &&
               static_cast<std::uint8_t>(s[i + 1]) <= 0x9F) {
      // C1 control characters U+0080..U+009F.
      out.append("\\u{");
      append_hex(out, static_cast<std::uint8_t>(s[i + 1]));
      out.push_back('}');
      ++i;
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  out.push_back('"');
  return out;
}

// Shortest round-trip digits; plain notation for decimal exponents from -5 to 16, otherwise
// scientific with a bare exponent ("1e20", "1.5e-7"); integral values keep ".0".
std::string float_text(double v) {
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  std::array<char, 64> buf{};
  const auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits(sci.substr(0, e_pos));
  if (digits.size() > 1) digits.erase(1, 1);  // the decimal point
  int exp10 = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
  const auto length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // position of the decimal point after the first digit
  const int k = kk - length;
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits.substr(0, 1);
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

std::string unexpected(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(v.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + debug_quoted(v.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "unit value";
}

tl::unexpected<std::string> invalid_type(const Json& found, std::string_view expected) {
  return tl::unexpected("invalid type: " + unexpected(found) + ", expected " +
                        std::string(expected));
}

tl::unexpected<std::string> invalid_length(std::size_t n, std::string_view expected) {
  return tl::unexpected("invalid length " + std::to_string(n) + ", expected " +
                        std::string(expected));
}

Result<std::string> read_string(const Json& v) {
  if (!v.is_string()) return invalid_type(v, kExpectString);
  return v.get<std::string>();
}

Result<std::optional<std::string>> read_optional_string(const Json& v) {
  if (v.is_null()) return std::optional<std::string>{};
  auto s = read_string(v);
  if (!s) return tl::unexpected(std::move(s.error()));
  return std::optional<std::string>{std::move(*s)};
}

Result<std::vector<std::pair<std::string, std::string>>> read_headers(const Json& v) {
  if (!v.is_object()) return invalid_type(v, kExpectMap);
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(v.size());
  for (const auto& [name, value] : v.items()) {
    auto s = read_string(value);
    if (!s) return tl::unexpected(std::move(s.error()));
    out.emplace_back(name, std::move(*s));
  }
  return out;
}

Result<ProxyRequest> read_object(const Json& v) {
  ProxyRequest r;
  bool has_method = false;
  bool has_url = false;
  bool has_headers = false;
  for (const auto& [key, value] : v.items()) {
    if (key == "method") {
      auto s = read_string(value);
      if (!s) return tl::unexpected(std::move(s.error()));
      r.method = std::move(*s);
      has_method = true;
    } else if (key == "url") {
      auto s = read_string(value);
      if (!s) return tl::unexpected(std::move(s.error()));
      r.url = std::move(*s);
      has_url = true;
    } else if (key == "headers") {
      auto h = read_headers(value);
      if (!h) return tl::unexpected(std::move(h.error()));
      r.headers = std::move(*h);
      has_headers = true;
    } else if (key == "body") {
      auto b = read_optional_string(value);
      if (!b) return tl::unexpected(std::move(b.error()));
      r.body = std::move(*b);
    }
  }
  if (!has_method) return tl::unexpected(std::string("missing field `method`"));
  if (!has_url) return tl::unexpected(std::string("missing field `url`"));
  if (!has_headers) return tl::unexpected(std::string("missing field `headers`"));
  return r;
}

Result<ProxyRequest> read_array(const Json& v) {
  ProxyRequest r;
  const std::size_t n = v.size();
  if (n < 1) return invalid_length(0, kExpectArrayLength);
  auto method = read_string(v[0]);
  if (!method) return tl::unexpected(std::move(method.error()));
  r.method = std::move(*method);
  if (n < 2) return invalid_length(1, kExpectArrayLength);
  auto url = read_string(v[1]);
  if (!url) return tl::unexpected(std::move(url.error()));
  r.url = std::move(*url);
  if (n < 3) return invalid_length(2, kExpectArrayLength);
  auto headers = read_headers(v[2]);
  if (!headers) return tl::unexpected(std::move(headers.error()));
  r.headers = std::move(*headers);
  if (n < kFieldCount) return invalid_length(3, kExpectArrayLength);
  auto body = read_optional_string(v[3]);
  if (!body) return tl::unexpected(std::move(body.error()));
  r.body = std::move(*body);
  if (n > kFieldCount) return invalid_length(n, kExpectFewer);
  return r;
}

}  // namespace

Result<ProxyRequest> read_proxy_request(const nlohmann::ordered_json& value) {
  if (value.is_object()) return read_object(value);
  if (value.is_array()) return read_array(value);
  return invalid_type(value, kExpectStruct);
}

nlohmann::ordered_json to_json(const ProxyResponse& response) {
  Json headers = Json::object();
  for (const auto& [name, value] : response.headers) headers[name] = value;
  Json out = Json::object();
  out["status"] = response.status;
  out["headers"] = std::move(headers);
  out["body"] = response.body;
  return out;
}

std::string write_proxy_response(const ProxyResponse& response) {
  // Everything in the record is valid UTF-8 already; replacing is only a guard.
  return to_json(response).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vur_rovu::desktop::http
