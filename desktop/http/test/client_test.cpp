// The HTTP client against real servers on loopback (see test_server.js).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <string>

#include "root_certificates.hpp"
#include "test_server.hpp"
#include "text.hpp"
#include "vur_rovu/base/base64.hpp"
#include "vur_rovu/desktop/http/api_proxy.hpp"
#include "vur_rovu/desktop/http/http_client.hpp"

namespace vur_rovu::desktop::http {
namespace {

using namespace std::chrono_literals;
using testing::test_servers;
using Env = std::map<std::string, std::string>;
using Json = nlohmann::json;

ClientOptions options(Env env = {}, std::chrono::milliseconds timeout = 20s) {
  ClientOptions o;
  o.timeout = timeout;
  o.environment = [env = std::move(env)](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  o.trust_anchors_pem_for_tests = test_servers().ca_pem;
  return o;
}

ProxyRequest request(std::string method, std::string url,
                     std::vector<std::pair<std::string, std::string>> headers = {},
                     std::optional<std::string> body = std::nullopt) {
  return ProxyRequest{std::move(method), std::move(url), std::move(headers), std::move(body)};
}

Result<ProxyResponse> call(HttpClient& client, ProxyRequest r) {
  std::promise<Result<ProxyResponse>> answer;
  auto future = answer.get_future();
  client.perform(std::move(r),
                 [&](Result<ProxyResponse> result) { answer.set_value(std::move(result)); });
  return future.get();
}

// What the echo route saw.
struct Echo {
  std::string method;
  std::multimap<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string alpn;
};

Echo echo_of(const Result<ProxyResponse>& r) {
  EXPECT_TRUE(r.has_value()) << r.error();
  if (!r) return {};
  EXPECT_EQ(r->status, 200);
  const auto j = Json::parse(r->body);
  Echo e;
  e.method = j.at("method").get<std::string>();
  const auto& raw = j.at("headers");
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    e.headers.emplace(ascii_lower(raw[i].get<std::string>()), raw[i + 1].get<std::string>());
  }
  const std::string b64 = j.at("body").get<std::string>();
  e.body = b64;  // compared as Base64
  if (j.at("alpn").is_string()) e.alpn = j.at("alpn").get<std::string>();
  return e;
}

std::vector<std::string> values(const Echo& e, const std::string& name) {
  std::vector<std::string> out;
  const auto [from, to] = e.headers.equal_range(name);
  for (auto it = from; it != to; ++it) out.push_back(it->second);
  std::sort(out.begin(), out.end());
  return out;
}

// What a recording proxy was asked since the last look.
Json proxy_log(int port) {
  HttpClient direct(options());
  const auto r =
      call(direct, request("GET", "http://127.0.0.1:" + std::to_string(port) + "/__log"));
  EXPECT_TRUE(r.has_value());
  return r ? Json::parse(r->body) : Json();
}

TEST(HttpClient, SendsMethodsHeadersAndBodiesOverHttpAndHttps) {
  struct Case {
    const char* name;
    const char* method;
    std::optional<std::string> body;
    const char* sent_method;
    std::vector<std::string> content_length;
  };
  const Case cases[] = {
      {"lower-case post with body", "post", "hi", "POST", {"2"}},
      {"head becomes get with its body", "HEAD", "hi", "GET", {"2"}},
      {"get without body", "GET", std::nullopt, "GET", {}},
      {"get with empty body", "get", "", "GET", {"0"}},
      {"mixed-case put", "pUt", "x", "PUT", {"1"}},
      {"delete without body", "delete", std::nullopt, "DELETE", {}},
      {"patch", "PATCH", "{}", "PATCH", {"2"}},
      {"options becomes get", "OPTIONS", std::nullopt, "GET", {}},
      {"spaces around", " post", std::nullopt, "GET", {}},
      {"empty method", "", std::nullopt, "GET", {}},
  };
  HttpClient client(options());
  for (const bool tls : {false, true}) {
    const std::string url =
        tls ? test_servers().https_url("/echo") : test_servers().http_url("/echo");
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (tls ? " (https)" : " (http)"));
      const Echo e = echo_of(call(client, request(c.method, url,
                                                  {{"X-Token", "upper"},
                                                   {"x-token", "lower"},
                                                   {"x-utf8", "caf\xC3\xA9"},
                                                   {"x-tab", "a\tb"},
                                                   {"x-empty", ""}},
                                                  c.body)));
      EXPECT_EQ(e.method, c.sent_method);
      EXPECT_EQ(e.body, base::base64_encode(c.body.value_or("")));
      EXPECT_EQ(values(e, "content-length"), c.content_length);
      EXPECT_EQ(values(e, "x-token"), (std::vector<std::string>{"lower", "upper"}));
      // The server reads field bytes as Latin-1: the two UTF-8 bytes arrive unchanged.
      EXPECT_EQ(values(e, "x-utf8"), std::vector<std::string>{"caf\xC3\x83\xC2\xA9"});
      EXPECT_EQ(values(e, "x-tab"), std::vector<std::string>{"a\tb"});
      EXPECT_EQ(values(e, "x-empty"), std::vector<std::string>{""});
      EXPECT_EQ(values(e, "accept"), std::vector<std::string>{"*/*"});
      for (const char* absent : {"user-agent", "accept-encoding", "content-type", "expect",
                                 "cookie", "transfer-encoding"}) {
        EXPECT_TRUE(values(e, absent).empty()) << absent;
      }
      if (tls) {
        EXPECT_EQ(e.alpn, "http/1.1");
      }
    }
  }
}

