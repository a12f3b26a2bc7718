/*
 * Tests the JSON reading helpers: describe_json_value, which renders a value for error texts; the
 * typed readers such as read_u8 and read_string_map; and read_record, which fills a struct from
 * either an object or an array through a table of RecordField entries. Failure texts are compared
 * exactly, which fixes the wording, the quoting of values and which problem is reported first.
 * check_kind runs one reader over a list of JSON texts, and kSampleFields shows the per-field
 * callback pattern that read_record drives.
 */
#include "vur_rovu/desktop/json_reader.hpp"

#include <gtest/gtest.h>

namespace vur_rovu::desktop {
namespace {

// Parses JSON text as a caller would send it.
Json j(std::string_view text) { return Json::parse(text); }

// Gives printable text whether or not the read succeeded, for use in failure messages.
template <class T>
std::string error_of(const ReadResult<T>& r) {
  return r ? std::string("<no error>") : r.error();
}

TEST(JsonReader, DescribesValuesInFailureTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"300", "integer `300`"},
      {"-1", "integer `-1`"},
      {"1.5", "floating point `1.5`"},
      {"1.0", "floating point `1.0`"},
      {"1e2", "floating point `100.0`"},
      {"1e20", "floating point `1e20`"},
      {"1.5e-7", "floating point `1.5e-7`"},
      {"0.001", "floating point `0.001`"},
      {"-0.0", "floating point `-0.0`"},
      {"18446744073709551616", "floating point `1.8446744073709552e19`"},
      {R"("x")", R"(string "x")"},
      {R"("a\"b\n\u001b")", R"(string "a\"b\n\u{1b}")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& [text, description] : cases) {
    EXPECT_EQ(describe_json_value(j(text)), description) << text;
  }
  // A caller's long text is quoted as its first 200 bytes and its length, never whole.
  EXPECT_EQ(describe_json_value(Json(std::string(50U << 20U, 'q'))),
            "string \"" + std::string(200, 'q') + "...\" (52428800 bytes)");
  // The cut is taken before escaping: 200 line feeds are written as 200 escapes.
  std::string escaped;
  for (int i = 0; i < 200; ++i) escaped += "\\n";
  // Each '\n' is written as two characters, so the 200 bytes kept become 400 characters of text.
  EXPECT_EQ(read_u8(Json(std::string(1000, '\n'))).error(),
            "invalid type: string \"" + escaped + "...\" (1000 bytes), expected u8");
}

struct KindCase {
  const char* json;
  const char* error;  // null: reads fine
};

// Runs read on each parsed text: a null error expects success, and otherwise the exact failure
// text is required.
template <class T>
void check_kind(const char* kind, ReadResult<T> (*read)(const Json&),
                std::initializer_list<KindCase> cases) {
  for (const auto& c : cases) {
    const auto r = read(j(c.json));
    if (c.error == nullptr) {
      EXPECT_TRUE(r.has_value()) << kind << " " << c.json << ": " << error_of(r);
    } else {
      EXPECT_EQ(error_of(r), c.error) << kind << " " << c.json;
    }
  }
}

