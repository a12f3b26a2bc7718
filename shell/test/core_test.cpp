/*
 * Unit tests for the shell's building blocks that need no window or runtime: invoke keys, URL
 * origins and the origin policy, permission globs and grants, trimming of caller text, the
 * per-type state registry, responders, the placeholder scheme handler, the bridge script and the
 * automation switch. Each test builds its object directly and checks it against a table of cases
 * where that helps, streaming the case name or input into the failure message so a failing row can
 * be identified. Nothing is shared between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vur_rovu/shell/bridge.hpp"
#include "vur_rovu/shell/caller_text.hpp"
#include "vur_rovu/shell/config.hpp"
#include "vur_rovu/shell/invocation.hpp"
#include "vur_rovu/shell/invoke_key.hpp"
#include "vur_rovu/shell/origin.hpp"
#include "vur_rovu/shell/permission.hpp"
#include "vur_rovu/shell/scheme.hpp"
#include "vur_rovu/shell/state.hpp"

namespace vur_rovu::shell {
namespace {

// Each key is checked to be 64 lowercase hex characters, and two separate calls must differ, which
// rules out a fixed value.
TEST(InvokeKeyTest, FreshKeysAreLongRandomAndDistinct) {
  const InvokeKey a = InvokeKey::generate();
  const InvokeKey b = InvokeKey::generate();
  EXPECT_EQ(a.expose_for_bridge().size(), 64u);
  EXPECT_EQ(a.expose_for_bridge().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a.expose_for_bridge(), b.expose_for_bridge());
}

// from_text takes the text as given; the table changes one character at either end, shortens,
// lengthens, empties and upper-cases it, and every variant but the exact one must fail.
TEST(InvokeKeyTest, MatchesOnlyTheExactKey) {
  const InvokeKey key = InvokeKey::from_text("0123456789abcdef");
  struct Case {
    const char* name;
    std::string candidate;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"exact", "0123456789abcdef", true},
      {"last byte differs", "0123456789abcdee", false},
      {"first byte differs", "1123456789abcdef", false},
      {"prefix", "0123456789abcde", false},
      {"longer", "0123456789abcdef0", false},
      {"empty", "", false},
      {"upper case", "0123456789ABCDEF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(key.matches(c.candidate), c.expected) << c.name;
  // Even an empty candidate against an empty key is refused, so an unset key never matches
  // anything.
  EXPECT_FALSE(InvokeKey::from_text("").matches("")) << "an empty key admits nothing";
}

// The moved-from key must refuse both its old text and the empty string, so moving leaves nothing
// usable behind.
TEST(InvokeKeyTest, MovedFromKeyAdmitsNothing) {
  InvokeKey a = InvokeKey::from_text("secret");
  InvokeKey b = std::move(a);
  EXPECT_TRUE(b.matches("secret"));
  EXPECT_FALSE(a.matches("secret"));  // NOLINT(bugprone-use-after-move): the point of the test
  EXPECT_FALSE(a.matches(""));        // NOLINT(bugprone-use-after-move)
}

TEST(OriginTest, OriginOfUrls) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  };
  const std::vector<Case> cases = {
      {"vurrovu://localhost/index.html", "vurrovu://localhost"},
      {"vurrovu://localhost", "vurrovu://localhost"},
      {"VURROVU://LocalHost/x?y#z", "vurrovu://localhost"},
      {"http://localhost:1420/", "http://localhost:1420"},
      {"http://localhost:80/a", "http://localhost"},
      {"https://example.com:443/", "https://example.com"},
      {"https://user:pw@example.com/", "https://example.com"},
      {"vurrovu://localhost.evil.example/", "vurrovu://localhost.evil.example"},
      {"about:blank", std::nullopt},
      {"data:text/html,hi", std::nullopt},
      {"index.html", std::nullopt},
      {"", std::nullopt},
      {"://localhost/", std::nullopt},
      {"vurrovu:///index.html", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(origin_of(c.url), c.origin) << c.url;
}

// With no dev URL the policy uses the built-in application origin, and allows compares whole
// origins, so a host that merely begins with the allowed host is refused.
TEST(OriginTest, PolicyAllowsOnlyTheApplicationOrigin) {
  const OriginPolicy app = OriginPolicy::for_app(std::nullopt);
  EXPECT_EQ(app.allowed_origin(), "vurrovu://localhost");
  EXPECT_TRUE(app.allows("vurrovu://localhost/chat/_/"));
  EXPECT_FALSE(app.allows("vurrovu://localhost.evil.example/"));
  EXPECT_FALSE(app.allows("http://localhost:1420/"));
  EXPECT_FALSE(app.allows("https://example.com/"));
  EXPECT_FALSE(app.allows("about:blank"));

  struct Case {
    const char* url;
    bool starts;
  };
  // Navigation is wider than allows: besides the application origin it admits about:, data: and
  // blob: documents, while other hosts and schemes are refused; the "aboutx:blank" case shows the
  // about check needs the colon.
  for (const Case& c : std::vector<Case>{{"vurrovu://localhost/chat/_/", true},
                                         {"about:blank", true},
                                         {"about:srcdoc", true},
                                         {"data:text/html,x", true},
                                         {"blob:vurrovu://localhost/1f2e", true},
                                         {"http://127.0.0.1:8080/form", false},
                                         {"https://example.com/", false},
                                         {"file:///etc/passwd", false},
                                         {"vurrovu://elsewhere/", false},
                                         {"aboutx:blank", false},
                                         {"", false}}) {
    EXPECT_EQ(app.allows_navigation_to(c.url), c.starts) << c.url;
  }

  // A dev URL replaces the built-in origin entirely: its port is part of the match and the
  // application origin is no longer allowed.
  const OriginPolicy dev = OriginPolicy::for_app(std::string("http://localhost:1420/"));
  EXPECT_TRUE(dev.allows("http://localhost:1420/chat"));
  EXPECT_FALSE(dev.allows("http://localhost:1421/"));
  EXPECT_FALSE(dev.allows("vurrovu://localhost/index.html"));
}

// A star matches any run including an empty one, a question mark matches one character, and both
// ends are anchored, so "m*n" fails on "mains" because the trailing s is left over.
TEST(PermissionTest, GlobMatch) {
  struct Case {
    const char* pattern;
    const char* text;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"main", "main", true}, {"main", "main2", false}, {"*", "anything", true},  {"*", "", true},
      {"ma?n", "main", true}, {"m*n", "main", true},    {"m*n", "mains", false},  {"", "", true},
      {"", "main", false},    {"*a*b", "xaxxb", true},  {"*a*b", "xaxxc", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.expected) << c.pattern << " ~ " << c.text;
  }
}

// In these cases a grant made with allow alone admits only window "main" with the third argument
// true, while the grant with pattern "*" and false also admits another window with the third
// argument false.
TEST(PermissionTest, AdmitsGrantedPluginCommandsOnly) {
  PermissionSet set;
  set.allow("plugin:dialog|open");
  set.allow("plugin:dialog|open");  // a double grant changes nothing
  set.allow("plugin:fs|read_file");
  set.allow("plugin:shell|open", PermissionGrant{"*", false});
  set.allow("plugin:fs|remove");
  set.deny("plugin:fs|remove");

  // A successful admit returns the grant it matched, carrying the command key and window pattern.
  auto admitted = set.admit("plugin:dialog|open", "main", true);
  ASSERT_TRUE(admitted.has_value());
  EXPECT_EQ(admitted->command_key, "plugin:dialog|open");
  EXPECT_EQ(admitted->window_pattern, "main");

  EXPECT_FALSE(set.admit("plugin:dialog|open", "other", true)) << "window binding";
  EXPECT_FALSE(set.admit("plugin:dialog|open", "main", false)) << "local only";
  EXPECT_TRUE(set.admit("plugin:shell|open", "other", false)) << "remote grant";
  EXPECT_FALSE(set.admit("plugin:fs|write_file", "main", true)) << "not granted";
  // The deny issued after the allow for the same key wins, and keys compare case-sensitively.
  EXPECT_FALSE(set.admit("plugin:fs|remove", "main", true)) << "denied wins";
  EXPECT_FALSE(set.admit("plugin:Dialog|open", "main", true)) << "exact key";
  EXPECT_EQ(PermissionSet::refusal_text("plugin:fs|write_file"),
            "Command plugin:fs|write_file not allowed by ACL");
}

// Two distinct types, because the registry holds at most one value per type.
struct Counter {
  int value = 0;
};
struct Name {
  std::string text;
};

// The limit is 200 bytes: 200 stay as they are, and 201 become 200 plus "..." with the quoted form
// adding the full length. With 198 bytes before a three-byte character, the character occupies
// bytes 199 to 201 and crosses the limit, so the cut falls back to 198.
TEST(CallerTextTest, LongTextBecomesAPrefixCutAtACharacter) {
  struct Case {
    std::string text;
    std::string prefix;
    std::string quoted;
  };
  const std::string fill(198, 'a');
  const std::vector<Case> cases = {
      {"", "", ""},
      {std::string(200, 'a'), std::string(200, 'a'), std::string(200, 'a')},
      {std::string(201, 'a'), std::string(200, 'a') + "...",
       std::string(200, 'a') + "... (201 bytes)"},
      // A three-byte character across the cut is left out whole.
      {fill + "\xe2\x82\xac" + "b", fill + "...", fill + "... (202 bytes)"},
      {fill + "a\xe2\x82\xac", fill + "a...", fill + "a... (202 bytes)"},
      {fill + "ab\xe2\x82\xac", fill + "ab...", fill + "ab... (203 bytes)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(caller_text_prefix(c.text), c.prefix) << c.text.size();
    EXPECT_EQ(quoted_caller_text(c.text), c.quoted) << c.text.size();
  }
}

// A second manage of the same type returns false and keeps the first value; get hands back that
// same shared pointer, or nullptr for a type never registered.
TEST(StateTest, OneValuePerTypeSharedByReference) {
  StateRegistry states;
  auto counter = std::make_shared<Counter>();
  EXPECT_TRUE(states.manage(counter));
  EXPECT_FALSE(states.manage(std::make_shared<Counter>())) << "second value of one type";
  EXPECT_TRUE(states.manage(std::make_shared<Name>(Name{"n"})));

  auto found = states.get<Counter>();
  ASSERT_EQ(found, counter) << "the registered value itself, not a copy";
  found->value = 7;
  EXPECT_EQ(counter->value, 7);
  const auto name = states.get<Name>();
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text, "n");
  EXPECT_EQ(states.get<int>(), nullptr);
}

// Records every delivery so tests can count answers and read the ok flag and value.
class RecordingSink final : public ReplySink {
 public:
  void deliver(bool ok, Json value) override { answers.emplace_back(ok, std::move(value)); }
  std::vector<std::pair<bool, Json>> answers;
};

// The first answer wins: the later reject is ignored, and destroying an answered responder adds
// nothing.
TEST(ResponderTest, DeliversExactlyOneAnswer) {
  auto sink = std::make_shared<RecordingSink>();
  {
    Responder responder("cmd", sink);
    EXPECT_FALSE(responder.answered());
    responder.resolve(Json{{"a", 1}});
    responder.reject(Json("late"));
    EXPECT_TRUE(responder.answered());
  }
  ASSERT_EQ(sink->answers.size(), 1u);
  EXPECT_TRUE(sink->answers[0].first);
  EXPECT_EQ(sink->answers[0].second.dump(), R"({"a":1})");
}

// Destroying a responder that never answered delivers one rejection naming its command.
TEST(ResponderTest, UnansweredResponderRejectsWhenDropped) {
  auto sink = std::make_shared<RecordingSink>();
  { Responder responder("toggle_mute", sink); }
  ASSERT_EQ(sink->answers.size(), 1u);
  EXPECT_FALSE(sink->answers[0].first);
  EXPECT_EQ(sink->answers[0].second, Json("Command toggle_mute ended without an answer"));
}

// The moved-from responder's reject is dropped; only the new owner delivers.
TEST(ResponderTest, MovedResponderAnswersOnceFromItsNewOwner) {
  auto sink = std::make_shared<RecordingSink>();
  Responder first("cmd", sink);
  Responder second = std::move(first);
  first.reject(Json("ignored"));  // NOLINT(bugprone-use-after-move): moved-from is inert
  second.reject(Json("no"));
  ASSERT_EQ(sink->answers.size(), 1u);
  EXPECT_EQ(sink->answers[0].second, Json("no"));
}

// The start page is served for "", "/" and "/index.html" only; a near miss such as "/index.htm"
// gets 404.
TEST(SchemeTest, PlaceholderServesTheStartPageOnly) {
  struct Case {
    const char* path;
    int status;
  };
  for (const Case& c : std::vector<Case>{
           {"/", 200}, {"/index.html", 200}, {"", 200}, {"/chat/", 404}, {"/index.htm", 404}}) {
    SchemeRequest request;
    request.path = c.path;
    const SchemeResponse response = placeholder_scheme_handler(request);
    EXPECT_EQ(response.status, c.status) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(response.content_type, "text/html") << c.path;
      const std::string body(response.body.begin(), response.body.end());
      EXPECT_NE(body.find("<title>Vur Rovu</title>"), std::string::npos) << c.path;
    }
  }
}

// The origin must appear inside a strict inequality test and the key exactly once in quotes:
// searching again from two bytes in starts inside that quoted copy, so any further copy would be
// found. The test takes the absence of '@' to mean no placeholder was left unfilled.
TEST(BridgeTest, ScriptCarriesTheKeyOnceAndNoPlaceholders) {
  const std::string script = bridge_script("k3y", "vurrovu://localhost");
  EXPECT_NE(script.find("!== 'vurrovu://localhost'"), std::string::npos);
  EXPECT_EQ(script.find('@'), std::string::npos);
  const auto first = script.find("'k3y'");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(script.find("k3y", first + 2), std::string::npos);
  EXPECT_NE(script.find(std::string(kBridgeGlobalName)), std::string::npos);
  EXPECT_NE(script.find(std::string(kIpcHandlerName)), std::string::npos);
}

// Only the exact argument "--automation" counts; the "=1" form and the bare word do not, and argc
// 0 with a null argv is accepted and gives false.
TEST(ConfigTest, AutomationNeedsTheExplicitSwitch) {
  const char* with[] = {"app", "--x", "--automation"};
  const char* without[] = {"app", "--automation=1", "automation"};
  EXPECT_TRUE(automation_requested(3, with));
  EXPECT_FALSE(automation_requested(3, without));
  EXPECT_FALSE(automation_requested(0, nullptr));
}

}  // namespace
}  // namespace vur_rovu::shell