TEST(HttpClient, KeepsTheCallersAcceptAndContentType) {
  HttpClient client(options());
  const Echo e = echo_of(
      call(client, request("POST", test_servers().http_url("/echo"),
                           {{"Accept", "application/json"}, {"Content-Type", "application/json"}},
                           std::string(5000, 'x'))));
  EXPECT_EQ(values(e, "accept"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(values(e, "content-type"), std::vector<std::string>{"application/json"});
  EXPECT_TRUE(values(e, "expect").empty());
  EXPECT_EQ(e.body, base::base64_encode(std::string(5000, 'x')));
}

TEST(HttpClient, AnswersEveryStatusAlike) {
  HttpClient client(options());
  for (const int code : {200, 201, 204, 404, 500}) {
    SCOPED_TRACE(code);
    const auto r =
        call(client, request("GET", test_servers().http_url("/status/" + std::to_string(code))));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->status, code);
    EXPECT_EQ(r->headers.at("x-status"), std::to_string(code));
    EXPECT_EQ(r->body, code == 204 ? "" : "status " + std::to_string(code));
  }
}

TEST(HttpClient, FollowsAtMostTenRedirects) {
  HttpClient client(options());
  const auto ten = call(client, request("GET", test_servers().http_url("/redirect/10")));
  ASSERT_TRUE(ten.has_value()) << ten.error();
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->body, "landed");
  EXPECT_EQ(ten->headers.count("location"), 0u) << "headers of the final response only";

  const auto eleven = call(client, request("GET", test_servers().http_url("/redirect/11")));
  ASSERT_FALSE(eleven.has_value());
  EXPECT_EQ(eleven.error(), "Request failed: error following redirect for url (" +
                                test_servers().http_url("/redirect/1") + ")");
}

TEST(HttpClient, RedirectsOnlyToHttpAndHttps) {
  HttpClient client(options());
  for (const char* target : {"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1/"}) {
    const auto r =
        call(client, request("GET", test_servers().http_url(std::string("/to?u=") + target)));
    ASSERT_FALSE(r.has_value()) << target;
    EXPECT_TRUE(r.error().starts_with("Request failed: error following redirect for url ("))
        << r.error();
  }
}

