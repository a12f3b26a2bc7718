// The application's permission set and plug-ins together, in a headless application built
// the way `main` builds it.

#include "vur_rovu/desktop/plugins.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "plugin_harness.hpp"
#include "vur_rovu/context/application_context.hpp"
#include "vur_rovu/desktop/startup.hpp"
#include "vur_rovu/shell/call/call_plugin.hpp"

namespace vur_rovu::desktop {
namespace {

using shell::Json;
using shell::plugins::testing::Harness;
using shell::plugins::testing::ScriptedNatives;

// Checks the permission table through its grant count, its doubled keys and its per-plug-in
// totals, then checks that the permission set built from it admits a key only for window "main", a
// local page and an exact spelling. The fixture builds a headless application from the generated
// context, its permission set, the desktop plug-ins over scripted natives and an invoke handler
// that echoes each application command's name. The end-to-end test picks a file through the dialog
// so that the fs plug-in may read it, then runs a table of refusals, then runs the calls that are
// admitted. acl_text builds the exact refusal text for a key the set does not admit.
std::string acl_text(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

TEST(PermissionTable, HoldsTheKeysAndGrantsOfWindowMain) {
  const context::PermissionSetData data = context::permission_set();
  // Counts grants per command key, so a key granted twice shows a count of 2.
  std::map<std::string, int> grants;
  for (const context::CommandGrant& grant : data.allowed) {
    ++grants[std::string(grant.command_key)];
    EXPECT_EQ(grant.window_pattern, "main") << grant.command_key;
    EXPECT_EQ(grant.context, context::ExecutionContext::kLocal) << grant.command_key;
    EXPECT_TRUE(grant.command_key.starts_with("plugin:")) << grant.command_key;
  }
  // 141 grants over 135 distinct keys leaves 6 extra entries, and the six doubled keys below use
  // them all, so each of those keys appears exactly twice.
  EXPECT_EQ(data.allowed.size(), 141U);
  EXPECT_EQ(grants.size(), 135U);
  std::set<std::string> doubled;
  for (const auto& [key, count] : grants) {
    if (count > 1) doubled.insert(key);
  }
  EXPECT_EQ(doubled, (std::set<std::string>{
                         "plugin:dialog|open", "plugin:notification|is_permission_granted",
                         "plugin:notification|notify", "plugin:notification|request_permission",
                         "plugin:updater|check", "plugin:updater|download_and_install"}));
  std::map<std::string, int> per_plugin;
  for (const auto& [key, count] : grants) {
    // Skips the 7 characters of "plugin:" and stops at '|': for "plugin:dialog|open" the '|' is at
    // index 13, so this takes 6 characters, "dialog". The totals below come to 135, one per
    // distinct key.
    ++per_plugin[key.substr(7, key.find('|') - 7)];
  }
  EXPECT_EQ(per_plugin, (std::map<std::string, int>{{"app", 7},
                                                    {"call", 11},
                                                    {"dialog", 5},
                                                    {"event", 4},
                                                    {"fs", 10},
                                                    {"image", 5},
                                                    {"menu", 22},
                                                    {"notification", 16},
                                                    {"path", 8},
                                                    {"resources", 1},
                                                    {"shell", 1},
                                                    {"tray", 11},
                                                    {"updater", 4},
                                                    {"webview", 4},
                                                    {"window", 26}}));
  // Nothing is denied, and the single fs global scope has no allow or deny entries.
  EXPECT_TRUE(data.denied.empty());
  ASSERT_EQ(data.global_scopes.size(), 1U);
  EXPECT_EQ(data.global_scopes[0].plugin, "fs");
  EXPECT_TRUE(data.global_scopes[0].allow.empty());
  EXPECT_TRUE(data.global_scopes[0].deny.empty());
}

TEST(PermissionTable, AdmitsOnlyWindowMainAndLocalPages) {
  const shell::PermissionSet set = permission_set_of(context::permission_set());
  // The arguments are the key, the window label and whether the page is local. Only the exact key,
  // window "main" and a local page together are admitted.
  EXPECT_TRUE(set.admit("plugin:dialog|open", "main", true).has_value());
  EXPECT_FALSE(set.admit("plugin:dialog|open", "other", true).has_value());
  EXPECT_FALSE(set.admit("plugin:dialog|open", "main", false).has_value());
  // Keys match exactly: a trailing space or a capital letter is enough to refuse.
  EXPECT_FALSE(set.admit("plugin:dialog|open ", "main", true).has_value());
  EXPECT_FALSE(set.admit("plugin:Dialog|open", "main", true).has_value());
}

// The permission table grants the call plug-in's commands from the plug-in's own list: exactly
// the ones it answers.
TEST(PermissionTable, GrantsExactlyTheCallPluginsCommands) {
  std::set<std::string> granted;
  for (const context::CommandGrant& grant : context::permission_set().allowed) {
    // "plugin:call|" is 12 characters, so substr(12) leaves the bare command name. The comparison
    // is between sets, so order and repeats do not matter.
    if (grant.command_key.starts_with("plugin:call|"))
      granted.emplace(grant.command_key.substr(12));
  }
  std::set<std::string> answered;
  for (const auto& command : shell::call::kCommands) answered.emplace(command.name());
  EXPECT_EQ(granted, answered);
}

// The list `main` hands the builder, in the order it installs it.
TEST(PluginRegistration, PluginsInRegistrationOrder) {
  const ScriptedNatives natives;
  std::vector<std::string> names;
  for (const auto& plugin : desktop_plugins(natives.natives())) names.push_back(plugin.name);
  // The order is compared exactly, not as a set.
  EXPECT_EQ(names, (std::vector<std::string>{"notification", "shell", "updater", "dialog", "fs"}));
}

// A picked image, and a file next to it that nobody picked.
class DesktopPlugins : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent test processes out of each other's directories.
    dir_ = std::filesystem::temp_directory_path() /
           ("vur-rovu-desktop-plugins-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // canonical resolves any symlinks in the temporary path, so every path built from dir_ is
    // already in resolved form.
    dir_ = std::filesystem::canonical(dir_);
    // Four bytes, which the fs read below returns as the base64 text "UklGRg==": eight characters,
    // ending in two padding signs.
    std::ofstream(dir_ / "avatar.webp", std::ios::binary) << "RIFF";
    std::ofstream(dir_ / "notes.txt", std::ios::binary) << "private";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Window "main" as `main` configures it, with a router stand-in that answers every
  // application command with its name.
  Harness make_app() {
    auto ctx = std::make_shared<const context::ApplicationContext>(
        context::generate_context(context::embedded_assets()));
    shell::AppConfig config = make_app_config(ctx, false);
    // Replaces the config's permissions with the set built from the context's own permission
    // table.
    config.permissions = permission_set_of(ctx->permissions);
    shell::Builder builder;
    for (auto& plugin : desktop_plugins(natives_.natives())) builder.plugin(std::move(plugin));
    // Returning true after resolving marks the invocation as handled.
    builder.invoke_handler([](shell::Invocation&& invocation) {
      invocation.responder.resolve(Json(invocation.command));
      return true;
    });
    return Harness(std::move(builder), std::move(config));
  }

  std::filesystem::path dir_;
  ScriptedNatives natives_;
};

TEST_F(DesktopPlugins, ThePermissionSetDecidesBeforeAnyPluginRuns) {
  const std::string avatar = (dir_ / "avatar.webp").string();
  const std::string notes = (dir_ / "notes.txt").string();
  // The scripted dialog answers the open call with this one pick, the avatar.
  natives_.dialogs->picks = {{avatar}};
  Harness app = make_app();

  const Json images = Json::parse(
      R"({"options":{"multiple":false,"directory":false,
          "filters":[{"name":"Images","extensions":["png","jpg","jpeg","webp"]}]}})");
  auto picked = app.invoke("plugin:dialog|open", images);
  ASSERT_TRUE(picked.ok) << picked.value;
  EXPECT_EQ(picked.value, avatar);
  // This read is allowed only because the dialog just returned this path.
  auto read = app.invoke("plugin:fs|read_file", {{"path", avatar}});
  ASSERT_TRUE(read.ok) << read.value;
  EXPECT_EQ(read.value, "UklGRg==");

