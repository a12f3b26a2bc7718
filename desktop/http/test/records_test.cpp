/*
 * Checks how proxy requests are read from JSON, how proxy responses are written back, and how the
 * api_proxy command reports a request it cannot read. A request comes either as an object keyed by
 * field name or as an array of method, url, headers and body in that order. Failures are compared
 * as exact texts, so both the wording and the order in which the checks run are fixed here. A
 * response is expected as one compact line with its keys in a fixed order.
 */
#include <gtest/gtest.h>

#include "vur_rovu/desktop/http/api_proxy.hpp"

namespace vur_rovu::desktop::http {
namespace {

using Json = nlohmann::ordered_json;

// One input that must be refused: the label printed with a failed assertion, the JSON text, and
// the error text expected byte for byte.
struct ReadFailure {
  const char* name;
  const char* json;
  const char* text;
};

TEST(ReadProxyRequest, FailuresAnswerTheReaderTexts) {
  const ReadFailure cases[] = {
      {"null", "null", "invalid type: null, expected struct ProxyRequest"},
      {"true", "true", "invalid type: boolean `true`, expected struct ProxyRequest"},
      {"unsigned", "7", "invalid type: integer `7`, expected struct ProxyRequest"},
      {"negative", "-7", "invalid type: integer `-7`, expected struct ProxyRequest"},
      {"float", "1.5", "invalid type: floating point `1.5`, expected struct ProxyRequest"},
      {"integral float", "2.0", "invalid type: floating point `2.0`, expected struct ProxyRequest"},
      {"large float", "1e20", "invalid type: floating point `1e20`, expected struct ProxyRequest"},
      {"small float", "1.5e-7",
       "invalid type: floating point `1.5e-7`, expected struct ProxyRequest"},
      {"string", R"("GET")", R"(invalid type: string "GET", expected struct ProxyRequest)"},
      {"escaped string", R"("a\"b\\c\nd\u0001")",
       R"(invalid type: string "a\"b\\c\nd\u{1}", expected struct ProxyRequest)"},
      {"empty array", "[]", "invalid length 0, expected struct ProxyRequest with 4 elements"},
      {"two strings", R"(["GET","http://h/"])",
       "invalid length 2, expected struct ProxyRequest with 4 elements"},
      {"no body element", R"(["GET","http://h/",{}])",
       "invalid length 3, expected struct ProxyRequest with 4 elements"},
      {"five elements", R"(["GET","http://h/",{},null,1])",
       "invalid length 5, expected fewer elements in array"},
      {"array bad element before length", R"(["GET",5])",
       "invalid type: integer `5`, expected a string"},
      {"array headers not a map", R"(["GET","u",[],null])",
       "invalid type: sequence, expected a map"},
      {"array fifth element not read before body", R"(["GET","u",{},7,1])",
       "invalid type: integer `7`, expected a string"},
      {"empty object", "{}", "missing field `method`"},
      {"missing url", R"({"method":"GET","headers":{}})", "missing field `url`"},
      {"missing headers", R"({"url":"u","method":"GET"})", "missing field `headers`"},
      {"case counts", R"({"Method":"GET","url":"u","headers":{}})", "missing field `method`"},
      {"method not a string", R"({"method":1,"url":"u","headers":{}})",
       "invalid type: integer `1`, expected a string"},
      {"url null", R"({"method":"GET","url":null,"headers":{}})",
       "invalid type: null, expected a string"},
      {"headers a string", R"({"method":"GET","url":"u","headers":"x"})",
       R"(invalid type: string "x", expected a map)"},
      {"header value a number", R"({"method":"GET","url":"u","headers":{"a":"1","b":2}})",
       "invalid type: integer `2`, expected a string"},
      {"header value null", R"({"method":"GET","url":"u","headers":{"a":null}})",
       "invalid type: null, expected a string"},
      {"body an object", R"({"method":"GET","url":"u","headers":{},"body":{}})",
       "invalid type: map, expected a string"},
      {"body false", R"({"method":"GET","url":"u","headers":{},"body":false})",
       "invalid type: boolean `false`, expected a string"},
      {"wrong type before missing", R"({"url":3})", "invalid type: integer `3`, expected a string"},
  };
  // ASSERT ends the test at the first case that unexpectedly parses, so error() is never called on
  // a result that holds a value.
  for (const auto& c : cases) {
    const auto result = read_proxy_request(Json::parse(c.json));
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.text) << c.name;
  }
}