TEST(HttpClient, RedirectMethodRules) {
  HttpClient client(options());
  struct Case {
    int code;
    const char* method;
    const char* sent;
    bool body_kept;
  };
  const Case cases[] = {{301, "POST", "GET", false},   {302, "POST", "GET", false},
                        {303, "POST", "GET", false},   {303, "PUT", "GET", false},
                        {302, "PATCH", "PATCH", true}, {301, "DELETE", "DELETE", true},
                        {307, "POST", "POST", true},   {308, "PUT", "PUT", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.method);
    const Echo e = echo_of(call(
        client, request(c.method,
                        test_servers().http_url("/to?code=" + std::to_string(c.code) + "&u=/echo"),
                        {{"Content-Type", "text/plain"}, {"x-kept", "1"}}, std::string("data"))));
    EXPECT_EQ(e.method, c.sent);
    EXPECT_EQ(e.body, c.body_kept ? base::base64_encode("data") : "");
    EXPECT_EQ(values(e, "content-type").size(), c.body_kept ? 1u : 0u);
    EXPECT_EQ(values(e, "x-kept"), std::vector<std::string>{"1"});
  }
}

TEST(HttpClient, RedirectBodiesAreNotWaitedFor) {
  HttpClient client(options({}, 500ms));
  const auto r = call(client, request("GET", test_servers().http_url("/slow-redirect")));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->body, "item 1");
}

TEST(HttpClient, CredentialsInTheUrlBecomeBasicAuthorisation) {
  HttpClient client(options());
  const std::string url =
      "http://us%65r:pa%20ss@127.0.0.1:" + std::to_string(test_servers().http) + "/echo";
  const Echo e = echo_of(call(client, request("GET", url)));
  EXPECT_EQ(values(e, "authorization"),
            std::vector<std::string>{"Basic " + base::base64_encode("user:pa ss")});

  // Error texts never carry them.
  const auto refused = call(client, request("GET", "http://user:secret@127.0.0.1:1/x"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            "Request failed: error sending request for url (http://127.0.0.1:1/x)");
  const auto bad = call(client, request("GET", "ftp://user:secret@127.0.0.1/x"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "Request failed: builder error for url (ftp://127.0.0.1/x)");
}

TEST(HttpClient, CredentialsStayWithTheirHostOnRedirect) {
  HttpClient client(options());
  const int port = test_servers().http;
  const std::vector<std::pair<std::string, std::string>> secrets = {
      {"Authorization", "Bearer token"}, {"Cookie", "session=1"}};
  const std::string base = "http://u:p@127.0.0.1:" + std::to_string(port);

  const Echo same = echo_of(call(client, request("GET", base + "/to?u=/echo", secrets)));
  EXPECT_EQ(values(same, "authorization").size(), 2u);
  EXPECT_EQ(values(same, "cookie"), std::vector<std::string>{"session=1"});

  const std::string elsewhere = "http://localhost:" + std::to_string(port) + "/echo";
  const Echo other = echo_of(call(client, request("GET", base + "/to?u=" + elsewhere, secrets)));
  EXPECT_TRUE(values(other, "authorization").empty());
  EXPECT_TRUE(values(other, "cookie").empty());
}

TEST(HttpClient, BuilderErrorsSendNothing) {
  // The recording proxy's port serves as the target: it logs every request it receives.
  HttpClient client(options());
  const std::string target = "http://127.0.0.1:" + std::to_string(test_servers().proxy1) + "/x";
  struct Case {
    const char* name;
    ProxyRequest r;
    std::string text;
  };
  const Case cases[] = {
      {"line feed in a value", request("GET", target, {{"x-a", "1\nx-b: 2"}}),
       "Request failed: builder error"},
      {"carriage return in a value", request("GET", target, {{"x-a", "1\r"}}),
       "Request failed: builder error"},
      {"NUL in a value", request("GET", target, {{"x-a", std::string("a\0b", 3)}}),
       "Request failed: builder error"},
      {"DEL in a value", request("GET", target, {{"x-a", "\x7f"}}),
       "Request failed: builder error"},
      {"space in a name", request("GET", target, {{"x a", "1"}}), "Request failed: builder error"},
      {"colon in a name", request("GET", target, {{"x:a", "1"}}), "Request failed: builder error"},
      {"empty name", request("GET", target, {{"", "1"}}), "Request failed: builder error"},
      {"unparsable url", request("GET", "not a url"), "Request failed: builder error"},
      {"unparsable url before bad header", request("GET", "::", {{"x a", "1"}}),
       "Request failed: builder error"},
      {"ftp", request("GET", "ftp://127.0.0.1/x"),
       "Request failed: builder error for url (ftp://127.0.0.1/x)"},
      {"bad header before bad scheme", request("GET", "ftp://127.0.0.1/x", {{"x\n", "1"}}),
       "Request failed: builder error"},
      {"no host", request("GET", "mailto:a@b"),
       "Request failed: builder error for url (mailto:a@b)"},
      // The client frames the body itself: a caller's framing or connection fields would let
      // one request read as two to a proxy or a server.
      {"content-length with transfer-encoding",
       request("POST", target, {{"content-length", "5"}, {"transfer-encoding", "chunked"}},
               "hello"),
       "Request failed: builder error"},
      {"transfer-encoding", request("POST", target, {{"Transfer-Encoding", "identity"}}, "hello"),
       "Request failed: builder error"},
      {"content-length short of the body",
       request("POST", target, {{"content-length", "4"}}, "hello"),
       "Request failed: builder error"},
      {"content-length past the body", request("PUT", target, {{"Content-Length", "6"}}, "hello"),
       "Request failed: builder error"},
      {"content-length without a body", request("GET", target, {{"content-length", "3"}}),
       "Request failed: builder error"},
      {"content-length not a number", request("POST", target, {{"content-length", "5x"}}, "hello"),
       "Request failed: builder error"},
      {"two content-lengths, one wrong",
       request("POST", target, {{"content-length", "5"}, {"Content-Length", "0"}}, "hello"),
       "Request failed: builder error"},
      {"connection", request("GET", target, {{"connection", "close"}}),
       "Request failed: builder error"},
      {"upgrade", request("GET", target, {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}}),
       "Request failed: builder error"},
  };
  for (const auto& c : cases) {
    const auto r = call(client, c.r);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.text) << c.name;
  }
  EXPECT_EQ(proxy_log(test_servers().proxy1), Json::array());
}