  struct Refusal {
    std::string key;
    Json args;
    std::string text;
  };
  // The refusals come in three kinds: keys the set does not admit fail with the ACL text, an
  // admitted key with no command behind it fails as not found, and a read of a file nobody picked
  // fails as a forbidden path.
  const Refusal refusals[] = {
      {"plugin:fs|write_file", {{"path", notes}}, acl_text("plugin:fs|write_file")},
      {"plugin:fs|remove", {{"path", notes}}, acl_text("plugin:fs|remove")},
      {"plugin:shell|execute", {{"program", "sh"}}, acl_text("plugin:shell|execute")},
      {"plugin:shell|spawn", {{"program", "sh"}}, acl_text("plugin:shell|spawn")},
      {"plugin:shell|kill", {{"pid", 1}}, acl_text("plugin:shell|kill")},
      {"plugin:window|close", Json::object(), acl_text("plugin:window|close")},
      {"plugin:nothing|at_all", Json::object(), acl_text("plugin:nothing|at_all")},
      // Admitted by the set, but no such command exists.
      {"plugin:fs|scope-app-index", Json::object(), "Command plugin:fs|scope-app-index not found"},
      // Admitted, but the file was not picked.
      {"plugin:fs|read_file", {{"path", notes}}, "forbidden path: " + notes},
      {"plugin:fs|read_file",
       {{"path", (dir_ / "x" / ".." / "notes.txt").string()}},
       "forbidden path: " + (dir_ / "x" / ".." / "notes.txt").string()},
  };
  // Each refusal must fail with exactly the expected text, and the key is printed when it does
  // not.
  for (const Refusal& r : refusals) {
    auto answer = app.invoke(r.key, r.args);
    EXPECT_FALSE(answer.ok) << r.key;
    EXPECT_EQ(answer.value, r.text) << r.key;
  }

  // Admitted: the shell's open command; application commands need no entry at all.
  EXPECT_TRUE(app.invoke("plugin:shell|open", {{"path", "https://example.com/"}}).ok);
  // The scripted launcher records what it was asked to open, which proves that the call reached
  // the native side.
  EXPECT_EQ(natives_.launcher->launched, std::vector<std::string>{"https://example.com/"});
  // Names without the "plugin:" prefix go to the fixture's invoke handler, which answers with the
  // name itself.
  for (const char* command : {"api_proxy", "encrypt_message"}) {
    auto answer = app.invoke(command);
    EXPECT_TRUE(answer.ok) << command;
    EXPECT_EQ(answer.value, command);
  }
  // The event plug-in that the update notice rides on.
  EXPECT_TRUE(app.invoke("plugin:event|listen", {{"event", "update-available"}}).ok);
}

}  // namespace
}  // namespace vur_rovu::desktop