// Out-of-range integers give "invalid value", and wrong JSON kinds give "invalid type". -0 reads
// as a u8, but 2.0 and 2e0 fail as floats. A byte list reports its first bad element in order: 256
// in one case, -1 in the other.
TEST(JsonReader, ValueKinds) {
  check_kind<std::uint8_t>("u8", read_u8,
                           {{"0", nullptr},
                            {"255", nullptr},
                            {"-0", nullptr},
                            {"256", "invalid value: integer `256`, expected u8"},
                            {"300", "invalid value: integer `300`, expected u8"},
                            {"-1", "invalid value: integer `-1`, expected u8"},
                            {"1.5", "invalid type: floating point `1.5`, expected u8"},
                            {"2.0", "invalid type: floating point `2.0`, expected u8"},
                            {"2e0", "invalid type: floating point `2.0`, expected u8"},
                            {R"("2")", R"(invalid type: string "2", expected u8)"},
                            {"null", "invalid type: null, expected u8"},
                            {"true", "invalid type: boolean `true`, expected u8"},
                            {"[2]", "invalid type: sequence, expected u8"}});
  check_kind<std::uint32_t>("u32", read_u32,
                            {{"4294967295", nullptr},
                             {"4294967296", "invalid value: integer `4294967296`, expected u32"},
                             {"-1", "invalid value: integer `-1`, expected u32"},
                             {"1.5", "invalid type: floating point `1.5`, expected u32"},
                             {"1e3", "invalid type: floating point `1000.0`, expected u32"},
                             {"{}", "invalid type: map, expected u32"}});
  check_kind<std::int64_t>(
      "i64", read_i64,
      {{"-9223372036854775808", nullptr},
       {"9223372036854775807", nullptr},
       {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
       {"1.5", "invalid type: floating point `1.5`, expected i64"}});
  check_kind<std::string>("text", read_string,
                          {{R"("")", nullptr},
                           {R"("x")", nullptr},
                           {"5", "invalid type: integer `5`, expected a string"},
                           {"null", "invalid type: null, expected a string"},
                           {"[]", "invalid type: sequence, expected a string"}});
  check_kind<std::optional<std::string>>(
      "optional text", read_optional_string,
      {{"null", nullptr},
       {R"("x")", nullptr},
       {"5", "invalid type: integer `5`, expected a string"},
       {"false", "invalid type: boolean `false`, expected a string"}});
  check_kind<std::vector<std::uint8_t>>(
      "byte list", read_byte_list,
      {{"[]", nullptr},
       {"[0, 255, 7]", nullptr},
       {"[1, 256, -1]", "invalid value: integer `256`, expected u8"},
       {"[1, -1, 256]", "invalid value: integer `-1`, expected u8"},
       {"[1, 2.5]", "invalid type: floating point `2.5`, expected u8"},
       {R"("AQI=")", R"(invalid type: string "AQI=", expected a sequence)"},
       {"{}", "invalid type: map, expected a sequence"},
       {"null", "invalid type: null, expected a sequence"}});
  // Keys that differ only in case, a and A, read fine together.
  check_kind<StringPairs>("map", read_string_map,
                          {{"{}", nullptr},
                           {R"({"a":"1","A":"2"})", nullptr},
                           {R"({"a":1})", "invalid type: integer `1`, expected a string"},
                           {"[]", "invalid type: sequence, expected a map"}});

  EXPECT_EQ(read_byte_list(j("[0, 255, 7]")).value(), (std::vector<std::uint8_t>{0, 255, 7}));
  EXPECT_EQ(read_optional_string(j("null")).value(), std::nullopt);
  EXPECT_EQ(read_u32(j("4294967295")).value(), 4294967295U);
}

// A record of the shape the commands read: three required fields and an optional one.
struct Sample {
  std::string method;
  std::uint32_t id = 0;
  StringPairs headers;
  std::optional<std::string> body;
};

// Each entry gives a field name, whether the field may be absent, and a callback that reads the
// value into Sample. The table order is also the element order for array input.
constexpr std::array<RecordField<Sample>, 4> kSampleFields = {{
    {"method", false,
     [](const Json& v, Sample& out) -> ReadResult<void> {
       auto r = read_string(v);
       if (!r) return tl::unexpected(r.error());
       out.method = std::move(*r);
       return {};
     }},
    {"id", false,
     [](const Json& v, Sample& out) -> ReadResult<void> {
       auto r = read_u32(v);
       if (!r) return tl::unexpected(r.error());
       out.id = *r;
       return {};
     }},
    {"headers", false,
     [](const Json& v, Sample& out) -> ReadResult<void> {
       auto r = read_string_map(v);
       if (!r) return tl::unexpected(r.error());
       out.headers = std::move(*r);
       return {};
     }},
    {"body", true,
     [](const Json& v, Sample& out) -> ReadResult<void> {
       auto r = read_optional_string(v);
       if (!r) return tl::unexpected(r.error());
       out.body = std::move(*r);
       return {};
     }},
}};

// For objects, unknown keys are ignored, names are case-sensitive, and a bad value is reported
// before a missing field, as the id 4294967296 case shows. For arrays, elements are read in order
// before the length is judged: ["GET",-1] reports the -1, and [1,2,{},null,9] reports the leading
// 1.
TEST(JsonReader, RecordsFromObjectsAndArrays) {
  const KindCase cases[] = {
      {R"({"method":"GET","id":1,"headers":{}})", nullptr},
      {R"({"method":"GET","id":1,"headers":{},"body":null,"extra":[1]})", nullptr},
      {R"(["GET",1,{},null])", nullptr},
      {R"(["GET",1,{},"x"])", nullptr},
      {R"("GET")", R"(invalid type: string "GET", expected struct Sample)"},
      {"null", "invalid type: null, expected struct Sample"},
      {"7", "invalid type: integer `7`, expected struct Sample"},
      {R"(["GET",1])", "invalid length 2, expected struct Sample with 4 elements"},
      {R"(["GET",1,{}])", "invalid length 3, expected struct Sample with 4 elements"},
      {"[]", "invalid length 0, expected struct Sample with 4 elements"},
      {R"(["GET",1,{},null,5,6])", "invalid length 6, expected fewer elements in array"},
      {R"(["GET",-1])", "invalid value: integer `-1`, expected u32"},
      {R"([1,2,{},null,9])", "invalid type: integer `1`, expected a string"},
      {R"({"id":1,"headers":{}})", "missing field `method`"},
      {R"({})", "missing field `method`"},
      {R"({"method":"GET"})", "missing field `id`"},
      {R"({"headers":{},"id":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"method":"GET","id":1,"headers":[]})", "invalid type: sequence, expected a map"},
      {R"({"method":"GET","id":1,"headers":{},"body":3})",
       "invalid type: integer `3`, expected a string"},
      {R"({"Method":"GET","id":1,"headers":{}})", "missing field `method`"},
  };
  for (const auto& c : cases) {
    const auto r = read_record(j(c.json), "Sample", kSampleFields);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.has_value()) << c.json << ": " << error_of(r);
    } else {
      EXPECT_EQ(error_of(r), c.error) << c.json;
    }
  }
  // Array input fills the fields in table order: POST, 7, the map and the body.
  const auto r = read_record(j(R"(["POST",7,{"a":"b"},"x"])"), "Sample", kSampleFields);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->method, "POST");
  EXPECT_EQ(r->id, 7U);
  EXPECT_EQ(r->headers, (StringPairs{{"a", "b"}}));
  EXPECT_EQ(r->body, "x");
}

}  // namespace
}  // namespace vur_rovu::desktop