TEST(HttpClient, ACallersContentLengthThatAgreesIsSentOnce) {
  HttpClient client(options());
  const auto with_body = echo_of(call(client, request("POST", test_servers().http_url("/echo"),
                                                      {{"Content-Length", "5"}}, "hello")));
  EXPECT_EQ(values(with_body, "content-length"), std::vector<std::string>{"5"});
  EXPECT_EQ(with_body.body, "aGVsbG8=");
  const auto empty = echo_of(
      call(client, request("GET", test_servers().http_url("/echo"), {{"content-length", "0"}})));
  EXPECT_EQ(values(empty, "content-length"), std::vector<std::string>{"0"});
}

TEST(HttpClient, TimeoutBoundsTheHeadAndTheBody) {
  HttpClient client(options({}, 300ms));
  const auto slow_body = call(client, request("GET", test_servers().http_url("/slow")));
  ASSERT_FALSE(slow_body.has_value());
  EXPECT_EQ(slow_body.error(), "Read body failed: error decoding response body");

  const auto no_head = call(client, request("GET", test_servers().raw_url("/hang")));
  ASSERT_FALSE(no_head.has_value());
  EXPECT_EQ(no_head.error(), "Request failed: error sending request for url (" +
                                 test_servers().raw_url("/hang") + ")");
}

