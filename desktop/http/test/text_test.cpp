/*
 * Tests the text helpers behind the HTTP layer: upper-casing a method name, parsing and
 * normalising a request URL, matching a host against a no-proxy list, and choosing a proxy from
 * environment variables. Each test is table driven, and the case text is printed with any failing
 * assertion.
 */
#include "text.hpp"

#include <gtest/gtest.h>

#include <map>

#include "url.hpp"

namespace vur_rovu::desktop::http {
namespace {

// A character whose full upper-case mapping is all ASCII is replaced by that mapping, so one
// character can become two letters ("st"). Other characters, such as é, are kept byte for byte,
// and spaces are left alone.
TEST(MethodUpperCase, MapsToAsciiLikeFullCaseMapping) {
  EXPECT_EQ(ascii_upper_unicode("post"), "POST");
  EXPECT_EQ(ascii_upper_unicode("pO\xC5\xBFt"), "POST");     // long s
  EXPECT_EQ(ascii_upper_unicode("po\xEF\xAC\x86"), "POST");  // st ligature
  EXPECT_EQ(ascii_upper_unicode(" post "), " POST ");
  EXPECT_EQ(ascii_upper_unicode("d\xC3\xA9lete"), "D\xC3\xA9LETE");
}

TEST(RequestUrl, NormalisesAndTakesCredentialsOut) {
  struct Case {
    const char* in;
    const char* shown;
    const char* target;
    std::optional<std::string> credentials;
  };
  // shown keeps the fragment and target drops it. Both lower-case the scheme and host, omit a
  // default port, add a root path and percent-encode spaces. User info is removed and
  // percent-decoded into "user:password", with an empty password when none is given.
  const Case cases[] = {
      {"HTTP://Example.COM", "http://example.com/", "http://example.com/", std::nullopt},
      {"http://h:80/a?b=1#frag", "http://h/a?b=1#frag", "http://h/a?b=1", std::nullopt},
      {"https://h:8443/", "https://h:8443/", "https://h:8443/", std::nullopt},
      {"http://us%40er:p%3Ass@h/x", "http://h/x", "http://h/x", std::string("us@er:p:ss")},
      {"http://user@h/", "http://h/", "http://h/", std::string("user:")},
      {"http://h/a b?c d", "http://h/a%20b?c%20d", "http://h/a%20b?c%20d", std::nullopt},
      {"http://[::1]:9/", "http://[::1]:9/", "http://[::1]:9/", std::nullopt},
      {"ftp://u:p@files.example/x", "ftp://files.example/x", "ftp://files.example/x",
       std::string("u:p")},
  };
  for (const auto& c : cases) {
    const auto u = parse_request_url(c.in);
    ASSERT_TRUE(u.has_value()) << c.in;
    EXPECT_EQ(u->shown, c.shown) << c.in;
    EXPECT_EQ(u->target, c.target) << c.in;
    EXPECT_EQ(u->credentials, c.credentials) << c.in;
  }
  // Refused: no scheme, no host, a port above 65535, and raw control bytes such as CR LF, which
  // are rejected rather than encoded.
  for (const char* bad : {"", "not a url", "/relative", "http://", "http://h:99999/", "http:h",
                          "http://h/\r\nx: y", "http://h/\x01"}) {
    EXPECT_FALSE(parse_request_url(bad).has_value()) << bad;
  }
  // A URL without an authority still parses, with an empty host and its text shown unchanged.
  const auto hostless = parse_request_url("mailto:someone@example.com");
  ASSERT_TRUE(hostless.has_value());
  EXPECT_TRUE(hostless->host.empty());
  EXPECT_EQ(hostless->shown, "mailto:someone@example.com");
}

TEST(NoProxy, MatchesHostsDomainsAndNetworks) {
  struct Case {
    const char* list;
    const char* host;
    bool match;
  };
  const Case cases[] = {
      {"*", "anything.example", true},
      {"example.com", "example.com", true},
      {"example.com", "api.example.com", true},
      {".example.com", "api.example.com", true},
      {"*.example.com", "example.com", true},
      {"example.com", "badexample.com", false},
      {" other.org , Example.COM ", "api.example.com", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.0/8", "127.1.2.3", true},
      {"10.0.0.0/8", "127.0.0.1", false},
      {"::1", "[::1]", true},
      {"[::1]", "[::1]", true},
      {"fe80::/10", "[fe80::1]", true},
      {"localhost", "127.0.0.1", false},
      {"", "example.com", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(no_proxy_matches(c.list, c.host), c.match) << c.list << " / " << c.host;
  }
}

TEST(ChooseProxy, UpperCaseFirstSchemeThenAll) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Env env;
    const char* scheme;
    std::optional<std::string> proxy;
  };
  const Case cases[] = {
      {"none", {}, "https", std::nullopt},
      {"upper wins",
       {{"HTTPS_PROXY", "http://up:1"}, {"https_proxy", "http://low:1"}},
       "https",
       std::string("http://up:1")},
      {"lower when upper unset",
       {{"https_proxy", "http://low:1"}},
       "https",
       std::string("http://low:1")},
      {"lower when upper not utf-8",
       {{"HTTPS_PROXY", "http://\xFF:1"}, {"https_proxy", "http://low:1"}},
       "https",
       std::string("http://low:1")},
      {"scheme added",
       {{"HTTP_PROXY", "p.example:3128"}},
       "http",
       std::string("http://p.example:3128")},
      {"http ignores https proxy", {{"HTTPS_PROXY", "http://s:1"}}, "http", std::nullopt},
      {"all for https", {{"ALL_PROXY", "socks5h://a:1"}}, "https", std::string("socks5h://a:1")},
      {"scheme proxy before all",
       {{"ALL_PROXY", "http://a:1"}, {"HTTP_PROXY", "http://h:1"}},
       "http",
       std::string("http://h:1")},
      {"unusable falls to all",
       {{"HTTP_PROXY", "gopher://h:1"}, {"all_proxy", "http://a:1"}},
       "http",
       std::string("http://a:1")},
      {"no_proxy",
       {{"HTTP_PROXY", "http://h:1"}, {"no_proxy", "target.example"}},
       "http",
       std::nullopt},
      {"cgi",
       {{"HTTP_PROXY", "http://h:1"}, {"ALL_PROXY", "http://a:1"}, {"REQUEST_METHOD", ""}},
       "http",
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Serves variables from the case's map, so the tests never read or change the real
    // environment, and names differ by case.
    const EnvironmentLookup env = [&](const char* name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    // Every case uses target.example as the host, which matters only where a no_proxy list names
    // it.
    EXPECT_EQ(choose_proxy(c.scheme, "target.example", env), c.proxy) << c.name;
  }
}

}  // namespace
}  // namespace vur_rovu::desktop::http
