#include "vur_rovu/shell/plugins/plugins.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "plugin_harness.hpp"
#include "vur_rovu/shell/caller_text.hpp"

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

// The scan against the pattern it stands for, on every short tail after each prefix: the
// regular-expression engine is safe on these few characters (and only here, in a test).
TEST(ShellOpenPattern, ScanAgreesWithThePatternOnShortTargets) {
  const std::regex pattern(std::string(kShellOpenPattern), std::regex::ECMAScript);
  const std::string alphabet("a_Z9+.:/@\n\r\t \x80\0", 15);
  std::vector<std::string> tails = {""};
  for (int length = 1; length <= 3; ++length) {
    std::vector<std::string> longer;
    for (const std::string& tail : tails) {
      if (tail.size() + 1 != static_cast<std::size_t>(length)) continue;
      for (char c : alphabet) longer.push_back(tail + c);
    }
    tails.insert(tails.end(), longer.begin(), longer.end());
  }
  for (const char* prefix :
       {"mailto:", "tel:", "http://", "https://", "https:/", "httpss://", "mail:", "", "Mailto:"}) {
    for (const std::string& tail : tails) {
      const std::string target = prefix + tail;
      EXPECT_EQ(shell_open_allowed(target),
                std::regex_search(target.begin(), target.end(), pattern))
          << "target " << ::testing::PrintToString(target);
    }
  }
}

TEST(ShellOpenPattern, LongTargetsAreScannedNotRecursedInto) {
  const std::string prefix = "https://example.com/";
  const std::string at_limit = prefix + std::string(kShellOpenMaxBytes - prefix.size(), 'a');
  EXPECT_TRUE(shell_open_allowed(at_limit));
  EXPECT_FALSE(shell_open_allowed(at_limit + "a"));
  EXPECT_FALSE(shell_open_allowed(prefix + std::string(8U << 20U, 'a')));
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

// The device and inode of what `file` has open, or of what `path` names.
std::pair<dev_t, ino_t> identity_of(const OpenFile& file) {
  struct stat info {};
  EXPECT_EQ(::fstat(file.fd(), &info), 0);
  return {info.st_dev, info.st_ino};
}
std::pair<dev_t, ino_t> identity_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {info.st_dev, info.st_ino};
}

TEST_F(ScopeFolder, OnlyThePickedFileOpens) {
  FsScope scope;
  scope.allow_file(at("pics/me.png"));
  struct Case {
    std::string path;
    bool inside;
  };
  const Case cases[] = {
      {at("pics/me.png"), true},
      {at("pics/../pics/me.png"), true},
      {at("alias.png"), true},  // a link to the picked file is that file
      {at("pics/./me.png"), true},
      {at("secret.txt"), false},
      {at("pics/innocent.png"), false},  // a link out of the picked file's name
      {at("pics/../secret.txt"), false},
      {at("pics"), false},  // the folder is not picked
      {at("pics/missing.png"), false},
      {"pics/me.png", false},  // relative
      {"", false},
      {"/dev/null", false},
  };
  for (const Case& c : cases) {
    auto opened = scope.open_picked(c.path);
    EXPECT_EQ(opened.has_value(), c.inside) << "path " << c.path;
    if (opened) {
      EXPECT_EQ(identity_of(*opened), identity_of(at("pics/me.png"))) << "path " << c.path;
    } else {
      EXPECT_EQ(opened.error(), "forbidden path: " + c.path) << "path " << c.path;
    }
  }
  // A long refused path is quoted as a short prefix.
  const std::string deep = at("pics/") + std::string(3000, 'x');
  EXPECT_EQ(scope.open_picked(deep).error(), "forbidden path: " + deep.substr(0, 200) + "... (" +
                                                 std::to_string(deep.size()) + " bytes)");
}