TEST(HttpClient, AResponseBodyOverTheLimitFailsTheCall) {
  HttpClient client(options());
  const std::string limit = std::to_string(kMaxResponseBodyBytes);
  const auto at_limit = call(client, request("GET", test_servers().http_url("/size/" + limit)));
  ASSERT_TRUE(at_limit.has_value()) << at_limit.error();
  EXPECT_EQ(at_limit->body.size(), kMaxResponseBodyBytes);
  const std::string over = std::to_string(kMaxResponseBodyBytes + 1);
  for (const std::string& path : {"/size/" + over, "/size/" + over + "?chunked"}) {
    const auto r = call(client, request("GET", test_servers().http_url(path)));
    ASSERT_FALSE(r.has_value()) << path;
    EXPECT_EQ(r.error(), "Read body failed: response body larger than " + limit + " bytes") << path;
  }
}

// Many large answers at once: past the budget all but one call wait for memory, and every call
// still completes within its time.
TEST(HttpClient, LargeAnswersTogetherStayWithinTheBodyBudget) {
  constexpr int kCalls = 40;
  constexpr std::size_t kSize = 200000;
  std::vector<std::promise<Result<ProxyResponse>>> answers(kCalls);  // outlives the client
  ClientOptions o = options();
  o.max_body_bytes = 256 * 1024;
  o.body_budget_bytes = 1024 * 1024;
  HttpClient client(std::move(o));
  for (int i = 0; i < kCalls; ++i) {
    const std::string path = "/size/" + std::to_string(kSize) + (i % 2 == 0 ? "" : "?chunked");
    client.perform(request("GET", test_servers().http_url(path)),
                   [&answers, i](Result<ProxyResponse> r) {
                     answers[static_cast<std::size_t>(i)].set_value(std::move(r));
                   });
  }
  for (auto& answer : answers) {
    auto future = answer.get_future();
    const auto r = future.get();
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->body.size(), kSize);
  }
  EXPECT_GT(client.body_bytes_peak(), 0U);
  EXPECT_LE(client.body_bytes_peak(), 1024 * 1024 + 256 * 1024);
}

