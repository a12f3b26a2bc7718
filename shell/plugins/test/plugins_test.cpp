#include "vur_rovu/shell/plugins/plugins.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "plugin_harness.hpp"

namespace vur_rovu::shell::plugins {
namespace {

namespace fs = std::filesystem;
using testing::Harness;
using testing::ScriptedNatives;

TEST(ShellOpenPattern, AdmitsWebMailAndPhoneOnly) {
  struct Case {
    const char* target;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/", true},
      {"http://example.com", true},
      {"https://a.b", true},
      {"mailto:someone@example.com", true},
      {"tel:+15551234", false},  // "+" is not a word character
      {"tel:5551234", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"example", false},
      {"", false},
      {"https://", false},
      {"https://x", false},  // the pattern wants a character after the first word character
      {"https:///etc", false},
      {" https://example.com", false},
      {"HTTPS://example.com", false},
      {"ftp://example.com", false},
      {"vurrovu://localhost/index.html", false},
      {"mailto:", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell_open_allowed(c.target), c.allowed) << "target " << c.target;
  }
}

// A folder with a picked file, a secret next to it and links between them.
class ScopeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("vur-rovu-scope-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "pics");
    write(root_ / "pics" / "me.png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
    write(root_ / "secret.txt", "secret");
    fs::create_symlink(root_ / "secret.txt", root_ / "pics" / "innocent.png");
    fs::create_symlink(root_ / "pics" / "me.png", root_ / "alias.png");
    root_ = fs::canonical(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string at(const std::string& relative) const { return (root_ / relative).string(); }

  fs::path root_;
};

TEST_F(ScopeFolder, OnlyTheResolvedPickedFileIsInside) {
  FsScope scope;
  scope.allow_file(at("pics/me.png"));
  struct Case {
    std::string path;
    bool inside;
  };
  const Case cases[] = {
      {at("pics/me.png"), true},
      {at("pics/../pics/me.png"), true},  // ".." resolved before the check
      {at("alias.png"), true},            // a link to the picked file is that file
      {at("pics/./me.png"), true},
      {at("secret.txt"), false},
      {at("pics/innocent.png"), false},  // a link out of the picked file's name
      {at("pics/../secret.txt"), false},
      {at("pics"), false},  // the folder is not picked
      {at("pics/missing.png"), false},
      {"pics/me.png", false},  // relative
      {"", false},
  };
  for (const Case& c : cases) {
    auto checked = scope.check(c.path);
    EXPECT_EQ(checked.has_value(), c.inside) << "path " << c.path;
    if (checked) {
      EXPECT_EQ(*checked, at("pics/me.png")) << "path " << c.path;
    } else {
      EXPECT_EQ(checked.error(), "forbidden path: " + c.path) << "path " << c.path;
    }
  }
}

TEST_F(ScopeFolder, PickingALinkAllowsItsTargetNotTheLinkName) {
  FsScope scope;
  scope.allow_file(at("pics/innocent.png"));  // the user picked the link
  EXPECT_TRUE(scope.check(at("secret.txt")).has_value());
  EXPECT_TRUE(scope.check(at("pics/innocent.png")).has_value());
  EXPECT_FALSE(scope.check(at("pics/me.png")).has_value());
  // The link is retargeted after the pick: it now leads to a file that was never picked.
  fs::remove(at("pics/innocent.png"));
  fs::create_symlink(at("pics/me.png"), at("pics/innocent.png"));
  EXPECT_FALSE(scope.check(at("pics/innocent.png")).has_value());
}

// The plug-ins in a headless application with every key they serve allowed for window
// "main"; the real permission set is tested with the application.
const Json kSettings = Json::parse(R"({"shell":{"open":true}})");

AppConfig open_config(const Json& settings = kSettings) {
  AppConfig config;
  config.plugin_settings = settings;
  config.product_name = "Test";
  WindowConfig main;
  config.windows.push_back(main);
  WindowConfig other;
  other.label = "other";
  config.windows.push_back(other);
  for (const char* key :
       {"plugin:dialog|open", "plugin:dialog|confirm", "plugin:fs|read_file", "plugin:shell|open",
        "plugin:notification|notify", "plugin:notification|is_permission_granted",
        "plugin:notification|request_permission"}) {
    config.permissions.allow(key);
  }
  return config;
}

Builder builder_with(const ScriptedNatives& natives) {
  Builder builder;
  for (auto& plugin : standard_plugins(natives.natives())) {
    builder.plugin(std::move(plugin));
  }
  return builder;
}

TEST_F(ScopeFolder, DialogPickOpensTheFileToReading) {
  ScriptedNatives natives;
  natives.dialogs->picks = {{at("pics/me.png")}, {}};
  Harness app(builder_with(natives), open_config());

  // Before the pick nothing is readable.
  auto early = app.invoke("plugin:fs|read_file", {{"path", at("pics/me.png")}});
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(early.value, "forbidden path: " + at("pics/me.png"));

  const Json options = Json::parse(R"({"options":{"multiple":false,"directory":false,
      "filters":[{"name":"Images","extensions":["png","jpg","jpeg","webp"]}]}})");
  auto picked = app.invoke("plugin:dialog|open", options);
  ASSERT_TRUE(picked.ok) << picked.value;
  EXPECT_EQ(picked.value, at("pics/me.png"));
  ASSERT_EQ(natives.dialogs->asked.size(), 1U);
  ASSERT_EQ(natives.dialogs->asked[0].filters.size(), 1U);
  EXPECT_EQ(natives.dialogs->asked[0].filters[0].name, "Images");
  EXPECT_EQ(natives.dialogs->asked[0].filters[0].extensions,
            (std::vector<std::string>{"png", "jpg", "jpeg", "webp"}));

  auto bytes = app.invoke("plugin:fs|read_file", {{"path", at("pics/me.png")}});
  ASSERT_TRUE(bytes.ok) << bytes.value;
  EXPECT_EQ(bytes.value, "iVBORw0KGgoA/w==");  // the ten bytes, Base64
  auto via_link = app.invoke("plugin:fs|read_file", {{"path", at("alias.png")}});
  EXPECT_TRUE(via_link.ok);

  for (const std::string& path :
       {at("secret.txt"), at("pics/innocent.png"), at("pics/../secret.txt")}) {
    auto refused = app.invoke("plugin:fs|read_file", {{"path", path}});
    EXPECT_FALSE(refused.ok) << path;
    EXPECT_EQ(refused.value, "forbidden path: " + path);
  }

  // A cancelled dialog answers null and adds nothing.
  auto cancelled = app.invoke("plugin:dialog|open", options);
  ASSERT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value.is_null());
}

TEST(Plugins, ShellOpenHandsOnlyMatchingTargetsToTheDefaultHandler) {
  ScriptedNatives natives;
  Harness app(builder_with(natives), open_config());
  for (const char* target : {"https://example.com/a", "mailto:a@example.com"}) {
    auto answer = app.invoke("plugin:shell|open", {{"path", target}});
    EXPECT_TRUE(answer.ok) << target << ": " << answer.value;
  }
  for (const char* target : {"javascript:alert(1)", "file:///etc/passwd", "calc"}) {
    auto answer = app.invoke("plugin:shell|open", {{"path", target}});
    EXPECT_FALSE(answer.ok) << target;
    EXPECT_EQ(answer.value, std::string("open target not allowed: ") + target);
  }
  auto with_program =
      app.invoke("plugin:shell|open", {{"path", "https://example.com"}, {"with", "/bin/sh"}});
  EXPECT_FALSE(with_program.ok);
  EXPECT_EQ(natives.launcher->launched,
            (std::vector<std::string>{"https://example.com/a", "mailto:a@example.com"}));
}

TEST(Plugins, ShellOpenWithoutTheSettingOpensNothing) {
  ScriptedNatives natives;
  Harness app(builder_with(natives), open_config(Json::object()));
  EXPECT_FALSE(app.invoke("plugin:shell|open", {{"path", "https://example.com/"}}).ok);
  EXPECT_TRUE(natives.launcher->launched.empty());
}

TEST(Plugins, NotificationsAndConfirmations) {
  ScriptedNatives natives;
  natives.dialogs->accept_messages = false;
  Harness app(builder_with(natives), open_config());
  EXPECT_EQ(app.invoke("plugin:notification|is_permission_granted").value, true);
  EXPECT_EQ(app.invoke("plugin:notification|request_permission").value, "granted");
  auto shown = app.invoke("plugin:notification|notify",
                          {{"options", {{"title", "New message"}, {"body", "Hi"}}}});
  EXPECT_TRUE(shown.ok) << shown.value;
  ASSERT_EQ(natives.notifier->shown.size(), 1U);
  EXPECT_EQ(natives.notifier->shown[0].title, "New message");
  EXPECT_EQ(natives.notifier->shown[0].body, "Hi");
  EXPECT_FALSE(app.invoke("plugin:notification|notify", {{"options", Json::object()}}).ok);

  auto declined = app.invoke("plugin:dialog|confirm", {{"message", "Delete?"}});
  ASSERT_TRUE(declined.ok);
  EXPECT_EQ(declined.value, false);
  ASSERT_EQ(natives.dialogs->messages.size(), 1U);
  EXPECT_TRUE(natives.dialogs->messages[0].with_cancel);
}

TEST(Plugins, PageScriptsFollowTheBridgeInRegistrationOrder) {
  ScriptedNatives natives;
  Harness app(builder_with(natives), open_config());
  const auto scripts = app.main_scripts();
  std::vector<std::string> namespaces;
  for (std::size_t i = 1; i < scripts.size(); ++i) {
    const std::string marker = "Object.defineProperty(root, '";
    if (auto at = scripts[i].find(marker); at != std::string::npos) {
      const auto start = at + marker.size();
      namespaces.push_back(scripts[i].substr(start, scripts[i].find('\'', start) - start));
    }
  }
  EXPECT_EQ(namespaces,
            (std::vector<std::string>{"notification", "shell", "updater", "dialog", "fs"}));
  auto has = [&](std::string_view text) {
    for (const auto& s : scripts) {
      if (s.find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("node.target !== '_blank'"));
  EXPECT_TRUE(has("Object.defineProperty(window, 'Notification'"));
}

}  // namespace
}  // namespace vur_rovu::shell::plugins
