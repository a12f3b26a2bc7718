/*
 * Reads typed values out of JSON command arguments and, on a mismatch, builds texts of the form
 * "invalid type: <found>, expected <what>" or "invalid value: ...". Integer readers go through
 * integer_of, which separates negative from non-negative values. The unsigned readers then
 * range-check against the target type. describe_json_value names the value that was found. Doubles
 * are rendered by format_float so that integral ones keep ".0", and strings by quote_string, which
 * shows only a prefix of long ones.
 */
#include "vur_rovu/desktop/json_reader.hpp"

#include <charconv>
#include <limits>
#include <system_error>

#include "vur_rovu/desktop/utf8.hpp"
#include "vur_rovu/shell/caller_text.hpp"

namespace vur_rovu::desktop {
namespace {

// A string as it appears in a failure text: quoted, with quotes, backslashes and characters
// that are not printable escaped; a long one as its first bytes, "..." and its length.
std::string quote_string(std::string_view s) {
  std::string out = "\"";
  append_escaped(out, shell::caller_text_prefix(s), true);
  out += '"';
  // The count is added only when bytes were dropped from the shown prefix, and it is the length of
  // the whole string.
  if (s.size() > shell::kCallerTextPrefixBytes) out += " (" + std::to_string(s.size()) + " bytes)";
  return out;
}

// Integer value of a JSON number without fraction or exponent, as signed or unsigned.
struct IntegerValue {
  bool negative = false;
  std::uint64_t magnitude_or_value = 0;  // the value when not negative
  std::int64_t signed_value = 0;         // the value when negative
};

// The unsigned case is tested first so values above the int64 maximum keep their value. A
// non-negative signed number is moved to the unsigned field so callers compare one field. For
// example, -3 gives {true, 0, -3}. Floats such as 2.0 and all non-numbers give nullopt.
std::optional<IntegerValue> integer_of(const Json& value) {
  if (value.is_number_unsigned()) return IntegerValue{false, value.get<std::uint64_t>(), 0};
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v >= 0) return IntegerValue{false, static_cast<std::uint64_t>(v), 0};
    return IntegerValue{true, 0, v};
  }
  return std::nullopt;
}

template <class T>
ReadResult<T> read_unsigned(const Json& value, std::string_view name) {
  const auto integer = integer_of(value);
  if (!integer) return tl::unexpected(invalid_type_text(value, name));
  // For u8, 300 and -1 both fail here as an invalid value, while 2.0 already failed above as an
  // invalid type.
  if (integer->negative || integer->magnitude_or_value > std::numeric_limits<T>::max()) {
    return tl::unexpected(invalid_value_text(value, name));
  }
  return static_cast<T>(integer->magnitude_or_value);
}

}  // namespace

std::string format_float(double value) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string sign;
  if (!sci.empty() && sci.front() == '-') {
    sign = "-";
    sci.remove_prefix(1);
  }
  if (sci.find_first_not_of("0123456789.e+-") != std::string_view::npos) {
    return sign + std::string(sci);  // inf or nan; JSON carries neither
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char ch : sci.substr(0, e_pos)) {
    if (ch != '.') digits += ch;
  }
  int exp10 = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  // The exponent text is always digits, possibly after a '-', so the parse result is not checked.
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
  // Zero prints as "0e+00"; negative zero keeps its sign and becomes "-0.0".
  if (digits == "0") return sign + "0.0";

  const int len = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // position of the decimal point relative to the digits
  std::string out = sign;
  if (kk >= len && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(kk - len), '0');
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
    if (len > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

// Signed and unsigned integers have separate cases because the JSON value records which one it
// holds. A discarded value falls through to "unknown value".
std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + format_float(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + quote_string(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "unknown value";
}

std::string invalid_type_text(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

std::string invalid_value_text(const Json& found, std::string_view expected) {
  return "invalid value: " + describe_json_value(found) + ", expected " + std::string(expected);
}

std::string invalid_length_text(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field_text(std::string_view field) {
  return "missing field `" + std::string(field) + "`";
}

ReadResult<std::string> read_string(const Json& value) {
  if (!value.is_string()) return tl::unexpected(invalid_type_text(value, "a string"));
  return value.get<std::string>();
}

ReadResult<std::uint8_t> read_u8(const Json& value) {
  return read_unsigned<std::uint8_t>(value, "u8");
}
ReadResult<std::uint32_t> read_u32(const Json& value) {
  return read_unsigned<std::uint32_t>(value, "u32");
}

// Any negative integer passes. A non-negative one above the int64 maximum, for example 2^63, fails
// as an invalid value.
ReadResult<std::int64_t> read_i64(const Json& value) {
  const auto integer = integer_of(value);
  if (!integer) return tl::unexpected(invalid_type_text(value, "i64"));
  if (integer->negative) return integer->signed_value;
  if (integer->magnitude_or_value >
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return tl::unexpected(invalid_value_text(value, "i64"));
  }
  return static_cast<std::int64_t>(integer->magnitude_or_value);
}

// An empty array gives an empty vector. The first element that is not a u8 ends the read with that
// element's own failure text.
ReadResult<std::vector<std::uint8_t>> read_byte_list(const Json& value) {
  if (!value.is_array()) return tl::unexpected(invalid_type_text(value, "a sequence"));
  std::vector<std::uint8_t> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    auto byte = read_u8(element);
    if (!byte) return tl::unexpected(byte.error());
    out.push_back(*byte);
  }
  return out;
}

// Only null means absent. Any other non-string fails with the read_string text "expected a
// string".
ReadResult<std::optional<std::string>> read_optional_string(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  auto text = read_string(value);
  if (!text) return tl::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

// Pairs keep the object's iteration order. The first non-string value fails the whole map.
ReadResult<StringPairs> read_string_map(const Json& value) {
  if (!value.is_object()) return tl::unexpected(invalid_type_text(value, "a map"));
  StringPairs out;
  out.reserve(value.size());
  for (auto it = value.begin(); it != value.end(); ++it) {
    auto text = read_string(it.value());
    if (!text) return tl::unexpected(text.error());
    out.emplace_back(it.key(), std::move(*text));
  }
  return out;
}

}  // namespace vur_rovu::desktop