TEST(HttpClient, BrokenExchanges) {
  HttpClient client(options());
  const auto dropped = call(client, request("GET", test_servers().raw_url("/drop")));
  ASSERT_FALSE(dropped.has_value());
  EXPECT_EQ(dropped.error(), "Read body failed: error decoding response body");

  const auto refused = call(client, request("GET", "http://127.0.0.1:1"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Request failed: error sending request for url (http://127.0.0.1:1/)");
}

TEST(HttpClient, ResponseFieldsAndBodyText) {
  HttpClient client(options());
  const auto cookies = call(client, request("GET", test_servers().http_url("/cookies")));
  ASSERT_TRUE(cookies.has_value()) << cookies.error();
  EXPECT_EQ(cookies->headers.at("set-cookie"), "second=2");

  const auto binary = call(client, request("GET", test_servers().raw_url("/byte80")));
  ASSERT_TRUE(binary.has_value()) << binary.error();
  EXPECT_EQ(binary->headers.at("x-bin"), "");
  EXPECT_EQ(binary->headers.at("x-plain"), "fine");
  EXPECT_EQ(binary->body, "ok");

  const std::string r = "\xEF\xBF\xBD";
  const auto invalid = call(client, request("GET", test_servers().http_url("/bytes/61ff62e282")));
  ASSERT_TRUE(invalid.has_value()) << invalid.error();
  EXPECT_EQ(invalid->body, "a" + r + "b" + r);

  const auto latin1 =
      call(client, request("GET", test_servers().http_url(
                                      "/bytes/636166e9?type=text/plain;%20charset=iso-8859-1")));
  ASSERT_TRUE(latin1.has_value()) << latin1.error();
  EXPECT_EQ(latin1->headers.at("content-type"), "text/plain; charset=iso-8859-1");
  EXPECT_EQ(latin1->body, "caf" + r);
}

TEST(HttpClient, ProxiesFromTheEnvironment) {
  const auto& s = test_servers();
  const std::string p1 = "http://127.0.0.1:" + std::to_string(s.proxy1);
  const std::string p2 = "127.0.0.1:" + std::to_string(s.proxy2);
  const std::string http_target = s.http_url("/echo");
  const std::string https_target = s.https_url("/echo");
  struct Case {
    const char* name;
    Env env;
    std::string url;
    const char* answered_by;  // "proxy1", "proxy2" or "" for the server itself
    Json log1;
    Json log2;
  };
  const std::string tunnel = "localhost:" + std::to_string(s.https);
  const Case cases[] = {
      {"HTTP_PROXY before http_proxy",
       {{"HTTP_PROXY", p1}, {"http_proxy", p2}},
       http_target,
       "proxy1",
       Json::parse(R"([{"kind":"http","target":")" + http_target + "\"}]"),
       Json::array()},
      {"http_proxy when upper unset",
       {{"http_proxy", p2}},
       http_target,
       "proxy2",
       Json::array(),
       Json::parse(R"([{"kind":"http","target":")" + http_target + "\"}]")},
      {"ALL_PROXY for http",
       {{"ALL_PROXY", p2}, {"HTTPS_PROXY", p1}},
       http_target,
       "proxy2",
       Json::array(),
       Json::parse(R"([{"kind":"http","target":")" + http_target + "\"}]")},
      {"HTTPS_PROXY before https_proxy",
       {{"HTTPS_PROXY", p1}, {"https_proxy", p2}},
       https_target,
       "",
       Json::parse(R"([{"kind":"connect","target":")" + tunnel + "\"}]"),
       Json::array()},
      {"REQUEST_METHOD turns all off",
       {{"HTTPS_PROXY", p1}, {"https_proxy", p2}, {"ALL_PROXY", p2}, {"REQUEST_METHOD", "GET"}},
       https_target,
       "",
       Json::array(),
       Json::array()},
      {"NO_PROXY names the host",
       {{"HTTP_PROXY", p1}, {"NO_PROXY", "localhost,127.0.0.1"}},
       http_target,
       "",
       Json::array(),
       Json::array()},
      {"no_proxy elsewhere",
       {{"HTTP_PROXY", p1}, {"no_proxy", "example.com"}},
       http_target,
       "proxy1",
       Json::parse(R"([{"kind":"http","target":")" + http_target + "\"}]"),
       Json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient client(options(c.env));
    const auto r = call(client, request("GET", c.url));
    ASSERT_TRUE(r.has_value()) << r.error();
    if (*c.answered_by != '\0') {
      EXPECT_EQ(r->body, std::string("via ") + c.answered_by);
    } else {
      EXPECT_EQ(Json::parse(r->body).at("method"), "GET");
    }
    EXPECT_EQ(proxy_log(s.proxy1), c.log1);
    EXPECT_EQ(proxy_log(s.proxy2), c.log2);
  }
}

// Through a CONNECT tunnel the answer is the server's own (the proxy's "200 Connection
// Established" is not a response head), and a TLS failure after the tunnel is a sending error.
TEST(HttpClient, AnswersThroughAProxyTunnelAreTheServersOwn) {
  const auto& s = test_servers();
  const std::string proxy = "http://127.0.0.1:" + std::to_string(s.proxy1);
  const std::string plain_as_tls = "https://localhost:" + std::to_string(s.http) + "/status/404";
  for (const char* variable : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY"}) {
    SCOPED_TRACE(variable);
    HttpClient client(options({{variable, proxy}}));
    const auto missing = call(client, request("GET", s.https_url("/status/404")));
    ASSERT_TRUE(missing.has_value()) << missing.error();
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->headers.count("x-status") == 1 ? missing->headers.at("x-status") : "none",
              "404");
    EXPECT_EQ(missing->body, "status 404");
    EXPECT_EQ(proxy_log(s.proxy1), Json::parse(R"([{"kind":"connect","target":"localhost:)" +
                                               std::to_string(s.https) + R"("}])"));

    // A server that does not speak TLS at the tunnel's end.
    const auto not_tls = call(client, request("GET", plain_as_tls));
    ASSERT_FALSE(not_tls.has_value());
    EXPECT_EQ(not_tls.error(),
              "Request failed: error sending request for url (" + plain_as_tls + ")");
    // A server whose certificate the client does not trust.
    ClientOptions untrusting = options({{variable, proxy}});
    untrusting.trust_anchors_pem_for_tests.reset();
    HttpClient strict(std::move(untrusting));
    const auto untrusted = call(strict, request("GET", s.https_url("/status/404")));
    ASSERT_FALSE(untrusted.has_value());
    EXPECT_EQ(untrusted.error(),
              "Request failed: error sending request for url (" + s.https_url("/status/404") + ")");
    proxy_log(s.proxy1);
  }
}

