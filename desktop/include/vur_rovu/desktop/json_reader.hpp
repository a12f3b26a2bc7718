#pragma once

// Reading typed values out of the JSON that callers send. Failures are texts in one fixed
// style: "invalid type: {found}, expected {what}", "invalid value: {found}, expected {what}",
// "invalid length {n}, expected {what}", "missing field `{name}`".

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

namespace vur_rovu::desktop {

using Json = nlohmann::ordered_json;

template <class T>
using ReadResult = tl::expected<T, std::string>;

// How a value is described in a failure text: "null", "boolean `true`", "integer `300`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
[[nodiscard]] std::string describe_json_value(const Json& value);

// Shortest text that reads back as the same double, written as the failure texts show it:
// "1.0", "1.5", "1e20", "1.5e-7".
[[nodiscard]] std::string format_float(double value);

[[nodiscard]] std::string invalid_type_text(const Json& found, std::string_view expected);
[[nodiscard]] std::string invalid_value_text(const Json& found, std::string_view expected);
[[nodiscard]] std::string invalid_length_text(std::size_t length, std::string_view expected);
[[nodiscard]] std::string missing_field_text(std::string_view field);

// The value kinds. Integers must be written without fraction or exponent.
[[nodiscard]] ReadResult<std::string> read_string(const Json& value);  // "a string"
[[nodiscard]] ReadResult<std::uint8_t> read_u8(const Json& value);     // "u8"
[[nodiscard]] ReadResult<std::uint32_t> read_u32(const Json& value);   // "u32"
[[nodiscard]] ReadResult<std::int64_t> read_i64(const Json& value);    // "i64"
// An array of u8; the first element that is not one decides ("a sequence" for a non-array).
[[nodiscard]] ReadResult<std::vector<std::uint8_t>> read_byte_list(const Json& value);
// A string, or null for none.
[[nodiscard]] ReadResult<std::optional<std::string>> read_optional_string(const Json& value);
// An object whose every member is a string ("a map"), in the object's key order. Keys are
// unique: the JSON parser keeps one value per key.
using StringPairs = std::vector<std::pair<std::string, std::string>>;
[[nodiscard]] ReadResult<StringPairs> read_string_map(const Json& value);

// One field of a record: its name, whether it may be missing (or null) in the object form, and
// how its value is read into the record. An optional field's reader also receives null.
template <class Record>
struct RecordField {
  std::string_view name;
  bool optional = false;
  ReadResult<void> (*read)(const Json& value, Record& out) = nullptr;
};

// Reads a record from a JSON object (keys matched exactly, unknown keys ignored, fields read in
// the object's own key order, missing fields reported after all keys were read, first missing
// one in declaration order) or from an array of exactly the record's field count (elements read
// in order, the first fault ends the reading). `type_name` is the record's name, as in
// "struct ProxyRequest".
template <class Record, std::size_t N>
[[nodiscard]] ReadResult<Record> read_record(const Json& value, std::string_view type_name,
                                             const std::array<RecordField<Record>, N>& fields) {
  Record out{};
  const std::string expected = "struct " + std::string(type_name);
  if (value.is_array()) {
    std::size_t index = 0;
    for (const auto& field : fields) {
      if (index >= value.size()) {
        return tl::unexpected(
            invalid_length_text(index, expected + " with " + std::to_string(N) + " elements"));
      }
      if (auto r = field.read(value[index], out); !r) return tl::unexpected(r.error());
      ++index;
    }
    if (value.size() > N) {
      return tl::unexpected(invalid_length_text(value.size(), "fewer elements in array"));
    }
    return out;
  }
  if (!value.is_object()) return tl::unexpected(invalid_type_text(value, expected));

  std::array<bool, N> seen{};
  for (auto it = value.begin(); it != value.end(); ++it) {
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].name != it.key()) continue;
      if (auto r = fields[i].read(it.value(), out); !r) return tl::unexpected(r.error());
      seen[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (!seen[i] && !fields[i].optional) {
      return tl::unexpected(missing_field_text(fields[i].name));
    }
  }
  return out;
}

}  // namespace vur_rovu::desktop