// Unknown keys such as "timeout" are skipped, object keys may come in any order, and the method is
// kept as given (no upper-casing). An absent body and a null body both read as no body; an empty
// string stays a present, empty body.
TEST(ReadProxyRequest, AcceptsBothFormsAndIgnoresUnknownKeys) {
  struct Case {
    const char* name;
    const char* json;
    std::optional<std::string> body;
  };
  const Case cases[] = {
      {"object without body", R"({"method":"post","url":"http://h/","headers":{"A":"1","b":"2"}})",
       std::nullopt},
      {"object null body",
       R"({"timeout":99,"method":"post","url":"http://h/","headers":{"A":"1","b":"2"},"body":null})",
       std::nullopt},
      {"object empty body",
       R"({"headers":{"A":"1","b":"2"},"body":"","url":"http://h/","method":"post"})",
       std::string()},
      {"array null body", R"(["post","http://h/",{"A":"1","b":"2"},null])", std::nullopt},
      {"array body", R"(["post","http://h/",{"A":"1","b":"2"},"hi"])", std::string("hi")},
  };
  for (const auto& c : cases) {
    const auto r = read_proxy_request(Json::parse(c.json));
    // gtest evaluates the streamed message only when the assertion fails, so r.error() is reached
    // only when r holds an error.
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
    EXPECT_EQ(r->method, "post") << c.name;
    EXPECT_EQ(r->url, "http://h/") << c.name;
    // Headers come back as ordered pairs in input order, with the case of each name kept ("A" next
    // to "b").
    const std::vector<std::pair<std::string, std::string>> headers = {{"A", "1"}, {"b", "2"}};
    EXPECT_EQ(r->headers, headers) << c.name;
    EXPECT_EQ(r->body, c.body) << c.name;
  }
}

TEST(WriteProxyResponse, CompactInDeclarationOrderWithEscapes) {
  ProxyResponse r;
  r.status = 404;
  r.headers = {{"content-type", "text/plain"}, {"x-q", "a\"b"}};
  r.body = "line\n\"q\" \\ \x01 caf\xC3\xA9";
  // The last piece is an ordinary literal, because a raw string would keep \xC3\xA9 as eight
  // characters instead of two bytes.
  EXPECT_EQ(write_proxy_response(r),
            R"({"status":404,"headers":{"content-type":"text/plain","x-q":"a\"b"},)"
            R"("body":"line\n\"q\" \\ \u0001 caf)"
            "\xC3\xA9\"}");
  // Empty headers are written as {} and an empty body as "", never as null.
  EXPECT_EQ(write_proxy_response(ProxyResponse{204, {}, ""}),
            R"({"status":204,"headers":{},"body":""})");
}

TEST(ApiProxyCommand, WrapsReadingFailuresInTheFrameText) {
  std::optional<CommandAnswer> answer;
  // The callback has to run before api_proxy_command returns, since the answer is checked on the
  // next line.
  api_proxy_command(Json::parse(R"(["GET"])"), [&](CommandAnswer a) { answer = std::move(a); });
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->has_value());
  // The reader's own text follows the command frame's prefix naming the argument `request` and the
  // command.
  EXPECT_EQ(answer->error(),
            "invalid args `request` for command `api_proxy`: invalid length 1, expected struct "
            "ProxyRequest with 4 elements");
}

}  // namespace
}  // namespace vur_rovu::desktop::http
