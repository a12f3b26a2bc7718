/*
 * Tests how serve_embedded_file answers scheme requests from the fixture assets, and how
 * embedded_request_path turns a URI into a stored-file key. Each test builds a GET SchemeRequest
 * through get(). By default that uses one ApplicationContext, generated once from the fixture
 * assets and kept for the whole process; tests that need another policy copy it and change the
 * configured Content-Security-Policy. Bodies are compared with the raw bytes in fixture_assets(),
 * and log lines are drained from LogCapture after each request so every case sees only its own
 * records. directive() pulls one directive out of the policy header so it can be compared alone.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "log_capture.hpp"
#include "vur_rovu/context/application_context.hpp"
#include "vur_rovu/context/fixture_assets.hpp"
#include "vur_rovu/desktop/startup.hpp"

namespace vur_rovu::desktop {
namespace {

// Expected value of the Access-Control-Allow-Origin header on every response checked below.
constexpr const char* kOrigin = "vurrovu://localhost";
// Script hash sources expected in script-src: the start page lists all four in this order, the 404
// pages list only the first two, and the chat page lists the first two plus a hash of its own.
constexpr const char* kAppJs = "'sha256-b0wRP1l0lEIqepjFcKQDB8dAOfMM9dfLe8+hte1QwXg='";
constexpr const char* kBoot = "'sha256-xT2zTwcoB/AX2iL1uAPM3mrJCRrA4ZXnNl4upcnaJYE='";
constexpr const char* kSecond = "'sha256-lVruNPdgBY8+BCdFG+tIYCmQL8nj/EOjeYX4nuH5i1I='";
constexpr const char* kThird = "'sha256-p9/IBPgng6VcsoOQaoDFcnAyLYM68F+dO6UMzgL+DN8='";

using testing::LogCapture;

// Built on the first call and never deleted, so the reference stays valid for every test in the
// process; tests that alter the configuration work on a copy instead.
const context::ApplicationContext& fixture_context() {
  static const auto* ctx =
      new context::ApplicationContext(context::generate_context(context::fixture_assets()));
  return *ctx;
}

// The default argument is evaluated on each call, so every caller that passes no context shares
// the one fixture context.
shell::SchemeResponse get(const std::string& uri,
                          const context::ApplicationContext& ctx = fixture_context()) {
  shell::SchemeRequest request;
  request.uri = uri;
  request.method = "GET";
  return serve_embedded_file(ctx, request);
}

// Copies the response bytes into a string so bodies can be compared and searched as text.
std::string body_of(const shell::SchemeResponse& r) { return {r.body.begin(), r.body.end()}; }

// Reads the stored bytes directly, without the page rewriting the server applies. A missing key
// fails the current test but still returns an empty string, so the caller carries on.
std::string stored(std::string_view key) {
  const auto bytes = context::fixture_assets().files.get(key);
  EXPECT_TRUE(bytes.has_value()) << key;
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string{};
}

// Returns the first header whose name matches exactly, with case counted, or nullptr, so callers
// can assert presence before dereferencing.
const std::string* header(const shell::SchemeResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return &v;
  }
  return nullptr;
}

// The sources of one directive of a policy header ("" when absent).
std::string directive(const std::string& policy, const std::string& name) {
  // Splits only on the exact separator "; ", so a directive must start the policy or follow "; ".
  // Example: in "default-src 'self'; style-src a b", the second part is "style-src a b", and the
  // name style-src returns "a b".
  std::size_t at = 0;
  while (at < policy.size()) {
    std::size_t end = policy.find("; ", at);
    if (end == std::string::npos) end = policy.size();
    const std::string part = policy.substr(at, end - at);
    // rfind at position 0 is a prefix test. Requiring the trailing space keeps a name from
    // matching a longer directive name that merely starts with it.
    if (part.rfind(name + " ", 0) == 0) return part.substr(name.size() + 1);
    // Steps over the two separator bytes; on the last part end equals policy.size(), so at passes
    // the end and the loop stops.
    at = end + 2;
  }
  return "";
}

// Query and fragment are dropped, and percent escapes are decoded, with invalid UTF-8 becoming
// U+FFFD. Other hosts and schemes get the start page with no log line. A path with no stored file,
// including a case mismatch such as Chat, falls back to /index.html with one DEBUG line naming the
// decoded path.
TEST(EmbeddedFiles, RequestsAreAnsweredByTheLookupRule) {
  (void)LogCapture::get().take();
  // A null fallback means the request must leave no log line at all.
  struct Case {
    std::string uri;
    const char* served;  // the stored file that answers
    const char* type;
    const char* fallback;  // the path the fallback line names, if any
  };
  // Worked examples: %63hat%2F_ decodes to chat/_ and serves chat/_/index.html. A lone %E9 is not
  // valid UTF-8, so it becomes the replacement character, no file matches, and the fallback line
  // names caf followed by that character.
  const Case cases[] = {
      {"vurrovu://localhost/", "/index.html", "text/html", nullptr},
      {"vurrovu://localhost", "/index.html", "text/html", nullptr},
      {"vurrovu://localhost/index.html", "/index.html", "text/html", nullptr},
      {"vurrovu://localhost/chat/_/", "/chat/_/index.html", "text/html", nullptr},
      {"vurrovu://localhost/chat", "/chat/index.html", "text/html", nullptr},
      {"vurrovu://localhost/chat/", "/chat/index.html", "text/html", nullptr},
      {"vurrovu://localhost/404", "/404.html", "text/html", nullptr},
      {"vurrovu://localhost/chat/abc", "/index.html", "text/html", "chat/abc"},
      {"vurrovu://localhost/index.txt?x", "/index.txt", "text/plain", nullptr},
      {"vurrovu://localhost/chat/index.txt?_rsc=1#top", "/chat/index.txt", "text/plain", nullptr},
      {"vurrovu://localhost/#frag", "/index.html", "text/html", nullptr},
      {"vurrovu://localhost/chat#frag?x", "/chat/index.html", "text/html", nullptr},
      {"vurrovu://localhost/caf%C3%A9.txt", "/café.txt", "text/plain", nullptr},
      {"vurrovu://localhost/caf%c3%a9.txt", "/café.txt", "text/plain", nullptr},
      {"vurrovu://localhost/%63hat%2F_", "/chat/_/index.html", "text/html", nullptr},
      {"vurrovu://localhost/caf%E9.txt", "/index.html", "text/html", "caf\xEF\xBF\xBD.txt"},
      {"vurrovu://localhost/Chat", "/index.html", "text/html", "Chat"},
      {"vurrovu://localhost/app.JS", "/index.html", "text/html", "app.JS"},
      {"vurrovu://otherhost/chat", "/index.html", "text/html", nullptr},
      {"vurrovu://localhost.example/chat", "/index.html", "text/html", nullptr},
      {"https://localhost/chat", "/index.html", "text/html", nullptr},
      {"vurrovu://localhost/app.js", "/app.js", "text/javascript", nullptr},
      {"vurrovu://localhost/styles/site.css", "/styles/site.css", "text/css", nullptr},
      {"vurrovu://localhost/manifest.json", "/manifest.json", "application/json", nullptr},
      // Served as a plain file; its rewrite rules are for other web hosts.
      {"vurrovu://localhost/_redirects", "/_redirects", "text/plain", nullptr},
  };
  for (const auto& c : cases) {
    const shell::SchemeResponse r = get(c.uri);
    EXPECT_EQ(r.status, 200) << c.uri;
    EXPECT_EQ(r.content_type, c.type) << c.uri;
    std::string expected = stored(c.served);
    // Served pages are rewritten, so every page must have the style nonce placeholder replaced,
    // and the full body is compared with the stored one only when the stored page has no
    // placeholder.
    if (std::string_view(c.served).ends_with(".html")) {
      // Only the placeholders differ from the stored page.
      EXPECT_EQ(body_of(r).find(context::kStyleNoncePlaceholder), std::string::npos) << c.uri;
      if (expected.find(context::kStyleNoncePlaceholder) == std::string::npos) {
        EXPECT_EQ(body_of(r), expected) << c.uri;
      }
    } else {
      EXPECT_EQ(body_of(r), expected) << c.uri;
    }
    // take() empties the capture, so each case's expectation covers only the lines its own request
    // produced.
    const std::vector<std::string> lines = LogCapture::get().take();
    if (c.fallback == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.uri << ": " << (lines.empty() ? "" : lines[0]);
    } else {
      // ASSERT ends the test when the count is wrong, before lines[0] could be read from an empty
      // vector.
      ASSERT_EQ(lines.size(), 1U) << c.uri;
      EXPECT_NE(lines[0].find("DEBUG"), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find(std::string(" ") + c.fallback + " not found; fallback to index.html"),
                std::string::npos)
          << c.uri << ": " << lines[0];
    }
  }
  // A long path is named by its first bytes only.
  EXPECT_EQ(get("vurrovu://localhost/" + std::string(100000, 'p')).status, 200);
  // For a 100000-byte path, the line quotes 200 bytes followed by "..." and stays under 400 bytes.
  const std::vector<std::string> lines = LogCapture::get().take();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find(" " + std::string(200, 'p') + "... not found; fallback to index.html"),
            std::string::npos)
      << lines[0].size();
  EXPECT_LT(lines[0].size(), 400U);
}

// Empty paths and "//" give index.html, a trailing slash is dropped, query and fragment are cut,
// malformed escapes such as %zz stay literal, each invalid byte becomes one U+FFFD, and a port or
// another host gives index.html.
TEST(EmbeddedFiles, RequestPathsAreNormalised) {
  const std::pair<const char*, const char*> cases[] = {
      {"vurrovu://localhost/", "index.html"},
      {"vurrovu://localhost", "index.html"},
      {"vurrovu://localhost//", "index.html"},
      {"vurrovu://localhost/chat/_/", "chat/_"},
      {"vurrovu://localhost/a%20b?c#d", "a b"},
      {"vurrovu://localhost/%zz%4", "%zz%4"},
      {"vurrovu://localhost/%FF%FE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"vurrovu://localhost:1/x", "index.html"},
      {"vurrovu://other/x", "index.html"},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(embedded_request_path(uri), path) << uri;
}

// The configured script-src sources are kept and the page's script hashes are appended; directives
// with nothing added keep their text and their place.
TEST(EmbeddedFiles, PagesCarryThePolicyWithTheirHashes) {
  const shell::SchemeResponse r = get("vurrovu://localhost/");
  const std::string* policy = header(r, "Content-Security-Policy");
  ASSERT_NE(policy, nullptr);
  EXPECT_EQ(directive(*policy, "script-src"), std::string("'self' 'unsafe-inline' ") + kAppJs +
                                                  " " + kBoot + " " + kSecond + " " + kThird);
  // Directives without additions are written back unchanged, in their order.
  EXPECT_EQ(directive(*policy, "style-src"), "'self' 'unsafe-inline' https:");
  // Prefix test on the whole header: default-src must come first and style-src second.
  EXPECT_EQ(policy->rfind("default-src 'self' https: wss:; style-src ", 0), 0U) << *policy;
  EXPECT_NE(policy->find("; worker-src 'self' blob:"), std::string::npos) << *policy;

  // A conversation id not in the table gets the start page and its hashes.
  const shell::SchemeResponse other = get("vurrovu://localhost/chat/abc");
  ASSERT_NE(header(other, "Content-Security-Policy"), nullptr);
  EXPECT_EQ(*header(other, "Content-Security-Policy"), *policy);
  // chat/index.html has its own third hash in place of the start page's last two.
  const shell::SchemeResponse chat = get("vurrovu://localhost/chat");
  EXPECT_EQ(directive(*header(chat, "Content-Security-Policy"), "script-src"),
            std::string("'self' 'unsafe-inline' ") + kAppJs + " " + kBoot +
                " 'sha256-jzwQ32Nw7MEuAguTS7haHCVzG++7ttu9GdBxxdup85U='");
}

// Every request, even a repeat of the same URI, must give new numeric nonces. style-src must list
// the csp-nonce meta element's nonce before the style element's nonce, and script-src carries only
// the first two hashes.
TEST(EmbeddedFiles, StyleNoncesAreFreshAndInBothHeaderAndPage) {
  std::set<std::string> seen;
  const std::regex in_page("<style nonce=\"([0-9]+)\">");
  // The nonce the page's scripts give the style elements they add.
  const std::regex for_scripts("<head><meta property=\"csp-nonce\" content=\"([0-9]+)\"/>");
  // 404.html is requested twice, so a nonce reused for the same path would be caught by the seen
  // set.
  for (const char* uri : {"vurrovu://localhost/404.html", "vurrovu://localhost/404/index.html",
                          "vurrovu://localhost/404.html", "vurrovu://localhost/404"}) {
    const shell::SchemeResponse r = get(uri);
    const std::string body = body_of(r);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(body, m, in_page)) << uri;
    const std::string nonce = m[1];
    ASSERT_TRUE(std::regex_search(body, m, for_scripts)) << uri;
    const std::string scripts_nonce = m[1];
    // Both nonces go into one set, so a page's own two nonces must also differ from each other.
    for (const std::string& n : {nonce, scripts_nonce}) {
      EXPECT_TRUE(seen.insert(n).second) << uri << ": nonce " << n << " seen before";
    }
    const std::string* policy = header(r, "Content-Security-Policy");
    ASSERT_NE(policy, nullptr) << uri;
    EXPECT_EQ(directive(*policy, "style-src"), "'self' 'unsafe-inline' https: 'nonce-" +
                                                   scripts_nonce + "' 'nonce-" + nonce + "'")
        << uri;
    EXPECT_EQ(directive(*policy, "script-src"),
              std::string("'self' 'unsafe-inline' ") + kAppJs + " " + kBoot)
        << uri;
  }
}

// The styled page's style element is served without a nonce attribute, and style-src keeps only
// its configured sources.
TEST(EmbeddedFiles, PagesWithStyleAttributesGetNoStyleNonce) {
  const shell::SchemeResponse r = get("vurrovu://localhost/styled/");
  EXPECT_NE(body_of(r).find("<style>h1"), std::string::npos);
  const std::string* policy = header(r, "Content-Security-Policy");
  ASSERT_NE(policy, nullptr);
  EXPECT_EQ(directive(*policy, "style-src"), "'self' 'unsafe-inline' https:");
}

// Every exported page has its first-paint rules inline; they alone add no nonce, which would
// turn 'unsafe-inline' off for the page. Beside a style of the page's own they get one too.
TEST(EmbeddedFiles, FirstPaintRulesAloneLeaveTheStylePolicyAsItWas) {
  const shell::SchemeResponse alone = get("vurrovu://localhost/first-paint/");
  EXPECT_NE(body_of(alone).find("<style data-first-paint=\"\">h1"), std::string::npos);
  const std::string* policy = header(alone, "Content-Security-Policy");
  ASSERT_NE(policy, nullptr);
  EXPECT_EQ(directive(*policy, "style-src"), "'self' 'unsafe-inline' https:");

  const shell::SchemeResponse beside = get("vurrovu://localhost/scoped/");
  const std::string body = body_of(beside);
  const std::regex nonce("<style nonce=\"([0-9]+)\"");
  std::vector<std::string> nonces;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), nonce); it != std::sregex_iterator();
       ++it) {
    nonces.push_back((*it)[1].str());
  }
  // The scoped page must carry exactly two nonced style elements.
  ASSERT_EQ(nonces.size(), 2U) << body;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(body, m, std::regex("csp-nonce\" content=\"([0-9]+)\""))) << body;
  policy = header(beside, "Content-Security-Policy");
  ASSERT_NE(policy, nullptr);
  // Expected order: the meta element's nonce first, then each style element's nonce in page order.
  EXPECT_EQ(directive(*policy, "style-src"), "'self' 'unsafe-inline' https: 'nonce-" + m[1].str() +
                                                 "' 'nonce-" + nonces[0] + "' 'nonce-" +
                                                 nonces[1] + "'");
  // The page with only first-paint rules also gets no csp-nonce meta element.
  EXPECT_EQ(body_of(alone).find("csp-nonce"), std::string::npos);
}

// Every response carries the origin header; only text/html responses also carry the policy.
TEST(EmbeddedFiles, EveryResponseNamesTheOriginAndOnlyPagesCarryThePolicy) {
  for (const char* uri :
       {"vurrovu://localhost/", "vurrovu://localhost/app.js", "vurrovu://localhost/index.txt",
        "vurrovu://localhost/manifest.json", "vurrovu://localhost/styles/site.css"}) {
    const shell::SchemeResponse r = get(uri);
    const bool page = r.content_type == "text/html";
    // Pages have exactly two headers and other files exactly one, so no other header may appear.
    ASSERT_EQ(r.headers.size(), page ? 2U : 1U) << uri;
    ASSERT_NE(header(r, "Access-Control-Allow-Origin"), nullptr) << uri;
    EXPECT_EQ(*header(r, "Access-Control-Allow-Origin"), kOrigin) << uri;
    EXPECT_EQ(header(r, "Content-Security-Policy") != nullptr, page) << uri;
  }
}

// A missing script-src is appended with 'self' and the hashes, and an existing one gets 'self'
// added after its own sources. Extra spaces and empty directives are dropped when the header is
// written back, and an already present 'self' is not repeated. An empty configured policy sends no
// header.
TEST(EmbeddedFiles, MissingScriptSrcIsAddedAndSelfEnsured) {
  const std::string hashes = std::string(kAppJs) + " " + kBoot + " " + kSecond + " " + kThird;
  for (const char* policy_text :
       {"default-src 'self'", "script-src https:", "  script-src   'self'  ;; img-src data: "}) {
    const std::string_view c_policy = policy_text;
    // A copy, so the shared fixture context stays unchanged for the other cases and tests.
    context::ApplicationContext ctx = fixture_context();
    ctx.config.security.content_security_policy = policy_text;
    const shell::SchemeResponse r = get("vurrovu://localhost/", ctx);
    const std::string* policy = header(r, "Content-Security-Policy");
    ASSERT_NE(policy, nullptr) << policy_text;
    std::string expected;
    if (c_policy.starts_with("default-src")) {
      expected = "default-src 'self'; script-src 'self' " + hashes;
    } else if (c_policy.starts_with("script-src https:")) {
      expected = "script-src https: 'self' " + hashes;
    } else {
      expected = "script-src 'self' " + hashes + "; img-src data:";
    }
    EXPECT_EQ(*policy, expected) << policy_text;
  }
  context::ApplicationContext none = fixture_context();
  none.config.security.content_security_policy.clear();
  const shell::SchemeResponse plain = get("vurrovu://localhost/", none);
  EXPECT_EQ(header(plain, "Content-Security-Policy"), nullptr);
}

}  // namespace
}  // namespace vur_rovu::desktop