TEST_F(ScopeFolder, PickingALinkAllowsItsTargetNotTheLinkName) {
  FsScope scope;
  scope.allow_file(at("pics/innocent.png"));  // the user picked the link
  EXPECT_TRUE(scope.open_picked(at("secret.txt")).has_value());
  EXPECT_TRUE(scope.open_picked(at("pics/innocent.png")).has_value());
  EXPECT_FALSE(scope.open_picked(at("pics/me.png")).has_value());
  // The link is retargeted after the pick: it now leads to a file that was never picked.
  fs::remove(at("pics/innocent.png"));
  fs::create_symlink(at("pics/me.png"), at("pics/innocent.png"));
  EXPECT_FALSE(scope.open_picked(at("pics/innocent.png")).has_value());
  // Picking a folder or something missing grants nothing.
  scope.allow_file(at("pics"));
  scope.allow_file(at("pics/missing.png"));
  EXPECT_FALSE(scope.open_picked(at("pics")).has_value());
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

// A process swaps the picked file's folder for a link to another folder, over and over, while
// the page reads the picked path: no read may ever return the other folder's file.
TEST_F(ScopeFolder, ReadingRacesNoFolderSwap) {
  fs::create_directories(root_ / "elsewhere");
  write(root_ / "elsewhere" / "me.png", "secret");
  fs::create_symlink(root_ / "elsewhere", root_ / "swap");
  ScriptedNatives natives;
  natives.dialogs->picks = {{at("pics/me.png")}};
  Harness app(builder_with(natives), open_config());
  ASSERT_TRUE(app.invoke("plugin:dialog|open", Json::object()).ok);

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const std::string folder = at("pics");
  const std::string link = at("swap");
  const pid_t swapper = ::fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    // Only system calls from here on: the parent has threads.
    bool told = false;
    for (;;) {
      if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) != 0) {
        ::_exit(1);
      }
      if (!told) {
        told = ::write(ready[1], "x", 1) == 1;
      }
    }
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);  // the swapping has begun
  ::close(ready[0]);

  const std::string picked = "iVBORw0KGgoA/w==";
  int read_picked = 0;
  int refused = 0;
  int read_other = 0;
  for (int i = 0; i < 10000; ++i) {
    auto answer = app.invoke("plugin:fs|read_file", {{"path", at("pics/me.png")}});
    if (answer.ok && answer.value == picked) {
      ++read_picked;
    } else if (!answer.ok) {
      ++refused;
    } else {
      ++read_other;
    }
  }
  ::kill(swapper, SIGKILL);
  int status = 0;
  ::waitpid(swapper, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the swapping process stopped early";
  std::printf("reads: %d of the picked file, %d refused, %d of another file\n", read_picked,
              refused, read_other);
  EXPECT_EQ(read_other, 0);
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

TEST(Plugins, ShellOpenRefusesOverlongTargetsWithoutCrashing) {
  ScriptedNatives natives;
  Harness app(builder_with(natives), open_config());
  const std::string prefix = "https://example.com/";
  const std::string at_limit = prefix + std::string(kShellOpenMaxBytes - prefix.size(), 'a');
  auto opened = app.invoke("plugin:shell|open", {{"path", at_limit}});
  EXPECT_TRUE(opened.ok) << opened.value;
  for (const std::size_t size :
       {kShellOpenMaxBytes + 1, std::size_t{40} * 1024, std::size_t{1} << 22}) {
    const std::string target = prefix + std::string(size - prefix.size(), 'a');
    auto answer = app.invoke("plugin:shell|open", {{"path", target}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "open target too long: " + std::to_string(size) + " bytes (at most " +
                                std::to_string(kShellOpenMaxBytes) + ")");
  }
  // A refused target is quoted as a short prefix only.
  const std::string odd = "javascript:" + std::string(1000, 'x');
  auto refused = app.invoke("plugin:shell|open", {{"path", odd}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "open target not allowed: " + odd.substr(0, kCallerTextPrefixBytes) +
                               "... (1011 bytes)");
  EXPECT_EQ(natives.launcher->launched, std::vector<std::string>{at_limit});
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