TEST(HttpClient, LibcurlNeverReadsTheProxyVariablesItself) {
  const auto& s = test_servers();
  const std::string p2 = "http://127.0.0.1:" + std::to_string(s.proxy2);
  setenv("http_proxy", p2.c_str(), 1);
  setenv("HTTP_PROXY", p2.c_str(), 1);
  setenv("ALL_PROXY", p2.c_str(), 1);
  HttpClient client(options());  // our lookup sees an empty environment
  const auto r = call(client, request("GET", s.http_url("/echo")));
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  unsetenv("ALL_PROXY");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(Json::parse(r->body).at("method"), "GET");
  EXPECT_EQ(proxy_log(s.proxy2), Json::array());
}

TEST(HttpClient, ReadsTheProcessEnvironmentAtEachCall) {
  const auto& s = test_servers();
  ClientOptions process = options();
  process.environment = nullptr;  // the production lookup
  for (const char* name : {"REQUEST_METHOD", "NO_PROXY", "no_proxy", "HTTP_PROXY", "http_proxy",
                           "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    unsetenv(name);
  }
  HttpClient client(process);
  const std::string p1 = "http://127.0.0.1:" + std::to_string(s.proxy1);
  setenv("HTTP_PROXY", p1.c_str(), 1);
  const auto via = call(client, request("GET", s.http_url("/echo")));
  unsetenv("HTTP_PROXY");
  const auto direct = call(client, request("GET", s.http_url("/echo")));
  ASSERT_TRUE(via.has_value()) << via.error();
  ASSERT_TRUE(direct.has_value()) << direct.error();
  EXPECT_EQ(via->body, "via proxy1");
  EXPECT_EQ(Json::parse(direct->body).at("method"), "GET");
  EXPECT_EQ(proxy_log(s.proxy1).size(), 1u);
}

TEST(HttpClient, TrustsOnlyTheBuiltInRoots) {
  const auto& s = test_servers();
  EXPECT_GT(builtin_root_certificate_count(), 100u);
  setenv("SSL_CERT_FILE", (s.dir + "/ca.pem").c_str(), 1);
  setenv("SSL_CERT_DIR", s.dir.c_str(), 1);
  setenv("CURL_CA_BUNDLE", (s.dir + "/ca.pem").c_str(), 1);
  ClientOptions production = options();
  production.trust_anchors_pem_for_tests.reset();
  HttpClient client(production);
  const auto refused = call(client, request("GET", s.https_url("/echo")));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            "Request failed: error sending request for url (" + s.https_url("/echo") + ")");
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
  unsetenv("CURL_CA_BUNDLE");

  // The same server is accepted once its CA is the trust list (the test seam).
  HttpClient trusting(options());
  EXPECT_TRUE(call(trusting, request("GET", s.https_url("/echo"))).has_value());
}

TEST(HttpClient, CallsRunConcurrentlyAndAnswerWhenDone) {
  HttpClient client(options({}, 2s));
  std::promise<std::string> first;
  std::promise<std::string> second;
  client.perform(request("GET", test_servers().raw_url("/hang")),
                 [&](Result<ProxyResponse> r) { first.set_value(r ? r->body : r.error()); });
  client.perform(request("GET", test_servers().http_url("/item/7")),
                 [&](Result<ProxyResponse> r) { second.set_value(r ? r->body : r.error()); });
  auto quick = second.get_future();
  auto slow = first.get_future();
  EXPECT_EQ(quick.get(), "item 7");
  EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout)
      << "the fast call waited for the slow one";
  EXPECT_TRUE(slow.get().starts_with("Request failed: error sending request"));
}

TEST(HttpClient, StoppingAnswersCallsInFlight) {
  std::promise<std::string> answer;
  {
    HttpClient client(options());
    client.perform(request("GET", test_servers().raw_url("/hang")),
                   [&](Result<ProxyResponse> r) { answer.set_value(r ? r->body : r.error()); });
  }
  EXPECT_EQ(answer.get_future().get(), "Request failed: error sending request for url (" +
                                           test_servers().raw_url("/hang") + ")");
}

// A loopback server that takes one connection, reads the request head and never answers.
class SilentServer {
 public:
  SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if (listener_ < 0 || ::bind(listener_, raw, length) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, raw, &length) != 0) {
      std::abort();
    }
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/hang";
  }

  [[nodiscard]] const std::string& url() const { return url_; }

  // Returns once the whole head has arrived.
  void wait_for_request() {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, 10000) != 1) std::abort();
    peer_ = ::accept(listener_, nullptr, nullptr);  // held open, never answered
    std::string head;
    char buffer[512];
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd readable{peer_, POLLIN, 0};
      if (::poll(&readable, 1, 10000) != 1) std::abort();
      const ssize_t n = ::recv(peer_, buffer, sizeof buffer, 0);
      if (n <= 0) std::abort();
      head.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int listener_ = -1;
  int peer_ = -1;
  std::string url_;
};

// Runs in a child process: ends it with a proxied call in flight, and makes a call after the
// exit has begun, the way a command task on the runtime (which is never stopped) can.
[[noreturn]] void exit_with_a_call_in_flight() {
  for (const char* name : {"NO_PROXY", "no_proxy", "HTTP_PROXY", "http_proxy", "HTTPS_PROXY",
                           "https_proxy", "ALL_PROXY", "all_proxy"}) {
    unsetenv(name);
  }
  // Registered before the shared client exists, so it runs after the client's own exit step.
  std::atexit([] {
    api_proxy(request("GET", "http://127.0.0.1:1/late"), [](CommandAnswer a) {
      std::fprintf(stderr, "late call: %s\n", a ? "answered" : a.error().c_str());
    });
  });
  SilentServer server;
  api_proxy(request("GET", server.url()), [](CommandAnswer a) {
    std::fprintf(stderr, "call in flight: %s\n", a ? "answered" : a.error().c_str());
  });
  server.wait_for_request();
  std::exit(0);
}

TEST(HttpClientDeathTest, SharedClientOutlivesItsCallersAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_with_a_call_in_flight(), ::testing::ExitedWithCode(0),
              "call in flight: Request failed: error sending request for url "
              "\\(http://127\\.0\\.0\\.1:[0-9]+/hang\\)\n"
              "late call: Request failed: error sending request for url "
              "\\(http://127\\.0\\.0\\.1:1/late\\)\n");
}

TEST(ApiProxyCommand, AnswersTheResponseRecord) {
  HttpClient client(options());
  std::promise<CommandAnswer> answer;
  const nlohmann::ordered_json arg = {{"method", "post"},
                                      {"url", test_servers().http_url("/status/404")},
                                      {"headers", nlohmann::ordered_json::object()},
                                      {"body", "x"}};
  api_proxy_command(
      arg, [&](CommandAnswer a) { answer.set_value(std::move(a)); }, client);
  const CommandAnswer a = answer.get_future().get();
  ASSERT_TRUE(a.has_value()) << a.error();
  const std::string text = a->dump();
  EXPECT_TRUE(text.starts_with(R"({"status":404,"headers":{)")) << text;
  EXPECT_TRUE(text.ends_with(R"(,"body":"status 404"})")) << text;
  EXPECT_EQ(a->at("headers").at("x-status"), "404");
}

}  // namespace
}  // namespace vur_rovu::desktop::http
